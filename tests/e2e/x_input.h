// Real user input: pointer moves, clicks and key presses made by xdotool
// through the X server's test extension, so that they reach the program the
// way a person's would.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/x_client.h"

namespace e2e {

class XInput {
public:
    // Throws std::runtime_error when xdotool is not installed.
    XInput();

    void MoveTo(int x, int y);
    // count 3 makes a triple click (selects a whole text field).
    void Click(int x, int y, int count = 1);
    // Key names as xdotool knows them ("F10", "Right", "Return", "ctrl+a").
    void Keys(const std::vector<std::string>& keys);
    // Gives the window the keyboard focus (there is no window manager to do
    // it on the test display).
    void Focus(WindowId w);

private:
    void Run(const std::vector<std::string>& args);

    std::string xdotool_;
};

// Full path of a program found in PATH; empty when there is none.
std::string FindInPath(const std::string& name);

}  // namespace e2e
