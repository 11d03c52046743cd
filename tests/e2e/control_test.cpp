// morvikctl and the control endpoint through the real programs: a windowed
// `morvik` on the test display, a virtual card on a pseudo-terminal, and
// the card's trace as the judge of what reached the card.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/live_session.h"
#include "tests/support/masked_home.h"

namespace e2e {
namespace {

// A raw protocol client, as a script in another language would be.
class RawClient {
public:
    explicit RawClient(const std::string& path)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error(path + ": " + std::strerror(errno));
    }
    ~RawClient() { close(fd_); }
    int Fd() const { return fd_; }
    bool Send(const std::string& text)
    {
        return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    }
    // The next line, or "" on timeout or end.
    std::string Line(std::chrono::milliseconds timeout = 10s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const std::size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            timeval tv{0, 100000};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            char chunk[65536];
            const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0)
                buf_.append(chunk, static_cast<std::size_t>(n));
            else if (n == 0 || std::chrono::steady_clock::now() > end)
                return "";
        }
    }

private:
    int fd_ = -1;
    std::string buf_;
};

std::set<std::string> SocketsOf(const std::string& process)
{
    std::set<std::string> found;
    const std::string fds = "/proc/" + process + "/fd";
    if (DIR* d = opendir(fds.c_str())) {
        while (dirent* e = readdir(d)) {
            char target[64] = {};
            if (readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1) > 0 &&
                std::strncmp(target, "socket:", 7) == 0)
                found.insert(target);
        }
        closedir(d);
    }
    return found;
}

bool OwnSocket(pid_t pid)
{
    const std::set<std::string> mine = SocketsOf("self");
    for (const std::string& s : SocketsOf(std::to_string(pid)))
        if (!mine.count(s))
            return true;
    return false;
}

// SIGINT and SIGTERM have handlers in the process.
bool Caught(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask & (1ull << (SIGINT - 1))) && (mask & (1ull << (SIGTERM - 1)));
        }
    return false;
}

class Control : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (DISPLAY)";
        dir_ = home_.Path() + "/run";
        runtime_ = home_.Path() + "/xdg";
        ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(runtime_.c_str(), 0700), 0);
        // This test's programs only: its own runtime folder.
        setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }

    void TearDown() override
    {
        if (!HasFailure())
            return;
        if (program_)
            std::cerr << "program log:\n" << ReadFile(program_->LogPath()) << "\n";
        if (card_)
            std::cerr << "trace (last lines):\n" << card_->Tail(30) << "\n";
    }

    std::string Folder() const { return runtime_ + "/morvik"; }

    std::vector<std::string> Sockets() const
    {
        std::vector<std::string> found;
        if (DIR* d = opendir(Folder().c_str())) {
            while (dirent* e = readdir(d))
                if (std::strstr(e->d_name, ".sock"))
                    found.push_back(Folder() + "/" + e->d_name);
            closedir(d);
        }
        return found;
    }

    // A card with steady inputs on COM1 and the program connected to it.
    void StartLinked(const std::vector<std::string>& cardOptions = {"--steady"})
    {
        card_ = std::make_unique<VirtualCard>(dir_, 1, cardOptions);
        program_ = std::make_unique<LiveProgram>(dir_, std::vector<std::string>{},
                                                 std::vector<std::string>{"--connect"});
        ASSERT_TRUE(WaitFor([&] { return Sockets().size() == 1; }, 20s)) << "no endpoint";
        // Linked, and every port read once.
        ASSERT_TRUE(WaitFor([&] { return Ctl({"get", "RB0", "RC0", "RD0"}).code == 0; }, 30s, 200ms));
    }

    Ran Ctl(const std::vector<std::string>& args, const std::vector<std::string>& before = {})
    {
        std::vector<std::string> argv = before;
        argv.push_back(MORVIK_CTL);
        argv.insert(argv.end(), args.begin(), args.end());
        return RunToEnd(argv, dir_ + "/ctl.err", 30s);
    }

    // The card's state after its last write: direction B C D, output B C D.
    std::string CardState() const
    {
        std::string state;
        for (const TraceEvent& e : card_->Trace())
            if (e.kind == "state")
                state = e.bytes;
        return state;
    }

    std::size_t CommandCount() const { return card_->Commands().size(); }

    testsupport::MaskedHome home_;
    std::string dir_, runtime_;
    std::unique_ptr<VirtualCard> card_;
    std::unique_ptr<LiveProgram> program_;
};

// Whether text has the shape of the pattern: 'd' a digit, '?' a sign, any
// other character itself. (std::regex trips GCC 12's warnings under the
// sanitizers.)
bool LooksLike(const std::string& text, const std::string& pattern)
{
    if (text.size() != pattern.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char t = text[i], p = pattern[i];
        if (p == 'd' ? !std::isdigit(static_cast<unsigned char>(t)) : p == '?' ? t != '+' && t != '-' : t != p)
            return false;
    }
    return true;
}

TEST_F(Control, SetGetMonAndInfoReachTheCard)
{
    StartLinked();
    // Steady inputs: B 5A, C 15, D C3.
    Ran get = Ctl({"get", "--numeric", "RB0", "RB1", "RC0", "RD0", "RD2"});
    EXPECT_EQ(get.code, 0) << get.err;
    EXPECT_EQ(get.out, "0 1 1 1 0\n");
    Ran info = Ctl({"info"});
    EXPECT_EQ(info.code, 0) << info.err;
    EXPECT_EQ(info.out.substr(0, info.out.find('\n')), "COM1: połączono");
    EXPECT_NE(info.out.find("RB2  wejście"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("(zakres 0-5V)"), std::string::npos) << info.out;

    // A watcher of RD1 (reads high as an input) sees it go low.
    testsupport::ChildProcess::Options o;
    o.captureStdout = true;
    o.logFile = dir_ + "/mon.err";
    testsupport::ChildProcess mon({MORVIK_CTL, "mon", "-n", "1", "-e", "falling", "RD1"}, o);

    auto look = [&](const char* line) { return ReadLine(program_->Picture(), program_->Where().lines.at(line)); };
    EXPECT_NE(look("RD0"), LineLook::Other);
    const std::size_t before = card_->Commands().size();
    Ran set = Ctl({"set", "RD0=1", "RD1=0", "RB2=in"});
    ASSERT_EQ(set.code, 0) << set.err;
    // The window shows the lines as outputs, as after a click.
    EXPECT_TRUE(WaitFor([&] { return look("RD0") == LineLook::Other && look("RD1") == LineLook::Other; }, 5s));
    EXPECT_NE(look("RB2"), LineLook::Other);
    // When set returns the card holds the lines: RD0 and RD1 outputs, high
    // and low; the level went to the latch before the line was made an output.
    const std::string want{'\xFF', '\xFF', '\xFC', '\xFF', '\xFF', '\xFD'};
    EXPECT_EQ(CardState(), want);
    std::vector<std::string> writes;
    const std::vector<TraceEvent> cmds = card_->Commands();
    for (std::size_t i = before; i < cmds.size(); ++i)
        if (cmds[i].bytes[1] == 'S' || cmds[i].bytes[1] == 'W')
            writes.push_back(Show(cmds[i].bytes));
    EXPECT_EQ(writes, (std::vector<std::string>{Show(Esc("WDFD")), Show(Esc("SDFC"))}));

    std::string line;
    ASSERT_TRUE(mon.WaitForLine("", 10s, &line)) << ReadFile(dir_ + "/mon.err");
    EXPECT_TRUE(LooksLike(line, "dddd-dd-ddTdd:dd:dd.ddd?dd:dd RD1=0"))
        << line;
    ASSERT_TRUE(mon.WaitExit(5s));
    EXPECT_EQ(mon.ExitCode(), 0);

    get = Ctl({"get", "--fresh", "RD0", "RD1"});
    EXPECT_EQ(get.out, "RD0=1 RD1=0\n") << get.err;

    // A pulse: RD2 driven high, then low after the period (the period is
    // counted from the request, so the pulse is at least that long).
    const std::size_t beforePulse = card_->Commands().size();
    ASSERT_EQ(Ctl({"set", "--toggle", "300ms,0", "RD2=1"}).code, 0);
    std::int64_t high = -1, low = -1;
    const std::vector<TraceEvent> pulse = card_->Commands();
    for (std::size_t i = beforePulse; i < pulse.size(); ++i) {
        if (pulse[i].bytes == Esc("SDF8"))
            high = pulse[i].ms;
        if (pulse[i].bytes == Esc("WDF9"))
            low = pulse[i].ms;
    }
    ASSERT_GE(high, 0) << card_->Tail();
    ASSERT_GE(low, 0) << card_->Tail();
    EXPECT_GE(low - high, 250);
    ASSERT_EQ(Ctl({"set", "RD2=in"}).code, 0);

    // Let go again: the output is driven high first, then made an input.
    ASSERT_EQ(Ctl({"set", "RD1=in"}).code, 0);
    EXPECT_TRUE(WaitFor([&] { return look("RD1") != LineLook::Other; }, 5s));
    const std::string back{'\xFF', '\xFF', '\xFE', '\xFF', '\xFF', '\xFF'};
    EXPECT_EQ(CardState(), back);
}

TEST_F(Control, ServeWithNoDisplayIsDrivenTheSameWay)
{
    card_ = std::make_unique<VirtualCard>(dir_, 1, std::vector<std::string>{"--steady"});
    testsupport::ChildProcess::Options o;
    o.logFile = dir_ + "/serve.log";
    o.env = {"DISPLAY", "WAYLAND_DISPLAY"};
    testsupport::ChildProcess serve({ProgramPath(), "--serve", "--connect"}, o);
    ASSERT_TRUE(WaitFor([&] { return Ctl({"get", "RB0", "RC0", "RD0"}).code == 0; }, 30s, 200ms))
        << ReadFile(dir_ + "/serve.log");
    const std::string info = Ctl({"info"}).out;
    EXPECT_EQ(info.substr(0, info.find('\n')), "COM1: połączono");
    ASSERT_EQ(Ctl({"set", "RD0=0"}).code, 0);
    const std::string want{'\xFF', '\xFF', '\xFE', '\xFF', '\xFF', '\xFE'};
    EXPECT_EQ(CardState(), want);
    EXPECT_EQ(Ctl({"get", "--fresh", "RD0"}).out, "RD0=0\n");
    // Ended by SIGTERM: the endpoint goes with the program.
    EXPECT_TRUE(serve.Terminate());
    EXPECT_TRUE(Sockets().empty());
}

TEST_F(Control, SelfTestRunsThroughTheProgramAndTheClientWritesTheReport)
{
    StartLinked({"--steady", "--jumpers", "--open", "RC2"});
    const std::string report = dir_ + "/raport.txt";
    const Ran r = Ctl({"self-test", "--report", report});
    // The cut pin is a fault: exit 1, and the report says which line.
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.out.find("RC2"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(report), r.out);
    // The card is given back to the poll cycle.
    EXPECT_EQ(Ctl({"get", "--fresh", "RB1"}).code, 0);
}

TEST_F(Control, ErrorsGiveTheirExitCodesAndSayWhy)
{
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    // Without any program first.
    const std::vector<Case> alone{
        {{"info"}, 3, "nie działa żaden program morvik"},
        {{"frob"}, 2, "nieznane polecenie: frob"},
        {{"get"}, 2, "brak nazw linii"},
        {{"get", "RB8"}, 1, "nieznana linia: RB8"},
        {{"set", "RD0=2"}, 2, "poziom to 1, 0 albo in"},
        {{"set", "AC1=1"}, 1, "nie może być wyjściem"},
        {{"mon", "-e", "up", "RB0"}, 2, "-e przyjmuje"},
        {{"-c"}, 2, "wymaga numeru COM"},
    };
    // A socket left by a program that died: not a program, and removed by
    // the next program to start.
    ASSERT_EQ(mkdir(Folder().c_str(), 0700), 0);
    const std::string stale = Folder() + "/morvik-999999.sock";
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, stale.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(fd);
    }
    for (const Case& c : alone) {
        const Ran r = Ctl(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }

    // A program without a card: the request reaches it, the card is missing.
    program_ = std::make_unique<LiveProgram>(dir_);
    ASSERT_TRUE(WaitFor([&] { return access(stale.c_str(), F_OK) != 0 && Sockets().size() == 1; }, 20s))
        << "the stale socket stays";
    const std::vector<Case> noCard{
        {{"get", "RB0"}, 3, "nie jest połączony z kartą"},
        {{"set", "RB0=1"}, 3, "„POŁĄCZENIE”"},
        {{"-c", "7", "info"}, 3, "COM7"},
    };
    for (const Case& c : noCard) {
        const Ran r = Ctl(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }

    // A second program keeps the first one's live socket; with two running
    // and no -c, morvikctl lists them.
    const std::string secondDir = dir_ + "/second";
    ASSERT_EQ(mkdir(secondDir.c_str(), 0700), 0);
    LiveProgram second(secondDir);
    ASSERT_TRUE(WaitFor([&] { return Sockets().size() == 2; }, 20s));
    const Ran r = Ctl({"info"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("działa kilka programów morvik"), std::string::npos) << r.err;
}

TEST_F(Control, BadAndSlowClientsNeitherStallTheTickNorOthers)
{
    StartLinked();
    // Leaves half a line and nothing more: it gives its place to a newcomer
    // once all places are taken, but only after a while (5 s).
    RawClient halfway(Sockets().at(0));
    ASSERT_TRUE(halfway.Send("GET RC"));
    const auto halfwaySince = std::chrono::steady_clock::now();
    RawClient bad(Sockets().at(0));
    EXPECT_EQ(bad.Line().rfind("MORVIK 1 com=1", 0), 0u);
    const struct {
        std::string request;
        std::string answer;  // its beginning
    } table[]{
        {std::string(5000, 'x'), "ERR 6 "},
        {"FROB", "ERR 1 "},
        {"GET RZ9", "ERR 2 "},
        {"SET RB0=7", "ERR 2 "},
        {"SET AC0=1", "ERR 3 "},
        {std::string("\xff\x01GET\0", 6), "ERR 1 "},
        {"", "ERR 1 "},
        {"PING", "OK"},
    };
    for (const auto& c : table) {
        ASSERT_TRUE(bad.Send(c.request + "\n"));
        const std::string answer = bad.Line();
        EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << c.request.substr(0, 20) << " -> " << answer;
    }

    // One client stalls in the middle of a line, another asks and never reads.
    RawClient stalled(Sockets().at(0));
    ASSERT_TRUE(stalled.Send("GET RB"));
    RawClient deaf(Sockets().at(0));
    const std::size_t commandsBefore = CommandCount();
    const auto started = std::chrono::steady_clock::now();
    const std::int64_t startedMs = MonotonicMs();
    std::string flood;
    for (int i = 0; i < 200; ++i)
        flood += "INFO\n";
    // Until the endpoint gives up on it (a full socket buffer would block:
    // the sends wait at most a little each).
    timeval tv{0, 200000};
    setsockopt(deaf.Fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    for (int i = 0; i < 200 && deaf.Send(flood); ++i) {
    }
    // Meanwhile other clients are answered and the poll cycle goes on.
    const Ran get = Ctl({"get", "--fresh", "RB1"});
    EXPECT_EQ(get.out, "RB1=1\n") << get.err;
    EXPECT_TRUE(WaitFor([&] { return CommandCount() >= commandsBefore + 20; }, 10s))
        << "the card got " << CommandCount() - commandsBefore << " commands";
    // The stalled client's line, completed at last, is answered: with
    // places free, a half line waits as long as it takes.
    ASSERT_TRUE(stalled.Send("0\n"));
    EXPECT_EQ(stalled.Line(), "MORVIK 1 com=1");
    EXPECT_EQ(stalled.Line(), "OK RB0=0");

    // The number of clients is bounded; the one too many is told so. The
    // deaf client, given up on but not reading, holds no place; the halfway
    // one, past its while, gives its place to the last newcomer.
    while (std::chrono::steady_clock::now() < halfwaySince + 5500ms)
        std::this_thread::sleep_for(100ms);
    std::vector<std::unique_ptr<RawClient>> many;
    std::string refused;
    for (int i = 0; i < 20 && refused.empty(); ++i) {
        many.push_back(std::make_unique<RawClient>(Sockets().at(0)));
        const std::string first = many.back()->Line();
        if (first.rfind("ERR", 0) == 0)
            refused = first;
    }
    EXPECT_EQ(refused.rfind("ERR 8 ", 0), 0u) << refused;
    // 16 places: bad and stalled hold two.
    EXPECT_EQ(many.size() - 1, 14u);
    many.clear();
    EXPECT_EQ(halfway.Line().rfind("MORVIK 1 ", 0), 0u);
    EXPECT_EQ(halfway.Line().rfind("ERR 12 ", 0), 0u);
    EXPECT_EQ(halfway.Line(1s), "");
    // The deaf client, reading at last, learns why it was cut off.
    std::string last, line;
    while (!(line = deaf.Line(5s)).empty())
        last = line;
    EXPECT_EQ(last.rfind("ERR 7 ", 0), 0u) << last;
    // No long pause of the poll cycle while all that went on (a command per
    // 50 ms tick; the bound is generous for a busy machine).
    std::int64_t previous = -1, longest = 0;
    for (const TraceEvent& e : card_->Commands()) {
        if (previous >= 0 && e.ms >= startedMs)
            longest = std::max<std::int64_t>(longest, e.ms - previous);
        previous = e.ms;
    }
    EXPECT_LT(longest, 1000) << "the card waited " << longest << " ms for a command";
    std::cout << "longest pause between two commands " << longest << " ms; bad clients phase took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
              << " ms\n";
}

TEST_F(Control, AnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "running a client as another user needs root (setpriv)";
    StartLinked();
    const std::vector<std::string> asNobody{"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                                            "--clear-groups", "--"};
    // Where the machine's own folders are closed to other users (a root
    // made for a build), the other user cannot start the client at all;
    // that proves nothing of the endpoint.
    for (const std::vector<std::string>& probe : {std::vector<std::string>{MORVIK_CTL, "--help"},
                                                   std::vector<std::string>{"/usr/bin/python3", "-c", "pass"}}) {
        std::vector<std::string> argv = asNobody;
        argv.insert(argv.end(), probe.begin(), probe.end());
        std::string out;
        if (testsupport::RunTool(argv, 10s, &out) != 0)
            GTEST_SKIP() << "the user nobody cannot run " << probe[0] << " here: " << out;
    }
    // The folder is closed to others: no program is found at all.
    const Ran r = Ctl({"get", "RB0"}, asNobody);
    EXPECT_EQ(r.code, 3) << r.err;
    // Even through a folder and socket opened to everyone, the endpoint
    // itself turns the other user away.
    ASSERT_EQ(chmod(home_.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(runtime_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(Folder().c_str(), 0755), 0);
    const std::string socketPath = Sockets().at(0);
    ASSERT_EQ(chmod(socketPath.c_str(), 0777), 0);
    std::vector<std::string> argv = asNobody;
    argv.insert(argv.end(), {"/usr/bin/python3", "-c",
                             "import socket,sys\n"
                             "s=socket.socket(socket.AF_UNIX)\n"
                             "s.connect(sys.argv[1]); f=s.makefile('rwb')\n"
                             "first=f.readline().decode().strip()\n"
                             "try:\n f.write(b'SET RD0=1\\n'); f.flush()\n"
                             "except OSError: pass\n"
                             "print(first)\n",
                             socketPath});
    std::string out;
    EXPECT_EQ(testsupport::RunTool(argv, 10s, &out), 0);
    EXPECT_EQ(out.rfind("ERR 10 ", 0), 0u) << out;
    EXPECT_EQ(CardState().substr(2, 1), "\xFF") << "RD0 was made an output";
    EXPECT_EQ(Ctl({"get", "RB1"}).out, "RB1=1\n");
}

TEST_F(Control, MonEndsOnSignalsAndWhenTheLinkEnds)
{
    StartLinked();
    const struct {
        int signal;  // 0: the card is pulled
        int code;
    } table[]{{SIGINT, 130}, {SIGTERM, 143}, {0, 3}};
    for (const auto& c : table) {
        testsupport::ChildProcess::Options o;
        o.captureStdout = true;
        o.logFile = dir_ + "/mon.err";
        testsupport::ChildProcess mon({MORVIK_CTL, "mon", "RB0"}, o);
        // Connected: a socket of its own (not one inherited from this
        // process), and the two signals caught.
        ASSERT_TRUE(WaitFor([&] { return Caught(mon.Pid()) && OwnSocket(mon.Pid()); }, 10s, 20ms));
        if (c.signal != 0)
            kill(mon.Pid(), c.signal);
        else
            kill(card_->Process().Pid(), SIGUSR2);
        ASSERT_TRUE(mon.WaitExit(15s));
        EXPECT_EQ(mon.ExitCode(), c.code) << ReadFile(dir_ + "/mon.err");
    }
    EXPECT_NE(ReadFile(dir_ + "/mon.err").find("połączenie z kartą się skończyło"), std::string::npos)
        << ReadFile(dir_ + "/mon.err");
}

}  // namespace
}  // namespace e2e
