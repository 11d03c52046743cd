#include "tests/e2e/x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// A window that went away while we looked at it must not end the test run.
int IgnoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

int MaskShift(unsigned long mask)
{
    int s = 0;
    while (mask != 0 && (mask & 1u) == 0) {
        mask >>= 1;
        ++s;
    }
    return s;
}

std::uint8_t Channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    const unsigned long v = (pixel & mask) >> MaskShift(mask);
    const unsigned long max = mask >> MaskShift(mask);
    return static_cast<std::uint8_t>(max == 255 ? v : v * 255 / max);
}

bool CardinalProperty(Display* d, Window w, Atom prop, unsigned long& value)
{
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const int r = XGetWindowProperty(d, w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data);
    const bool ok = r == Success && type == XA_CARDINAL && format == 32 && n == 1 && data != nullptr;
    if (ok)
        value = *reinterpret_cast<unsigned long*>(data);
    if (data)
        XFree(data);
    return ok;
}

std::string Title(Display* d, Window w)
{
    std::string title;
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success &&
        data != nullptr && format == 8)
        title.assign(reinterpret_cast<char*>(data), n);
    if (data)
        XFree(data);
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(d, w, &name) && name)
            title = name;
        if (name)
            XFree(name);
    }
    return title;
}

}  // namespace

bool Image::SavePpm(const std::string& path) const
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", width, height);
    for (const Rgb& p : pixels) {
        const unsigned char c[3] = {p.r, p.g, p.b};
        std::fwrite(c, 1, 3, f);
    }
    return std::fclose(f) == 0;
}

XClient::XClient()
{
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_)
        throw std::runtime_error("cannot open the X display named by DISPLAY");
    XSetErrorHandler(IgnoreErrors);
    own_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(dpy_, own_, PropertyChangeMask);
}

XClient::~XClient()
{
    if (own_)
        XDestroyWindow(dpy_, own_);
    XCloseDisplay(dpy_);
}

WindowId XClient::FindTopLevel(pid_t pid, const std::string& title)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    WindowId found = 0;
    const Atom pidAtom = XInternAtom(dpy_, "_NET_WM_PID", False);
    if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &n))
        return 0;
    // Without a window manager the program's windows are children of the
    // root; with one they may sit one level lower, inside a frame.
    for (unsigned i = 0; i < n && found == 0; ++i) {
        std::vector<Window> candidates{children[i]};
        Window r2 = 0, p2 = 0;
        Window* sub = nullptr;
        unsigned m = 0;
        if (XQueryTree(dpy_, children[i], &r2, &p2, &sub, &m)) {
            candidates.insert(candidates.end(), sub, sub + m);
            if (sub)
                XFree(sub);
        }
        for (Window w : candidates) {
            unsigned long wpid = 0;
            if (CardinalProperty(dpy_, w, pidAtom, wpid) && wpid == static_cast<unsigned long>(pid) &&
                Visible(w) && Title(dpy_, w) == title) {
                found = w;
                break;
            }
        }
    }
    if (children)
        XFree(children);
    return found;
}

bool XClient::Visible(WindowId w)
{
    XWindowAttributes a;
    return XGetWindowAttributes(dpy_, w, &a) && a.map_state == IsViewable;
}

std::vector<Rect> XClient::PopupAreas()
{
    std::vector<Rect> areas;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, DefaultRootWindow(dpy_), &root, &parent, &children, &n))
        return areas;
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy_, children[i], &a) && a.map_state == IsViewable && a.override_redirect)
            areas.push_back({a.x, a.y, a.width, a.height});
    }
    if (children)
        XFree(children);
    return areas;
}

Rect XClient::Area(WindowId w)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a))
        return {};
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child))
        return {};
    return {x, y, a.width, a.height};
}

Image XClient::Grab(const Rect& want)
{
    Image img;
    const int sw = DisplayWidth(dpy_, DefaultScreen(dpy_));
    const int sh = DisplayHeight(dpy_, DefaultScreen(dpy_));
    const int x0 = std::max(0, want.x), y0 = std::max(0, want.y);
    const int x1 = std::min(sw, want.Right()), y1 = std::min(sh, want.Bottom());
    if (x1 <= x0 || y1 <= y0)
        return img;
    XImage* xi = XGetImage(dpy_, DefaultRootWindow(dpy_), x0, y0, static_cast<unsigned>(x1 - x0),
                           static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (!xi)
        return img;
    img.originX = x0;
    img.originY = y0;
    img.width = x1 - x0;
    img.height = y1 - y0;
    img.pixels.resize(static_cast<std::size_t>(img.width) * img.height);
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const unsigned long p = XGetPixel(xi, x, y);
            img.pixels[static_cast<std::size_t>(y) * img.width + x] = {
                Channel(p, xi->red_mask), Channel(p, xi->green_mask), Channel(p, xi->blue_mask)};
        }
    }
    XDestroyImage(xi);
    return img;
}

void XClient::ClearSelection(bool clipboard)
{
    const Atom which = clipboard ? XInternAtom(dpy_, "CLIPBOARD", False) : XA_PRIMARY;
    XSetSelectionOwner(dpy_, which, own_, CurrentTime);
    XSetSelectionOwner(dpy_, which, None, CurrentTime);
    XSync(dpy_, False);
}

bool XClient::ReadSelection(std::string& text, std::chrono::milliseconds timeout, bool clipboard)
{
    text.clear();
    const Atom which = clipboard ? XInternAtom(dpy_, "CLIPBOARD", False) : XA_PRIMARY;
    if (XGetSelectionOwner(dpy_, which) == None)
        return false;
    const Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
    const Atom prop = XInternAtom(dpy_, "MORVIK_E2E_SELECTION", False);
    XDeleteProperty(dpy_, own_, prop);
    XConvertSelection(dpy_, which, utf8, prop, own_, CurrentTime);
    XFlush(dpy_);
    bool owned = false;
    return WaitSelection(timeout, text, owned) && owned;
}

bool XClient::WaitSelection(std::chrono::milliseconds timeout, std::string& text, bool& owned)
{
    const auto end = Clock::now() + timeout;
    const Atom prop = XInternAtom(dpy_, "MORVIK_E2E_SELECTION", False);
    for (;;) {
        while (XPending(dpy_)) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            if (ev.type != SelectionNotify || ev.xselection.requestor != own_)
                continue;
            owned = ev.xselection.property != None;
            if (!owned)
                return true;
            Atom type = None;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(dpy_, own_, prop, 0, 65536, True, AnyPropertyType, &type, &format, &n,
                                   &after, &data) == Success &&
                data && format == 8)
                text.assign(reinterpret_cast<char*>(data), n);
            if (data)
                XFree(data);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
    }
}

void XClient::RequestClose(WindowId w)
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, w, False, NoEventMask, &ev);
    XFlush(dpy_);
}

}  // namespace e2e

namespace e2e {

namespace {

// The XTEST entry points, loaded at run time: only the extension's library is
// installed, not its headers.
struct XTest {
    using FakeMotion = int (*)(Display*, int, int, int, unsigned long);
    using FakeButton = int (*)(Display*, unsigned int, int, unsigned long);
    using FakeKey = int (*)(Display*, unsigned int, int, unsigned long);
    FakeMotion motion = nullptr;
    FakeButton button = nullptr;
    FakeKey key = nullptr;

    XTest()
    {
        void* lib = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return;
        motion = reinterpret_cast<FakeMotion>(dlsym(lib, "XTestFakeMotionEvent"));
        button = reinterpret_cast<FakeButton>(dlsym(lib, "XTestFakeButtonEvent"));
        key = reinterpret_cast<FakeKey>(dlsym(lib, "XTestFakeKeyEvent"));
    }
    bool Ok() const { return motion && button && key; }
};

const XTest& Xtst()
{
    static const XTest x;
    return x;
}

}  // namespace

bool XClient::ClickNow(int x, int y)
{
    const XTest& t = Xtst();
    if (!t.Ok())
        return false;
    t.motion(dpy_, -1, x, y, CurrentTime);
    XSync(dpy_, False);
    // Let the toolkit see the pointer enter the button before the press.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    t.button(dpy_, 1, True, CurrentTime);
    t.button(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
    return true;
}

bool XClient::KeyNow(const char* keysym)
{
    const XTest& t = Xtst();
    const KeySym sym = XStringToKeysym(keysym);
    const unsigned code = sym == NoSymbol ? 0 : XKeysymToKeycode(dpy_, sym);
    if (!t.Ok() || code == 0)
        return false;
    t.key(dpy_, code, True, CurrentTime);
    t.key(dpy_, code, False, CurrentTime);
    XSync(dpy_, False);
    return true;
}

}  // namespace e2e
