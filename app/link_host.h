// What starts a search for the card and ends the program: the main window,
// or the host of a program run without one (`--serve`, or `--self-test`
// with no display). The self-test command knows nothing more of either.
#pragma once

class LinkHost {
public:
    virtual ~LinkHost() = default;

    // Drops any link, resets the state and arms the first search step (what
    // "POŁĄCZENIE" does).
    virtual void StartConnection() = 0;
    // Ends the program as its own "Koniec" would: the link ends cleanly, the
    // card's lines stay as they are.
    virtual void EndProgram() = 0;
};
