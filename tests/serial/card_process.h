// The virtual card as a child process of a test, started with the HOME of the
// test process (a masked home) so that it publishes its COM entry there.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace serialtest {

class CardProcess {
public:
    // The card's executable, or "" when this build has none.
    static std::string Binary();

    // Starts the card with these arguments and waits (up to 10 s) for its
    // "ready <slave>" line.
    explicit CardProcess(const std::vector<std::string>& args);
    // Stops the card if it still runs (SIGTERM, then SIGKILL).
    ~CardProcess();
    CardProcess(const CardProcess&) = delete;
    CardProcess& operator=(const CardProcess&) = delete;

    bool Ready() const { return !slave_.empty(); }
    const std::string& SlavePath() const { return slave_; }

    // Sends sig and waits for the end. The exit status, or -1 when the card
    // did not end in time (it is killed then) or had ended already.
    int Stop(int sig, unsigned timeoutMs = 5000);
    // Sends sig and returns at once.
    void Signal(int sig);
    // Waits for the card to end by itself: its exit status, -1 on time-out.
    int WaitExit(unsigned timeoutMs);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string slave_;
};

}  // namespace serialtest
