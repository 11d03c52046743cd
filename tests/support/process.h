// Child processes for the tests: the program under test, the virtual card,
// X tools. A child is started in a process group of its own, is killed when
// the test process dies (Linux), and is always ended and reaped by the
// destructor, so that a failing test leaves nothing running behind it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    struct Options {
        // "NAME=value" entries added to (or replacing in) the inherited
        // environment; a bare "NAME" removes that variable.
        std::vector<std::string> env;
        // Capture standard output through a pipe (see WaitForLine); otherwise
        // it is inherited.
        bool captureStdout = false;
        // When not empty, standard output (unless captured) and standard
        // error go to this file, appended.
        std::string logFile;
    };

    // Starts argv[0] (a path, not looked up in PATH) with argv. Throws
    // std::runtime_error when the process cannot be made; an exec failure
    // shows up as exit code 127.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    // Ends the child if it still runs (SIGTERM, then SIGKILL) and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // True while the child has not ended (reaps it when it has).
    bool Running();
    // Waits until the child has ended or timeout has passed; true if ended.
    bool WaitExit(std::chrono::milliseconds timeout);
    // After the end: the exit code, or -1 when a signal ended the child.
    int ExitCode() const;
    // After the end: the signal that ended the child, 0 if it exited.
    int TermSignal() const;

    // SIGTERM to the child's group, SIGKILL after grace; reaps it. True when
    // the child ended on SIGTERM (or had ended before).
    bool Terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    void Kill();

    // With captureStdout: waits for a whole line of standard output that
    // begins with prefix and returns it in line (without the line end).
    // Lines before it are skipped. False on timeout or end of the child.
    bool WaitForLine(const std::string& prefix, std::chrono::milliseconds timeout,
                     std::string* line = nullptr);
    // With captureStdout: whatever standard output has brought so far and is
    // not yet taken, reading for up to wait (less once the pipe is closed).
    std::string TakeOutput(std::chrono::milliseconds wait);

private:
    bool Reap(bool block);
    bool ReadMore(int timeoutMs);

    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
    int outFd_ = -1;
    std::string outBuf_;
};

// Runs argv to its end with a time limit and returns its exit code; -1 if it
// had to be killed or was ended by a signal.
int RunTool(const std::vector<std::string>& argv,
            std::chrono::milliseconds limit = std::chrono::milliseconds(10000),
            std::string* output = nullptr);

// CPU time (user + system, all threads) a process has used so far, in
// seconds; negative when the process cannot be read.
double CpuSeconds(pid_t pid);

// Peak resident set size (VmHWM) of a process in KiB; -1 when unknown.
long PeakRssKiB(pid_t pid);

}  // namespace testsupport
