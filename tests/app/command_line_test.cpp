// morvik --help, --version and --ports: the table of this machine's COM
// numbers, read from a masked home where the test decides what each leads to.
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "serial/port_io.h"
#include "tests/support/masked_home.h"
#include "tests/support/pty.h"

namespace {

using testsupport::MaskedHome;
using testsupport::Pty;

std::string Printed(void (*print)(std::FILE*))
{
    std::FILE* f = std::tmpfile();
    print(f);
    std::rewind(f);
    std::string text;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

// The whole line of the table that begins with "COM<n> ", or "".
std::string Row(const std::string& table, unsigned com)
{
    const std::string start = "COM" + std::to_string(com) + " ";
    for (size_t at = 0; at < table.size();) {
        const size_t end = table.find('\n', at);
        const std::string line = table.substr(at, end - at);
        if (line.rfind(start, 0) == 0)
            return line;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return "";
}

TEST(PortsTable, ListsNumbersThatLeadToADeviceWithTheirState)
{
    MaskedHome home;
    Pty free, held;
    home.Point(3, free.SlavePath());
    home.Point(4, held.SlavePath());
    const std::string file = home.Path() + "/plain";
    std::fclose(std::fopen(file.c_str(), "w"));
    home.Point(6, file);
    portio::Handle other = portio::Open(4, portio::LineSettings{57600, 8, 0, 0, 0});
    ASSERT_NE(other, nullptr);

    const std::string table = Printed(PrintPorts);
    portio::Close(other);
    SCOPED_TRACE(table);

    EXPECT_NE(Row(table, 3).find(free.SlavePath()), std::string::npos);
    EXPECT_NE(Row(table, 3).find("wolny"), std::string::npos);
    EXPECT_NE(Row(table, 4).find(held.SlavePath()), std::string::npos);
    EXPECT_NE(Row(table, 4).find("zajęty przez inny program"), std::string::npos);
    EXPECT_NE(Row(table, 6).find("to nie jest port szeregowy"), std::string::npos);
    // The masked numbers lead nowhere: counted, not listed.
    EXPECT_EQ(Row(table, 1), "");
    EXPECT_EQ(Row(table, 5), "");
    EXPECT_NE(table.find("bez urządzenia: 251"), std::string::npos);
    // The free port is free still: the table took nothing for good.
    EXPECT_EQ(portio::Probe(3).state, portio::PortState::Free);
}

struct Outcome {
    int status;
    std::string output;
};

// The real program, with no X display and the masked home.
Outcome RunProgram(const MaskedHome& home, const std::string& args)
{
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY HOME='" + home.Path() +
                                "' '" MORVIK_PROGRAM "' " + args + " 2>&1";
    Outcome run{-1, ""};
    std::FILE* p = popen(command.c_str(), "r");
    if (!p)
        return run;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        run.output.append(buf, n);
    const int status = pclose(p);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(CommandLine, OptionsAnswerWithoutADisplay)
{
    MaskedHome home;
    struct Case {
        const char* args;
        int status;
        const char* shows;
    } cases[] = {
        {"--version", 0, "morvik 1.4\n"},
        {"--help", 0, "--ports"},
        {"-h", 0, "Użycie: morvik"},
        {"--ports", 0, "bez urządzenia: 254"},
        {"--no-such-option", 2, "nieznana opcja: --no-such-option"},
        {"--ports extra", 2, "za dużo argumentów"},
        {"--reconnect --ports", 2, "za dużo argumentów"},
        {"--connect --bogus", 2, "nieznana opcja: --bogus"},
    };
    for (const Case& c : cases) {
        const Outcome run = RunProgram(home, c.args);
        EXPECT_EQ(run.status, c.status) << c.args << ": " << run.output;
        EXPECT_NE(run.output.find(c.shows), std::string::npos) << c.args << ": " << run.output;
    }
}

// --connect and --reconnect shape the window's start and answer nothing.
TEST(CommandLine, WindowOptionsSayHowTheWindowStarts)
{
    struct Case {
        std::vector<const char*> args;
        bool connect, reconnect;
    } cases[] = {
        {{"morvik"}, false, false},
        {{"morvik", "--connect"}, true, false},
        {{"morvik", "--reconnect"}, false, true},
        {{"morvik", "--reconnect", "--connect"}, true, true},
    };
    for (const Case& c : cases) {
        StartOptions start;
        start.connect = start.reconnect = !c.connect;  // overwritten
        EXPECT_EQ(RunCommandLine(static_cast<int>(c.args.size()), c.args.data(), stdout, stderr, &start), -1);
        EXPECT_EQ(start.connect, c.connect) << c.args.size();
        EXPECT_EQ(start.reconnect, c.reconnect) << c.args.size();
    }
}

}  // namespace
