// Looking at the program from outside, as the X server sees it: its top-level
// window, the pixels on screen, the PRIMARY selection, a close request like a
// window manager's close box. Input goes through xdotool (x_input.h).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace e2e {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
    int Luma() const { return (299 * r + 587 * g + 114 * b) / 1000; }
};

// A rectangle in root-window (screen) coordinates unless said otherwise.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int Right() const { return x + w; }    // one past the last column
    int Bottom() const { return y + h; }   // one past the last row
    int CentreX() const { return x + w / 2; }
    int CentreY() const { return y + h / 2; }
    bool Empty() const { return w <= 0 || h <= 0; }
    bool Contains(int px, int py) const { return px >= x && px < Right() && py >= y && py < Bottom(); }
};

// A picture of part of the screen; pixel (0, 0) is at screen point origin.
struct Image {
    int originX = 0, originY = 0;
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // row by row

    bool Empty() const { return pixels.empty(); }
    const Rgb& At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // Writes a binary PPM, for looking at a failure afterwards.
    bool SavePpm(const std::string& path) const;
};

using WindowId = unsigned long;

class XClient {
public:
    // Connects to the display named by DISPLAY; throws std::runtime_error.
    XClient();
    ~XClient();
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    // The viewable top-level window of process pid whose title is title; 0
    // when there is none (yet).
    WindowId FindTopLevel(pid_t pid, const std::string& title);
    bool Visible(WindowId w);
    // Areas of the viewable override-redirect windows: open menus, tooltips.
    std::vector<Rect> PopupAreas();
    // The window's area on screen; empty when it is gone.
    Rect Area(WindowId w);
    // The screen as it shows now, over r (clipped to the screen).
    Image Grab(const Rect& r);

    // Nobody owns PRIMARY (or CLIPBOARD) afterwards, so that a later read
    // sees only what is selected (copied) from now on.
    void ClearSelection(bool clipboard = false);
    // The text of the PRIMARY (or CLIPBOARD) selection as UTF-8. False when
    // nobody owns it or the owner did not answer within timeout.
    bool ReadSelection(std::string& text, std::chrono::milliseconds timeout, bool clipboard = false);

    // What a window manager sends for its close box: WM_DELETE_WINDOW.
    void RequestClose(WindowId w);

    // Moves the pointer and clicks button 1 through the XTEST extension (as
    // xdotool does) and returns once the server has taken both events, so
    // that the moment of the click is known to the millisecond. False when
    // the extension's library is not there.
    bool ClickNow(int x, int y);
    // The same for a key press and release (keysym name, e.g. "Return").
    bool KeyNow(const char* keysym);

private:
    bool WaitSelection(std::chrono::milliseconds timeout, std::string& text, bool& owned);

    _XDisplay* dpy_ = nullptr;
    WindowId own_ = 0;  // a small window of ours for selection traffic
};

}  // namespace e2e
