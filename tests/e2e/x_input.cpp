#include "tests/e2e/x_input.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "tests/support/process.h"

namespace e2e {

std::string FindInPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string full = (dir.empty() ? "." : dir) + "/" + name;
        if (access(full.c_str(), X_OK) == 0)
            return full;
    }
    return {};
}

XInput::XInput() : xdotool_(FindInPath("xdotool"))
{
    if (xdotool_.empty())
        throw std::runtime_error("xdotool is not installed");
}

void XInput::Run(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{xdotool_};
    argv.insert(argv.end(), args.begin(), args.end());
    // A hung xdotool (it can wait for an event that never comes) must not
    // hang the test; it is killed after the limit.
    const int rc = testsupport::RunTool(argv, std::chrono::milliseconds(10000));
    if (rc != 0)
        throw std::runtime_error("xdotool failed with code " + std::to_string(rc));
}

void XInput::MoveTo(int x, int y)
{
    Run({"mousemove", std::to_string(x), std::to_string(y)});
}

void XInput::Click(int x, int y, int count)
{
    // Move and click in one connection, so that the press lands where the
    // pointer was put.
    Run({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", std::to_string(count),
         "--delay", "60", "1"});
}

void XInput::Keys(const std::vector<std::string>& keys)
{
    std::vector<std::string> args{"key", "--clearmodifiers"};
    args.insert(args.end(), keys.begin(), keys.end());
    Run(args);
}

void XInput::Focus(WindowId w)
{
    Run({"windowfocus", std::to_string(w)});
}

}  // namespace e2e
