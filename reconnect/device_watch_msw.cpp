// Windows: the system broadcasts WM_DEVICECHANGE to top-level windows when a
// port comes or goes; a hidden window of the watcher's own thread receives
// it. Where those messages never come (Wine), the system's list of COM names
// is looked at once a second instead, until a first arrival or removal of a
// port shows that they do come.
#include "reconnect/device_watch.h"

#include <cwchar>
#include <string>
#include <thread>

#include "serial/port_io.h"
#include "serial/win32_sdk.h"

#include <dbt.h>

namespace reconnect {

namespace {

constexpr UINT_PTR kFallbackTimer = 1;
constexpr UINT kFallbackMs = 1000;
const wchar_t kClassName[] = L"MorvikDeviceWatch";

}  // namespace

struct DeviceWatch::Impl {
    std::function<void()> changed;
    std::thread thread;
    DWORD threadId = 0;
    HANDLE ready = nullptr;
    bool messagesCome = false;

    static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
    {
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (self != nullptr) {
            if (msg == WM_DEVICECHANGE) {
                // Only a port's own arrival or removal proves that ports are
                // reported; other device news may come where they are not.
                const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lp);
                const bool portNews = (wp == DBT_DEVICEARRIVAL || wp == DBT_DEVICEREMOVECOMPLETE) &&
                                      header != nullptr && header->dbch_devicetype == DBT_DEVTYP_PORT;
                if (portNews && !self->messagesCome) {
                    self->messagesCome = true;
                    KillTimer(w, kFallbackTimer);
                }
                self->changed();
                return TRUE;
            }
            if (msg == WM_TIMER && wp == kFallbackTimer) {
                self->changed();
                return 0;
            }
        }
        return DefWindowProcW(w, msg, wp, lp);
    }

    void Run()
    {
        threadId = GetCurrentThreadId();
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);  // fails harmlessly when already registered
        // A top-level window (never shown): broadcasts do not reach
        // message-only windows.
        HWND w = CreateWindowExW(0, kClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 wc.hInstance, nullptr);
        if (w != nullptr) {
            SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            SetTimer(w, kFallbackTimer, kFallbackMs, nullptr);
        }
        // The queue exists now: a WM_QUIT posted from here on is not lost.
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        SetEvent(ready);
        while (w != nullptr && GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (w != nullptr)
            DestroyWindow(w);
    }
};

DeviceWatch::DeviceWatch(std::function<void()> changed) : impl_(std::make_unique<Impl>())
{
    impl_->changed = std::move(changed);
    impl_->ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (impl_->ready == nullptr)
        return;
    impl_->thread = std::thread([impl = impl_.get()] { impl->Run(); });
    WaitForSingleObject(impl_->ready, INFINITE);
}

DeviceWatch::~DeviceWatch()
{
    if (impl_->thread.joinable()) {
        PostThreadMessageW(impl_->threadId, WM_QUIT, 0, 0);
        impl_->thread.join();
    }
    if (impl_->ready != nullptr)
        CloseHandle(impl_->ready);
}

bool LeadsToDevice(unsigned com)
{
    return portio::Probe(com).state != portio::PortState::Missing;
}

std::set<unsigned> PresentPorts()
{
    std::set<unsigned> present;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return present;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        wchar_t data[64];
        DWORD dataBytes = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r = RegEnumValueW(key, i, name, &nameLength, nullptr, &type,
                                     reinterpret_cast<BYTE*>(data), &dataBytes);
        if (r == ERROR_NO_MORE_ITEMS)
            break;
        if (r != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[dataBytes / sizeof(wchar_t)] = L'\0';
        unsigned com = 0;
        if (swscanf(data, L"COM%u", &com) == 1 && com >= 1 && com <= 254)
            present.insert(com);
    }
    RegCloseKey(key);
    return present;
}

}  // namespace reconnect
