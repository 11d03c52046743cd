// The program on a desktop like GNOME's: a session bus, the accessibility
// bridge on, which the other tests switch off to stay independent of the
// machine, and a client listening to every event, as a shell or screen
// reader does. Every label, colour and text change then also travels to the
// accessibility registry and on to that client; the program must still find
// the card, poll it and end cleanly.
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/live_session.h"
#include "tests/support/masked_home.h"

namespace e2e {
namespace {

bool MapsLibrary(pid_t pid, const std::string& name)
{
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos)
            return true;
    return false;
}

TEST(DesktopTest, WorksWithTheAccessibilityBridgeOn)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display (DISPLAY)";
    testsupport::MaskedHome home;
    const std::string dir = home.Path() + "/run";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);

    // A private session bus; it starts the accessibility bus and registry
    // (at-spi2-core) when the program's bridge asks for them.
    const std::string address = "unix:path=" + dir + "/session-bus";
    testsupport::ChildProcess::Options busOptions;
    busOptions.captureStdout = true;
    busOptions.env = {"HOME=" + home.Path()};
    testsupport::ChildProcess bus({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                   "--address=" + address, "--print-address=1"},
                                  busOptions);
    ASSERT_TRUE(bus.WaitForLine("unix:", 20s)) << "the session bus did not start";

    // The listener; asking the registry starts the accessibility bus.
    testsupport::ChildProcess::Options listenerOptions;
    listenerOptions.captureStdout = true;
    listenerOptions.env = {"HOME=" + home.Path(), "DBUS_SESSION_BUS_ADDRESS=" + address};
    listenerOptions.logFile = dir + "/listener.log";
    testsupport::ChildProcess listener({"/usr/bin/python3", MORVIK_A11Y_LISTENER, "--print"}, listenerOptions);
    ASSERT_TRUE(listener.WaitForLine("listening", 30s)) << "the accessibility listener did not start";

    VirtualCard card(dir, 3, {"--steady"});
    auto program = std::make_unique<LiveProgram>(
        dir, std::vector<std::string>{"NO_AT_BRIDGE", "GTK_A11Y", "DBUS_SESSION_BUS_ADDRESS=" + address});
    EXPECT_TRUE(MapsLibrary(program->Pid(), "libatk-bridge")) << "the accessibility bridge is not loaded";

    program->ConnectByButton();
    ASSERT_TRUE(program->WaitStatus(Status::Linked, 40s)) << StatusName(program->ReadStatus());
    // The status text reached the listener through the registry.
    std::string line;
    bool heard = false;
    while (!heard && listener.WaitForLine("object:text-changed:insert", 20s, &line))
        heard = line.find("KARTA DOŁĄCZONA") != std::string::npos;
    EXPECT_TRUE(heard) << "the listener never heard the status text change";
    // Well into the poll cycle: probes, set-up writes and two full cycles.
    EXPECT_TRUE(WaitFor([&] { return card.Commands().size() >= 3 + 6 + 2 * 23; }, 30s))
        << card.Tail();
    program->SelectMode(1);
    EXPECT_TRUE(WaitFor([&] { return card.Commands().size() >= 3 + 6 + 3 * 23; }, 30s))
        << card.Tail();

    program->ExitByMenu();
    ASSERT_TRUE(program->Process().WaitExit(10s)) << "still running 10 s after \"Koniec\"";
    std::ifstream log(program->LogPath());
    EXPECT_EQ(program->Process().ExitCode(), 0) << "program output:\n" << log.rdbuf();
}

}  // namespace
}  // namespace e2e
