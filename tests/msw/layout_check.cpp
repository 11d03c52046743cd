// morvik_layout_check [morvik.exe]: opens the real main window, prints every
// text it cuts and every control outside it (the checks of the wxGTK fit
// tests) with the scale Windows reports, and, given morvik.exe, checks the
// manifest that the Windows loader finds in it. Exit status 0 when nothing
// is wrong.
#include <cstdio>
#include <string>

#include <windows.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include "app/morvik_frame.h"
#include "tests/support/layout_checks.h"

namespace {

class ProbeFrame : public MorvikFrame {
public:
    ProbeFrame() : MorvikFrame(nullptr) {}
    using GUIFrame::m_radioBoxMode;
    using GUIFrame::m_textCtrlStatus;
};

void Pump()
{
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

BOOL CALLBACK CountName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names)
{
    auto* list = reinterpret_cast<std::string*>(names);
    *list += IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<ULONG_PTR>(name)) : "(named)";
    *list += " ";
    return TRUE;
}

// The manifest of exe as the loader reads it: one RT_MANIFEST resource, id 1,
// with each of the entries the program relies on.
layout::Faults ManifestFaults(const wchar_t* exe)
{
    HMODULE module = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return {"cannot load the program's resources"};
    layout::Faults faults;
    std::string names;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(24), CountName, reinterpret_cast<LONG_PTR>(&names));
    std::printf("manifest resources: %s\n", names.c_str());
    if (names != "1 ")
        faults.push_back("manifest resources are \"" + names + "\", expected only 1");
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!data) {
        faults.push_back("no manifest resource 1");
    } else {
        const std::string text(data, SizeofResource(module, found));
        const char* const wanted[] = {
            "processorArchitecture=\"amd64\"",
            "name=\"Microsoft.Windows.Common-Controls\"",
            "version=\"6.0.0.0\"",
            ">PerMonitorV2, PerMonitor</dpiAwareness>",
            ">true/pm</dpiAware>",
            "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
        };
        for (const char* w : wanted)
            if (text.find(w) == std::string::npos)
                faults.push_back(std::string("the manifest lacks ") + w);
        // The program's own identity comes first, and is not the x86 default.
        if (text.find("processorArchitecture=\"x86\"") != std::string::npos)
            faults.push_back("the manifest still names x86");
    }
    FreeLibrary(module);
    return faults;
}

int Report(const char* what, const layout::Faults& faults)
{
    for (const std::string& f : faults)
        std::printf("FAIL %s: %s\n", what, f.c_str());
    if (faults.empty())
        std::printf("ok   %s\n", what);
    return static_cast<int>(faults.size());
}

class LayoutCheckApp : public wxApp {
public:
    bool OnInit() override
    {
        SetExitOnFrameDelete(false);
        delete wxLog::SetActiveTarget(new wxLogStderr);
        return true;
    }

    int OnRun() override
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        int failures = 0;
        if (argc > 1)
            failures += Report("manifest of the program", ManifestFaults(argv[1].wc_str()));

        // This process has the same manifest: Windows must have taken it as
        // per-monitor aware, or every size below would be a bitmap's.
        const DPI_AWARENESS awareness =
            GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext());
        std::printf("DPI awareness %d, system DPI %u\n", static_cast<int>(awareness),
                    GetDpiForSystem());
        if (awareness != DPI_AWARENESS_PER_MONITOR_AWARE)
            failures += Report("awareness", {"not per-monitor aware"});

        auto* frame = new ProbeFrame();
        frame->Show(true);
        for (int i = 0; i < 50; ++i) {
            Pump();
            ::Sleep(10);
        }
        const wxSize dpi = frame->GetDPI();
        std::printf("window at %d DPI: %d x %d\n", dpi.y, frame->GetSize().x, frame->GetSize().y);
        if (dpi.y != static_cast<int>(GetDpiForSystem()))
            failures += Report("scale", {"the window's DPI is not the display's"});
        failures += Report("size", layout::SizeFaults(frame, frame->FromDIP(wxSize(820, 640))));
        failures += Report("placement", layout::PlacementFaults(frame));
        failures += Report("texts", layout::TextFaults(frame, frame->m_radioBoxMode, layout::SpareBySize));
        failures += Report("status field",
                           layout::StatusFaults(frame->m_textCtrlStatus, frame->FromDIP(120),
                                                [] { Pump(); }));
        std::printf("%d failure(s)\n", failures);
        std::fflush(stdout);
        frame->Destroy();
        Pump();
        return failures == 0 ? 0 : 1;
    }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(LayoutCheckApp);

int main(int argc, char** argv)
{
    return wxEntry(argc, argv);
}
