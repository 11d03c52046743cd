#include "tests/e2e/live_session.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

std::string FileTail(const std::string& path, std::size_t lines)
{
    std::ifstream f(path);
    std::vector<std::string> all;
    std::string l;
    while (std::getline(f, l))
        all.push_back(l);
    std::string out;
    for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i)
        out += all[i] + "\n";
    return out;
}

}  // namespace

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout,
             std::chrono::milliseconds step)
{
    const auto end = Clock::now() + timeout;
    for (;;) {
        if (cond())
            return true;
        if (Clock::now() >= end)
            return cond();
        std::this_thread::sleep_for(step);
    }
}

// The build's binaries, unless the environment names others (the package
// test runs the ones unpacked from the Debian package).
const char* ProgramPath()
{
    const char* path = std::getenv("MORVIK_E2E_PROGRAM");
    return path && *path ? path : MORVIK_E2E_PROGRAM;
}

const char* CardPath()
{
    const char* path = std::getenv("MORVIK_E2E_CARD");
    return path && *path ? path : MORVIK_E2E_CARD;
}

VirtualCard::VirtualCard(const std::string& dir, unsigned com, const std::vector<std::string>& options)
    : com_(com), trace_(dir + "/card" + std::to_string(com) + ".trace")
{
    std::vector<std::string> argv{CardPath(), "--trace", trace_};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(std::to_string(com));
    testsupport::ChildProcess::Options o;
    o.captureStdout = true;
    o.logFile = dir + "/card" + std::to_string(com) + ".log";
    process_ = std::make_unique<testsupport::ChildProcess>(argv, o);
    if (!process_->WaitForLine("ready ", 10s))
        throw std::runtime_error("virtual card on COM" + std::to_string(com) + " did not get ready: " +
                                 FileTail(o.logFile, 10));
}

std::string VirtualCard::Tail(std::size_t lines) const
{
    return FileTail(trace_, lines);
}

LiveProgram::LiveProgram(const std::string& dir) : log_(dir + "/morvik.log")
{
    testsupport::ChildProcess::Options o;
    o.logFile = log_;
    // No accessibility bus on the test display: without this GTK may wait
    // for one at start-up.
    o.env = {"NO_AT_BRIDGE=1", "GDK_BACKEND=x11"};
    // The pointer must not rest where a control of the new window will be:
    // a highlighted button would not show its own colours.
    input_.MoveTo(0, 0);
    process_ = std::make_unique<testsupport::ChildProcess>(std::vector<std::string>{ProgramPath()}, o);

    const bool shown = WaitFor(
        [&] {
            window_ = x_.FindTopLevel(Pid(), "Morvik");
            return window_ != 0 || !process_->Running();
        },
        30s);
    if (!shown || window_ == 0)
        throw std::runtime_error("the program's window did not appear; its output:\n" + FileTail(log_, 20));
    area_ = x_.Area(window_);

    // The test display has no window manager, so nothing activates the new
    // window: it must reach its start-up state by itself.
    std::string why;
    if (!WaitFor([&] { return FindLayout(Picture(), layout_, why); }, 20s, 200ms)) {
        const std::string picture = "e2e-startup.ppm";
        Picture().SavePpm(picture);
        throw std::runtime_error("the window does not show its start-up state (" + why + "); picture in " +
                                 picture);
    }
    // Keyboard input goes to the focused window, which a window manager would
    // have chosen.
    input_.Focus(window_);
    RestPointer();
}

Image LiveProgram::Picture()
{
    return x_.Grab(area_);
}

Status LiveProgram::ReadStatus()
{
    return e2e::ReadStatus(x_.Grab(layout_.status), layout_);
}

bool LiveProgram::WaitStatus(Status s, std::chrono::milliseconds timeout)
{
    return WaitFor([&] { return ReadStatus() == s; }, timeout, 100ms);
}

std::string LiveProgram::ComField()
{
    x_.ClearPrimary();
    input_.Click(layout_.comField.CentreX(), layout_.comField.CentreY(), 3);
    RestPointer();
    // The program may be busy in a search step for up to two seconds; then
    // the clicks wait in its queue.
    std::string text;
    WaitFor([&] { return x_.ReadPrimary(text, 2000ms); }, 5s, 100ms);
    return text;
}

bool LiveProgram::PortPanelsEnabled()
{
    return MinLuma(Picture(), layout_.pinNamesB) < 100;
}

std::vector<Rect> LiveProgram::Popups()
{
    return x_.PopupAreas();
}

void LiveProgram::OpenMenu(int index)
{
    RestPointer();
    input_.Focus(window_);
    input_.Keys({"F10"});
    std::vector<Rect> open;
    if (!WaitFor([&] { return !(open = Popups()).empty(); }, 10s))
        throw std::runtime_error("F10 opened no menu");
    for (int i = 0; i < index; ++i) {
        const int x = open.front().x;
        input_.Keys({"Right"});
        if (!WaitFor([&] { return !(open = Popups()).empty() && open.front().x > x; }, 10s))
            throw std::runtime_error("Right did not open the next menu");
    }
}

std::int64_t LiveProgram::ConnectByMenu()
{
    OpenMenu(1);
    input_.Keys({"Down", "Return"});
    const std::int64_t delivered = MonotonicMs();
    if (!WaitFor([&] { return Popups().empty(); }, 10s))
        throw std::runtime_error("the menu \"Połącz\" did not close");
    return delivered;
}

std::int64_t LiveProgram::ConnectByMenuTimed()
{
    OpenMenu(1);
    input_.Keys({"Down"});
    if (!x_.KeyNow("Return"))
        input_.Keys({"Return"});
    const std::int64_t delivered = MonotonicMs();
    if (!WaitFor([&] { return Popups().empty(); }, 10s))
        throw std::runtime_error("the menu \"Połącz\" did not close");
    return delivered;
}

std::int64_t LiveProgram::ConnectByButton()
{
    input_.Click(layout_.connectButton.CentreX(), layout_.connectButton.CentreY());
    const std::int64_t delivered = MonotonicMs();
    RestPointer();
    return delivered;
}

void LiveProgram::ExitByMenu()
{
    OpenMenu(0);
    input_.Keys({"Down", "Return"});
}

void LiveProgram::RequestClose()
{
    x_.RequestClose(window_);
}

void LiveProgram::SelectMode(int index)
{
    const Rect& label = layout_.modeItems[index];
    input_.Click(label.x + std::min(label.w / 2, 20), label.CentreY());
    RestPointer();
}

std::int64_t LiveProgram::ClickLine(const std::string& name)
{
    const Rect& b = layout_.lines.at(name);
    input_.Click(b.CentreX(), b.CentreY());
    const std::int64_t delivered = MonotonicMs();
    RestPointer();
    return delivered;
}

std::int64_t LiveProgram::ClickLineTimed(const std::string& name)
{
    const Rect& b = layout_.lines.at(name);
    if (!x_.ClickNow(b.CentreX(), b.CentreY()))
        return -1;
    const std::int64_t delivered = MonotonicMs();
    RestPointer();
    return delivered;
}

void LiveProgram::RestPointer()
{
    input_.MoveTo(layout_.board.x + 8, layout_.board.y + 8);
}

double LiveProgram::CpuShare(std::chrono::milliseconds over)
{
    const double c0 = testsupport::CpuSeconds(Pid());
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(over);
    const double c1 = testsupport::CpuSeconds(Pid());
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    if (c0 < 0 || c1 < 0)
        return -1.0;
    return (c1 - c0) / wall;
}

void LiveProgram::SavePicture(const std::string& path)
{
    Picture().SavePpm(path);
}

}  // namespace e2e
