// morvik --help, --version and --ports: the table of this machine's COM
// numbers, read from a masked home where the test decides what each leads to.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// What was written to a temporary file; closes it.
std::string Contents(std::FILE* f)
{
    std::rewind(f);
    std::string text;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    std::fclose(f);
    return text;
}

std::string Printed(void (*print)(std::FILE*))
{
    std::FILE* f = std::tmpfile();
    print(f);
    return Contents(f);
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
    // The system's reason comes in Polish, not in the C library's English.
    home.Point(8, home.Path());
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
    EXPECT_NE(Row(table, 8).find("nie można otworzyć portu: to jest folder, a nie urządzenie"),
              std::string::npos);
    // The masked numbers lead nowhere: counted, not listed.
    EXPECT_EQ(Row(table, 1), "");
    EXPECT_EQ(Row(table, 5), "");
    EXPECT_NE(table.find("Pozostałe numery COM1–COM254 (250 z 254) nie prowadzą"), std::string::npos);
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
        {"--ports", 0, "Żaden z numerów COM1–COM254 nie prowadzi do urządzenia. Podłącz"},
        {"--no-such-option", 2, "morvik: nieznana opcja: --no-such-option\nWięcej informacji: morvik --help\n"},
        {"COM3", 2, "morvik: COM3: program nie przyjmuje numeru portu"},
        {"--ports extra", 2, "morvik: opcji --ports nie łączy się z innymi\nWięcej"},
        {"--serve --self-test", 2, "morvik: opcja --self-test łączy się tylko z --report"},
    };
    for (const Case& c : cases) {
        const Outcome run = RunProgram(home, c.args);
        EXPECT_EQ(run.status, c.status) << c.args << ": " << run.output;
        EXPECT_NE(run.output.find(c.shows), std::string::npos) << c.args << ": " << run.output;
    }
}

// `morvik --ports` run by an ordinary user on a port that user may not open:
// joining the device's group is advised only where that group may read and
// write the device and does not rule the machine; otherwise the device's own
// permissions must change.
TEST(PortsTable, AdvisesAGroupOnlyWhereJoiningItHelps)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a device away and run as another user";
    const passwd* nobody = getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const uid_t user = nobody->pw_uid;
    const gid_t userGroup = nobody->pw_gid;
    const group* dialout = getgrnam("dialout");

    MaskedHome home;
    // The user must reach the entries that name the ports.
    for (const std::string& dir : {home.Path(), home.Path() + "/.morvik", home.PortsDir()})
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0) << dir;
    Pty device;
    home.Point(3, device.SlavePath());

    struct Case {
        mode_t mode;
        gid_t group;
        bool adviseJoin;
        const char* name;
    } cases[] = {
        {0600, 0, false, "crw------- root:root"},
        {0660, 0, false, "crw-rw---- root:root"},
        {0660, dialout ? dialout->gr_gid : 0, dialout != nullptr, "crw-rw---- root:dialout"},
        {0600, dialout ? dialout->gr_gid : 0, false, "crw------- root:dialout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chown(device.SlavePath().c_str(), 0, c.group), 0);
        ASSERT_EQ(chmod(device.SlavePath().c_str(), c.mode), 0);

        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            if (setgroups(0, nullptr) != 0 || setgid(userGroup) != 0 || setuid(user) != 0)
                _exit(3);
            // Where the user cannot reach the entry or the device at all (a
            // private temporary folder), no group is to blame: nothing to check.
            if (access(home.PortsDir().c_str(), X_OK) != 0 || access("/dev/pts", X_OK) != 0)
                _exit(5);
            setenv("HOME", home.Path().c_str(), 1);
            execl(MORVIK_PROGRAM, MORVIK_PROGRAM, "--ports", static_cast<char*>(nullptr));
            _exit(4);
        }
        close(out[1]);
        std::string table;
        char buf[512];
        ssize_t n;
        while ((n = read(out[0], buf, sizeof buf)) > 0)
            table.append(buf, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 5)
            GTEST_SKIP() << "nobody cannot reach " << home.PortsDir() << " or /dev/pts here";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << table;

        const std::string row = Row(table, 3);
        EXPECT_NE(row.find("brak uprawnień"), std::string::npos) << table;
        EXPECT_EQ(row.find("usermod -aG root"), std::string::npos) << row;
        if (c.adviseJoin) {
            EXPECT_NE(row.find("sudo usermod -aG dialout nobody"), std::string::npos) << row;
        } else {
            EXPECT_EQ(row.find("usermod"), std::string::npos) << row;
            EXPECT_NE(row.find("należy do użytkownika root"), std::string::npos) << row;
            EXPECT_NE(row.find("udev"), std::string::npos) << row;
        }
    }
}

}  // namespace

namespace {

// The window's options are told to the window (-1 here) and combine, apart
// from the self-test, which takes only its report; a malformed set is a
// usage error.
TEST(CommandLine, WindowOptionsSayHowTheWindowStarts)
{
    struct Case {
        std::vector<const char*> args;
        int status;
        const char* want;  // connect|reconnect|record|spreadsheet|selfTest|report
    };
    const Case cases[] = {
        {{"morvik"}, -1, "0|0||0|0|"},
        {{"morvik", "--connect"}, -1, "1|0||0|0|"},
        {{"morvik", "--reconnect", "--connect"}, -1, "1|1||0|0|"},
        {{"morvik", "--connect", "--record", "a.csv"}, -1, "1|0|a.csv|0|0|"},
        {{"morvik", "--csv", "excel", "--record", "a.csv"}, -1, "0|0|a.csv|1|0|"},
        {{"morvik", "--self-test"}, -1, "0|0||0|1|"},
        {{"morvik", "--report", "r.txt", "--self-test"}, -1, "0|0||0|1|r.txt"},
        {{"morvik", "--self-test", "--report"}, 2, "opcja --report wymaga wartości"},
        {{"morvik", "--report", "r.txt"}, 2, "--report działa tylko razem z --self-test"},
        {{"morvik", "--self-test", "--connect"}, 2, "--self-test łączy się tylko z --report"},
        {{"morvik", "--self-test", "--ports"}, 2, "opcji --ports nie łączy się z innymi"},
        {{"morvik", "--connect", "--record"}, 2, "opcja --record wymaga wartości"},
        {{"morvik", "--record", "a.csv", "--csv", "tsv"}, 2, "nieznana odmiana CSV: tsv"},
        {{"morvik", "--connect", "--csv", "excel"}, 2, "--csv działa tylko razem z --record"},
        {{"morvik", "--connect", "--bogus"}, 2, "nieznana opcja: --bogus"},
        {{"morvik", "--connect", "COM3"}, 2, "COM3: program nie przyjmuje numeru portu"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const char* a : c.args)
            line += std::string(a) + " ";
        SCOPED_TRACE(line);
        std::FILE* err = std::tmpfile();
        StartOptions start;
        start.record = "unset";
        const int argc = static_cast<int>(c.args.size());
        EXPECT_EQ(RunCommandLine(argc, c.args.data(), stdout, err, &start), c.status);
        const std::string said = Contents(err);
        if (c.status < 0) {
            const std::string got = std::to_string(start.connect) + "|" + std::to_string(start.reconnect) +
                                    "|" + start.record + "|" + std::to_string(start.spreadsheet) + "|" +
                                    std::to_string(start.selfTest) + "|" + start.report;
            EXPECT_EQ(got, c.want);
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(said.rfind("morvik: ", 0), 0u) << said;
            EXPECT_NE(said.find(c.want), std::string::npos) << said;
            EXPECT_NE(said.find("Więcej informacji: morvik --help\n"), std::string::npos) << said;
        }
    }
}

// A batch's options are checked before the window opens: the serial number
// names files, so only safe ones pass; a limits file with an error is
// refused with its line and what is wrong there.
TEST(CommandLine, BatchRefusesUnsafeNumbersAndBadLimits)
{
    MaskedHome home;
    const std::string folder = home.Path() + "/seria";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const auto limitsFile = [&](const char* name, const char* text) {
        const std::string path = folder + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs(text, f);
        std::fclose(f);
        return path;
    };
    struct Case {
        std::string serial;
        std::string limits;  // a file's text, or none
        int status;
        const char* want;    // the message, or serial|folder|limits when it starts
    };
    const std::string longest(64, '7');
    const Case cases[] = {
        {"K-001_a.7", "", -1, "K-001_a.7"},
        {longest, "", -1, longest.c_str()},
        {"K1", "AC0 = 2.40..2.60\r\nac7=0,5..1\n", -1, "K1"},
        {longest + "7", "", 2, "numer karty jest za długi (65 znaków, najwyżej 64)"},
        {".K1", "", 2, "numer karty nie może zaczynać się kropką"},
        {"../K1", "", 2, "nie może zaczynać się kropką"},
        {"K/1", "", 2, "niedozwolony znak: znak „/”"},
        {"K\\1", "", 2, "niedozwolony znak: znak „\\”"},
        {"K 1", "", 2, "niedozwolony znak: spacja"},
        {"Kł1", "", 2, "niedozwolony znak: litera spoza alfabetu łacińskiego"},
        {"K\t1", "", 2, "niedozwolony znak: znak sterujący"},
        {"K:1", "", 2, "niedozwolony znak: znak „:”"},
        {"K1", "AC8 = 1..2\n", 2, "wiersz 1: nieznane wejście „AC8” (są AC0–AC7)"},
        {"K1", "# a\n\nAC3 2.4..2.6\n", 2, "wiersz 3: brak „=”"},
        {"K1", "AC3 = 2.4-2.6\n", 2, "wiersz 1: brak „..” między granicami"},
        {"K1", "AC3 = 2.6..2.4\n", 2, "wiersz 1: dolna granica 2.6 V jest większa od górnej 2.4 V"},
        {"K1", "AC3 = 2.4..5.1\n", 2, "wiersz 1: górna granica 5.1 V jest poza zakresem 0–5 V"},
        {"K1", "AC3 = -1..2\n", 2, "wiersz 1: dolna granica „-1” nie jest liczbą woltów"},
        {"K1", "AC3 = 1..2V\n", 2, "wiersz 1: górna granica „2V” nie jest liczbą woltów"},
        {"K1", "AC3 = 1..2\nAC2 = 1..2\nAC3 = 1..2\n", 2,
         "wiersz 3: granice AC3 podane drugi raz (pierwszy raz w wierszu 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial + " / " + c.limits);
        std::vector<const char*> args{"morvik", "--self-test", "--serial", c.serial.c_str(), "--report-dir",
                                      folder.c_str()};
        const std::string limits = c.limits.empty() ? "" : limitsFile("l.txt", c.limits.c_str());
        if (!limits.empty()) {
            args.push_back("--limits");
            args.push_back(limits.c_str());
        }
        std::FILE* err = std::tmpfile();
        StartOptions start;
        EXPECT_EQ(RunCommandLine(static_cast<int>(args.size()), args.data(), stdout, err, &start), c.status);
        const std::string said = Contents(err);
        if (c.status < 0) {
            EXPECT_EQ(said, "");
            EXPECT_EQ(start.serial + "|" + start.reportDir + "|" + start.limits,
                      std::string(c.want) + "|" + folder + "|" + limits);
        } else {
            EXPECT_NE(said.find(c.want), std::string::npos) << said;
            if (!limits.empty()) {
                EXPECT_NE(said.find("plik granic " + limits + ", wiersz"), std::string::npos) << said;
            }
        }
    }
    // The options belong together, and the folder must be there.
    const std::pair<std::vector<const char*>, const char*> wrong[] = {
        {{"morvik", "--serial", "K1", "--report-dir", folder.c_str()}, "tylko razem z --self-test"},
        {{"morvik", "--self-test", "--serial", "K1"}, "--serial i --report-dir podaje się razem"},
        {{"morvik", "--self-test", "--serial", "K1", "--report-dir", "/nonexistent/morvik"},
         "folder /nonexistent/morvik nie istnieje"},
        {{"morvik", "--self-test", "--serial", "K1", "--report-dir", folder.c_str(), "--limits",
          "/nonexistent/l.txt"},
         "nie można odczytać pliku granic /nonexistent/l.txt"},
    };
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.second);
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(RunCommandLine(static_cast<int>(w.first.size()), w.first.data(), stdout, err), 2);
        EXPECT_NE(Contents(err).find(w.second), std::string::npos);
    }
}

}  // namespace
