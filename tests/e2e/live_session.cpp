#include "tests/e2e/live_session.h"

#include <unistd.h>

#include <cstdio>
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

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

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

Ran RunToEnd(const std::vector<std::string>& argv, const std::string& errPath,
             std::chrono::milliseconds timeout)
{
    std::remove(errPath.c_str());
    testsupport::ChildProcess::Options o;
    o.captureStdout = true;
    o.logFile = errPath;
    testsupport::ChildProcess p(argv, o);
    Ran r;
    WaitFor([&] {
        r.out += p.TakeOutput(20ms);
        return !p.Running();
    }, timeout, 10ms);
    r.out += p.TakeOutput(100ms);
    r.code = p.Running() ? -1 : p.ExitCode();
    r.err = ReadFile(errPath);
    return r;
}

namespace {
std::string programOverride;
}  // namespace

const char* ProgramPath()
{
    if (!programOverride.empty())
        return programOverride.c_str();
    const char* other = std::getenv("MORVIK_E2E_PROGRAM");
    return other != nullptr && *other != '\0' ? other : MORVIK_E2E_PROGRAM;
}

void UseProgram(const std::string& path)
{
    programOverride = path;
}

bool UnderWine()
{
    const char* wine = std::getenv("MORVIK_E2E_WINE");
    return wine != nullptr && *wine != '\0';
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
    // Under Wine the COM number of the prefix leads to the card's entry in
    // the masked home, and so to nowhere once the card has gone.
    const char* dosdevices = std::getenv("MORVIK_E2E_DOSDEVICES");
    const char* home = std::getenv("HOME");
    if (UnderWine() && dosdevices != nullptr && home != nullptr) {
        dosLink_ = std::string(dosdevices) + "/com" + std::to_string(com);
        const std::string entry = std::string(home) + "/.morvik/ports/com" + std::to_string(com);
        std::remove(dosLink_.c_str());
        if (symlink(entry.c_str(), dosLink_.c_str()) != 0)
            throw std::runtime_error("cannot link " + dosLink_);
    }
}

VirtualCard::~VirtualCard()
{
    if (!dosLink_.empty()) {
        std::remove(dosLink_.c_str());
        if (symlink("/nonexistent/morvik-masked", dosLink_.c_str()) != 0)
            std::perror(dosLink_.c_str());
    }
}

std::string VirtualCard::Tail(std::size_t lines) const
{
    return FileTail(trace_, lines);
}

LiveProgram::LiveProgram(const std::string& dir, const std::vector<std::string>& env,
                         const std::vector<std::string>& args)
    : log_(dir + "/morvik.log")
{
    testsupport::ChildProcess::Options o;
    o.logFile = log_;
    // No accessibility bus on the test display: without this GTK may wait
    // for one at start-up.
    o.env = {"NO_AT_BRIDGE=1", "GDK_BACKEND=x11"};
    o.env.insert(o.env.end(), env.begin(), env.end());
    // The pointer must not rest where a control of the new window will be:
    // a highlighted button would not show its own colours.
    input_.MoveTo(0, 0);
    std::vector<std::string> argv{ProgramPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    if (UnderWine())
        argv.insert(argv.begin(), std::getenv("MORVIK_E2E_WINE"));
    const std::int64_t started = MonotonicMs();
    process_ = std::make_unique<testsupport::ChildProcess>(argv, o);

    // Looked for often: the benchmark takes its start-up time from here.
    const bool shown = WaitFor(
        [&] {
            window_ = x_.FindTopLevel(Pid(), "Morvik");
            return window_ != 0 || !process_->Running();
        },
        30s, 2ms);
    shownAfterMs_ = MonotonicMs() - started;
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
    // A Windows edit field gives no PRIMARY selection: there the number is
    // selected with a double click and copied to the CLIPBOARD.
    const bool clipboard = UnderWine();
    x_.ClearSelection(clipboard);
    input_.Click(layout_.comField.CentreX(), layout_.comField.CentreY(), clipboard ? 2 : 3);
    if (clipboard)
        input_.Keys({"ctrl+c"});
    RestPointer();
    // The program may be busy in a search step for up to two seconds; then
    // the clicks wait in its queue.
    std::string text;
    WaitFor([&] { return x_.ReadSelection(text, 2000ms, clipboard); }, 5s, 100ms);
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
    // Windows: F10 only selects the menu bar, Down opens the first menu.
    if (UnderWine())
        input_.Keys({"F10", "Down"});
    else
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

void LiveProgram::ChooseFirstItem()
{
    // A menu opened from the keyboard on Windows has its first item
    // selected already; on GTK none is.
    if (UnderWine())
        input_.Keys({"Return"});
    else
        input_.Keys({"Down", "Return"});
}

void LiveProgram::OpenChartByMenu()
{
    OpenMenu(2);
    ChooseFirstItem();
    if (!WaitFor([&] { return Popups().empty(); }, 10s))
        throw std::runtime_error("the menu \"Pomiary\" did not close");
}

void LiveProgram::ChooseChartSpan(int index)
{
    WindowId chart = 0;
    if (!WaitFor([&] { return (chart = x_.FindTopLevel(Pid(), "Morvik — wykres")) != 0; }, 10s))
        throw std::runtime_error("no chart window");
    // The span's choice is the window's first control: it has the focus.
    input_.Focus(chart);
    input_.Keys({"space"});
    if (!WaitFor([&] { return !Popups().empty(); }, 10s))
        throw std::runtime_error("the span's list did not open");
    std::vector<std::string> keys{"Home"};
    keys.insert(keys.end(), static_cast<std::size_t>(index), "Down");
    keys.push_back("Return");
    input_.Keys(keys);
    if (!WaitFor([&] { return Popups().empty(); }, 10s))
        throw std::runtime_error("the span's list did not close");
}

void LiveProgram::CloseChart()
{
    const WindowId chart = x_.FindTopLevel(Pid(), "Morvik — wykres");
    if (chart == 0)
        throw std::runtime_error("no chart window");
    x_.RequestClose(chart);
    if (!WaitFor([&] { return x_.FindTopLevel(Pid(), "Morvik — wykres") == 0; }, 10s))
        throw std::runtime_error("the chart window did not close");
}

std::int64_t LiveProgram::ConnectByMenu()
{
    OpenMenu(1);
    ChooseFirstItem();
    const std::int64_t delivered = MonotonicMs();
    if (!WaitFor([&] { return Popups().empty(); }, 10s))
        throw std::runtime_error("the menu \"Połącz\" did not close");
    return delivered;
}

std::int64_t LiveProgram::ConnectByMenuTimed()
{
    OpenMenu(1);
    if (!UnderWine())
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

void LiveProgram::ToggleReconnectByMenu()
{
    OpenMenu(1);
    // The item under "Połącz" (selected already on Windows).
    if (UnderWine())
        input_.Keys({"Down", "Return"});
    else
        input_.Keys({"Down", "Down", "Return"});
    if (!WaitFor([&] { return Popups().empty(); }, 10s))
        throw std::runtime_error("the menu \"Połącz\" did not close");
}

void LiveProgram::ExitByMenu()
{
    OpenMenu(0);
    ChooseFirstItem();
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

std::int64_t LiveProgram::ClickJumper(int index)
{
    Rect boxes[2];
    std::string why;
    if (!FindJumpers(Picture(), layout_, boxes, why))
        throw std::runtime_error("no jumper check boxes: " + why);
    input_.Click(boxes[index].CentreX(), boxes[index].CentreY());
    const std::int64_t delivered = MonotonicMs();
    RestPointer();
    return delivered;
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
