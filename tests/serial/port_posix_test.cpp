// What only POSIX shows: the termios settings, exclusive access against other
// processes, a device that vanishes, waits that must not spin, and the
// mapping of COM numbers to devices.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "app/link_state.h"
#include "serial/comm.h"
#include "tests/support/deadline.h"
#include "tests/serial/peer_posix.h"

namespace serialtest {
namespace {

using Clock = std::chrono::steady_clock;

using testsupport::MsSince;

// CPU time of this process so far, in milliseconds.
long long CpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

constexpr portio::LineSettings kCardLine{57600, 8, 0, 0, 0};

class PosixPortTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (g_comHandle)
            comm.Close();
    }
    bool Open(unsigned com) { return comm.Open(static_cast<uint8_t>(com), 57600, 8, 0, 0, 0); }

    CComm comm;
};

TEST_F(PosixPortTest, OpenMakesTheLineRawAt57600WithoutFlowControl)
{
    PtyPeer peer(FreshComNumber());
    const int tty = peer.Pty().Slave();
    // Start from a cooked line with every kind of processing on.
    termios cooked{};
    ASSERT_EQ(tcgetattr(tty, &cooked), 0);
    cfsetispeed(&cooked, B9600);
    cfsetospeed(&cooked, B9600);
    cooked.c_cflag |= CSTOPB | PARODD | CRTSCTS;
    cooked.c_iflag |= ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP | INPCK;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ECHONL | ISIG | IEXTEN;
    cooked.c_cc[VMIN] = 1;
    cooked.c_cc[VTIME] = 5;
    ASSERT_EQ(tcsetattr(tty, TCSANOW, &cooked), 0);

    ASSERT_TRUE(Open(peer.ComNumber()));
    termios t{};
    ASSERT_EQ(tcgetattr(tty, &t), 0);
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B57600));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B57600));
    // A pseudo-terminal forces eight bits without parity whatever is asked;
    // the rest of the frame and all processing are as set.
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD), 0u) << "parity";
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u) << "one stop bit";
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << "hardware flow control";
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u) << "software flow control";
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | INPCK), 0u) << "input processing";
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << "output processing";
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u) << "line discipline";
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);

    // Bytes pass unchanged both ways, line ends and control characters too.
    const std::string bytes("\r\n\x03\x11\x13\x1b\x7f\xff\0", 9);
    ASSERT_TRUE(comm.Write(bytes.data(), static_cast<uint16_t>(bytes.size())));
    EXPECT_EQ(peer.Receive(bytes.size(), 5000), bytes);
    peer.Send(bytes);
    char buf[16];
    EXPECT_EQ(comm.ReadTimed(buf, static_cast<uint16_t>(bytes.size()), 5000), bytes.size());
    EXPECT_EQ(std::string(buf, bytes.size()), bytes);
}

TEST_F(PosixPortTest, OtherFramesAndRefusedSettings)
{
    PtyPeer peer(FreshComNumber());
    struct Case {
        const char* name;
        portio::LineSettings settings;
        bool opens;
        speed_t speed;
        tcflag_t cflagSet;
        tcflag_t iflagSet;
    };
    const Case cases[] = {
        {"9600 two stop bits", {9600, 8, 0, 2, 0}, true, B9600, CSTOPB, 0},
        {"odd parity", {57600, 8, 1, 0, 0}, true, B57600, PARODD, INPCK},
        {"hardware handshake", {115200, 8, 0, 0, 1}, true, B115200, CRTSCTS, 0},
        {"XON/XOFF", {57600, 8, 0, 0, 2}, true, B57600, 0, IXON | IXOFF},
        {"no such speed", {12345, 8, 0, 0, 0}, false, 0, 0, 0},
        {"nine data bits", {57600, 9, 0, 0, 0}, false, 0, 0, 0},
        {"no such parity", {57600, 8, 9, 0, 0}, false, 0, 0, 0},
        {"no such stop bits", {57600, 8, 0, 3, 0}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portio::Handle h = portio::Open(peer.ComNumber(), c.settings);
        EXPECT_EQ(h != nullptr, c.opens);
        if (h) {
            termios t{};
            ASSERT_EQ(tcgetattr(peer.Pty().Slave(), &t), 0);
            EXPECT_EQ(cfgetospeed(&t), c.speed);
            EXPECT_EQ(t.c_cflag & c.cflagSet, c.cflagSet);
            EXPECT_EQ(t.c_iflag & c.iflagSet, c.iflagSet);
            EXPECT_TRUE(portio::Close(h));
        }
        // Whatever happened, the port is free again.
        h = portio::Open(peer.ComNumber(), kCardLine);
        EXPECT_NE(h, nullptr) << "the port stayed claimed";
        portio::Close(h);
    }
}

TEST_F(PosixPortTest, RefusesWhatIsNoTerminal)
{
    const std::string file = Home().Path() + "/plain-file";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a port", f);
    std::fclose(f);
    const unsigned com = FreshComNumber();
    for (const std::string& target : {file, Home().Path(), std::string("/dev/null")}) {
        SCOPED_TRACE(target);
        Home().Point(com, target);
        EXPECT_FALSE(Open(com));
        EXPECT_EQ(g_comHandle, nullptr);
    }
    Home().Mask(com);
}

// How another program holds the line.
enum class Holder { Flock, Exclusive, Program };

void PrintTo(Holder h, std::ostream* os)
{
    *os << (h == Holder::Flock ? "flock" : h == Holder::Exclusive ? "exclusive mode" : "same program");
}

class HeldPortTest : public PosixPortTest, public ::testing::WithParamInterface<Holder> {};

TEST_P(HeldPortTest, PortHeldByAnotherProcessIsLeftAlone)
{
    PtyPeer peer(FreshComNumber());
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const Holder holder = GetParam();
    const std::string path = peer.Pty().SlavePath();

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool ok = false;
        int fd = -1;
        portio::Handle h = nullptr;
        switch (holder) {
        case Holder::Flock:  // another copy of a program that locks the port
            fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
            break;
        case Holder::Exclusive:  // a terminal program using exclusive mode
            fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            ok = fd >= 0 && ioctl(fd, TIOCEXCL) == 0;
            break;
        case Holder::Program:  // this program, started twice
            h = portio::Open(peer.ComNumber(), kCardLine);
            ok = h != nullptr;
            break;
        }
        const char r = ok ? 'y' : 'n';
        (void)!write(ready[1], &r, 1);
        char b;
        (void)!read(release[0], &b, 1);
        if (fd >= 0)
            ioctl(fd, TIOCNXCL);
        if (h)
            portio::Close(h);
        _exit(0);
    }
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    ASSERT_EQ(r, 'y') << "the other process could not take the port";

    // Make the line recognisable, so that any change by the probe shows.
    termios before{};
    ASSERT_EQ(tcgetattr(peer.Pty().Slave(), &before), 0);
    cfsetospeed(&before, B2400);
    cfsetispeed(&before, B2400);
    before.c_lflag |= ICANON;
    ASSERT_EQ(tcsetattr(peer.Pty().Slave(), TCSANOW, &before), 0);

    EXPECT_FALSE(Open(peer.ComNumber())) << "opened a port held by another process";
    termios after{};
    ASSERT_EQ(tcgetattr(peer.Pty().Slave(), &after), 0);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B2400)) << "the probe changed the line";
    EXPECT_NE(after.c_lflag & ICANON, 0u) << "the probe changed the line";

    (void)!write(release[1], "x", 1);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
    EXPECT_TRUE(Open(peer.ComNumber())) << "the port stayed refused after its release";
}

INSTANTIATE_TEST_SUITE_P(Holders, HeldPortTest,
                         ::testing::Values(Holder::Flock, Holder::Exclusive, Holder::Program),
                         [](const auto& info) {
                             switch (info.param) {
                             case Holder::Flock: return std::string("Flock");
                             case Holder::Exclusive: return std::string("ExclusiveMode");
                             default: return std::string("SameProgram");
                             }
                         });

TEST_F(PosixPortTest, VanishedDeviceReadsAsNothingAndIsGone)
{
    PtyPeer peer(FreshComNumber());
    ASSERT_TRUE(Open(peer.ComNumber()));
    EXPECT_FALSE(comm.IsGone()) << "a silent device is not gone";
    peer.Send("late");  // sent, never read: lost with the device
    peer.Pty().CloseMaster();

    EXPECT_TRUE(comm.IsGone());
    char buf[16];
    EXPECT_EQ(comm.ReadAvailable(buf, sizeof buf), 0u);
    int count = -1;
    EXPECT_EQ(comm.ReadByte(count), 0);
    EXPECT_EQ(count, 0);
    const auto start = Clock::now();
    EXPECT_FALSE(comm.Write("\x1bRHB", 4));
    EXPECT_FALSE(comm.WriteLine("x", true, false));
    EXPECT_LT(MsSince(start), 4000) << "a write to a gone device waited";
    EXPECT_EQ(comm.ReadTimed(buf, sizeof buf, 300), 0u);
    EXPECT_TRUE(comm.Close());

    EXPECT_FALSE(Open(peer.ComNumber())) << "a vanished device opened again";
}

// A device that says nothing and one that is gone must both leave the CPU
// alone while the program waits on them.
TEST_F(PosixPortTest, WaitsOnSilentOrGoneDevicesDoNotSpin)
{
    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "gone" : "silent");
        PtyPeer peer(FreshComNumber());
        ASSERT_TRUE(Open(peer.ComNumber()));
        if (gone)
            peer.Pty().CloseMaster();

        const long long cpu = CpuMs();
        const auto start = Clock::now();
        char buf[20];
        EXPECT_EQ(comm.ReadTimed(buf, sizeof buf, 600), 0u);
        EXPECT_FALSE(comm.SendAndExpect("PING", "OK", 600));
        for (int i = 0; i < 6; ++i)
            comm.WaitInput(100);
        const long long took = MsSince(start);
        const long long used = CpuMs() - cpu;

        EXPECT_GE(took, 1800 - 3) << "a wait returned before its time";
        EXPECT_LT(used, took / 3) << "the waits kept a core busy";
        EXPECT_EQ(comm.IsGone(), gone);
        comm.Close();
    }
}

TEST_F(PosixPortTest, WaitInputEndsOnInputOrWakeUp)
{
    PtyPeer peer(FreshComNumber());
    ASSERT_TRUE(Open(peer.ComNumber()));
    portio::Waker waker;

    // Input arriving ends the wait.
    std::thread device([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        peer.Send("A");
    });
    auto start = Clock::now();
    comm.WaitInput(20000, &waker);
    EXPECT_LT(MsSince(start), 10000);
    device.join();
    char buf[4];
    EXPECT_EQ(comm.ReadAvailable(buf, sizeof buf), 1u);

    // A wake-up from another thread ends it.
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        waker.Wake();
    });
    start = Clock::now();
    comm.WaitInput(20000, &waker);
    EXPECT_LT(MsSince(start), 10000);
    other.join();

    // A wake-up given before the wait ends it at once, and only that wait.
    waker.Wake();
    waker.Wake();
    start = Clock::now();
    comm.WaitInput(20000, &waker);
    EXPECT_LT(MsSince(start), 10000);
    start = Clock::now();
    comm.WaitInput(300, &waker);
    EXPECT_GE(MsSince(start), 300 - 1) << "the wake-up was not consumed";

    // The device going away during the wait ends it, and it is then gone.
    std::thread unplug([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        peer.Pty().CloseMaster();
    });
    start = Clock::now();
    comm.WaitInput(20000, &waker);
    EXPECT_LT(MsSince(start), 10000);
    unplug.join();

    // The same on a device that has gone, and with no port open at all.
    EXPECT_TRUE(comm.IsGone());
    waker.Wake();
    start = Clock::now();
    comm.WaitInput(20000, &waker);
    EXPECT_LT(MsSince(start), 10000);
    comm.Close();
    start = Clock::now();
    comm.WaitInput(300);
    EXPECT_GE(MsSince(start), 300 - 1);
    waker.Wake();
    start = Clock::now();
    comm.WaitInput(20000, &waker);
    EXPECT_LT(MsSince(start), 10000);
}

TEST_F(PosixPortTest, LongWriteDeliversEveryByteInOrder)
{
    PtyPeer peer(FreshComNumber());
    ASSERT_TRUE(Open(peer.ComNumber()));
    // Far more than the line's buffer holds, so the write must wait for room.
    std::string data(60000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    std::string received;
    std::thread device([&] { received = peer.Receive(data.size(), 30000); });
    EXPECT_TRUE(comm.Write(data.data(), static_cast<uint16_t>(data.size())));
    device.join();
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data) << "bytes lost or reordered";
}

TEST_F(PosixPortTest, WriteToADeviceThatTakesNothingGivesUp)
{
    PtyPeer peer(FreshComNumber());
    ASSERT_TRUE(Open(peer.ComNumber()));
    // The peer never reads: once the line's buffer is full nothing moves.
    const std::string block(60000, 'x');
    const auto start = Clock::now();
    EXPECT_FALSE(comm.Write(block.data(), static_cast<uint16_t>(block.size())));
    EXPECT_LT(MsSince(start), 60000);
    EXPECT_FALSE(comm.IsGone()) << "a stuck device is not a vanished one";
}

TEST(DevicePathTest, ComNumbersResolveHomeEntriesFirstThenDefaults)
{
    testsupport::MaskedHome& home = Home();
    testsupport::Pty pty;
    home.Point(5, pty.SlavePath());
    // Removed entries let a number fall back to its default device. Nothing
    // here is opened: the names are only compared.
    for (unsigned com : {1u, 32u, 33u, 64u, 65u, 96u, 97u, 254u})
        home.RemoveEntry(com);

    struct Case {
        unsigned com;
        std::string path;
    };
    const Case cases[] = {
        {0, ""},
        {5, home.EntryPath(5)},      // pinned to a device
        {2, home.EntryPath(2)},      // masked: a link to nothing still decides
        {1, "/dev/ttyS0"},
        {32, "/dev/ttyS31"},
        {33, "/dev/ttyUSB0"},
        {64, "/dev/ttyUSB31"},
        {65, "/dev/ttyACM0"},
        {96, "/dev/ttyACM31"},
        {97, ""},
        {254, ""},
        {255, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(portio::DevicePath(c.com), c.path) << "COM" << c.com;

    for (unsigned com : {1u, 32u, 33u, 64u, 65u, 96u, 97u, 254u})
        home.Mask(com);
    home.Mask(5);
}

}  // namespace
}  // namespace serialtest

namespace serialtest {
namespace {

// What a COM number leads to, as Probe and a failed Open tell it.
TEST(PortReportTest, ProbeAndOpenTellFreeHeldNotSerialAndMissing)
{
    PtyPeer peer(FreshComNumber());
    const unsigned com = peer.ComNumber();
    const std::string device = peer.Pty().SlavePath();

    // Free: and the probe leaves the line as it was.
    termios before{};
    ASSERT_EQ(tcgetattr(peer.Pty().Slave(), &before), 0);
    cfsetospeed(&before, B2400);
    ASSERT_EQ(tcsetattr(peer.Pty().Slave(), TCSANOW, &before), 0);
    portio::PortReport r = portio::Probe(com);
    EXPECT_EQ(r.state, portio::PortState::Free) << r.reason;
    EXPECT_EQ(r.device, device);
    EXPECT_TRUE(r.reason.empty());
    termios after{};
    ASSERT_EQ(tcgetattr(peer.Pty().Slave(), &after), 0);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B2400)) << "the probe changed the line";

    // Held by this program: both the probe and a second open say so.
    portio::Handle h = portio::Open(com, kCardLine);
    ASSERT_NE(h, nullptr);
    r = portio::Probe(com);
    EXPECT_EQ(r.state, portio::PortState::Held);
    EXPECT_NE(r.reason.find("zajęty przez inny program"), std::string::npos) << r.reason;
    portio::PortReport second;
    EXPECT_EQ(portio::Open(com, kCardLine, &second), nullptr);
    EXPECT_EQ(second.state, portio::PortState::Held);
    EXPECT_EQ(second.device, device);
    portio::Close(h);
    EXPECT_EQ(portio::Probe(com).state, portio::PortState::Free) << "still held after its close";

    // Not a terminal, and nothing at all.
    const std::string file = Home().Path() + "/report-file";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    Home().Point(com, file);
    r = portio::Probe(com);
    EXPECT_EQ(r.state, portio::PortState::NotSerial);
    EXPECT_EQ(r.reason, "to nie jest port szeregowy");
    Home().Mask(com);
    r = portio::Probe(com);
    EXPECT_EQ(r.state, portio::PortState::Missing);
    portio::PortReport missing;
    EXPECT_EQ(portio::Open(com, kCardLine, &missing), nullptr);
    EXPECT_EQ(missing.state, portio::PortState::Missing);
    EXPECT_EQ(portio::Probe(255).state, portio::PortState::Missing) << "numbers above 96 name nothing";
}

// The commonest trouble on Linux: a device of the group dialout and a user
// who is not in it. Run for real: as root, a forked child drops to nobody
// (root passes every file mode) and reaches the device through a home folder
// it may read; otherwise the test's own user meets a device it may not read.
TEST(PortReportTest, NoPermissionNamesTheDeviceGroupAndTheUsersGroups)
{
    PtyPeer peer(FreshComNumber());
    const unsigned com = peer.ComNumber();
    std::string device = peer.Pty().SlavePath();
    const bool root = geteuid() == 0;
    const group* dialout = getgrnam("dialout");
    const gid_t deviceGid = dialout ? dialout->gr_gid : getegid();
    std::string openHome;
    if (root) {
        // A home that nobody can read, leading COM<com> to a node of the
        // pseudo-terminal in the same folder (the /dev of a CI root need not
        // be open to nobody), of group dialout.
        char dir[] = "/tmp/morvik-perm-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        openHome = dir;
        ASSERT_EQ(chmod(dir, 0755), 0);
        ASSERT_EQ(mkdir((openHome + "/.morvik").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((openHome + "/.morvik/ports").c_str(), 0755), 0);
        struct stat slave {};
        ASSERT_EQ(stat(device.c_str(), &slave), 0);
        device = openHome + "/tty";
        ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0660, slave.st_rdev), 0) << std::strerror(errno);
        ASSERT_EQ(chown(device.c_str(), 0, deviceGid), 0);
        ASSERT_EQ(chmod(device.c_str(), 0660), 0);
        ASSERT_EQ(symlink(device.c_str(), (openHome + "/.morvik/ports/com" + std::to_string(com)).c_str()), 0);
    } else {
        ASSERT_EQ(chmod(device.c_str(), 0), 0);
    }
    const std::string closedHome = Home().Path();

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        std::string text;
        if (root) {
            const passwd* nobody = getpwnam("nobody");
            if (!nobody || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
                setuid(nobody->pw_uid) != 0)
                _exit(3);
            // The test's own home, which nobody may not enter: the number
            // must not fall back to the machine's device.
            setenv("HOME", closedHome.c_str(), 1);
            text = "closed:" + portio::DevicePath(com) + "\n";
            setenv("HOME", openHome.c_str(), 1);
            // Where nobody cannot reach the folder at all (a CI root whose
            // top folder is private), only the verdict can be checked.
            text += access(openHome.c_str(), X_OK) == 0 ? "reach:1\n" : "reach:0\n";
        }
        // Nothing but the test's device is ever opened here.
        if (portio::DevicePath(com).find("/.morvik/ports/com") == std::string::npos)
            _exit(4);
        const portio::PortReport r = portio::Probe(com);
        text += std::to_string(static_cast<int>(r.state)) + "|" + r.device + "|" + r.reason;
        (void)!write(out[1], text.data(), text.size());
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!root)
        chmod(device.c_str(), 0620);
    if (!openHome.empty()) {
        unlink(device.c_str());
        unlink((openHome + "/.morvik/ports/com" + std::to_string(com)).c_str());
        rmdir((openHome + "/.morvik/ports").c_str());
        rmdir((openHome + "/.morvik").c_str());
        rmdir(openHome.c_str());
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    SCOPED_TRACE(text);
    const std::string expectStart = std::to_string(static_cast<int>(portio::PortState::NotPermitted)) + "|";
    const group* g = getgrgid(deviceGid);
    ASSERT_NE(g, nullptr);
    const std::string groupName = g->gr_name;
    if (root) {
        EXPECT_EQ(text.rfind("closed:" + closedHome + "/.morvik/ports/com" + std::to_string(com) + "\n", 0), 0u);
        text = text.substr(text.find('\n') + 1);
        const bool reachable = text.rfind("reach:1\n", 0) == 0;
        text = text.substr(text.find('\n') + 1);
        if (!reachable) {
            EXPECT_EQ(text.substr(0, expectStart.size()), expectStart);
            EXPECT_NE(text.find("brak uprawnień"), std::string::npos);
            GTEST_SKIP() << "nobody cannot enter " << openHome << " here: group details not checked";
        }
    }
    EXPECT_EQ(text.substr(0, expectStart.size()), expectStart);
    EXPECT_NE(text.find("|" + device + "|"), std::string::npos);
    EXPECT_NE(text.find("brak uprawnień"), std::string::npos);
    if (root) {
        // nobody is not in dialout: the text names the group, the user, his
        // groups and the remedy.
        EXPECT_NE(text.find("należy do grupy " + groupName), std::string::npos);
        EXPECT_NE(text.find("której nie ma w bieżącej sesji użytkownika nobody"), std::string::npos);
        EXPECT_NE(text.find("jego grupy: nogroup"), std::string::npos);
        EXPECT_NE(text.find("sudo usermod -aG " + groupName + " nobody"), std::string::npos);
        EXPECT_NE(text.find("crw-rw----"), std::string::npos);
    } else {
        // The user's own group, which the mode shuts out.
        EXPECT_NE(text.find("jest w grupie " + groupName), std::string::npos);
        EXPECT_NE(text.find("c---------"), std::string::npos);
    }
}

}  // namespace
}  // namespace serialtest
