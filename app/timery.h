// Timery: the timer operations. No data of its own; the timers are in the
// shared state.
#pragma once

class Timery {
public:
    virtual ~Timery();

    void StartSearchTimer(int ms);  // one-shot; restarts a running timer
    void StopSearchTimer();
    void StartAuxTimer();           // the spare timer is never used
    void StopAuxTimer();
    void StartRxTimer(int ms);      // empties the receive buffer, then repeats
    void StopRxTimer();
};
