// main() of the tests that drive real wxGTK windows in-process: wxWidgets is
// set up on the X display named by DISPLAY (a private Xvfb in the test
// runs), then the tests run inside the application object with an event loop
// active but not running, so that a test pumps events itself (gui_harness.h).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include "tests/support/detached_threads.h"

namespace {

class GuiTestApp : public wxApp {
public:
    // The command line belongs to GoogleTest, not to us.
    bool OnInit() override
    {
        // The window going away must not end anything: there is no main
        // loop to leave, the next test may open another window.
        SetExitOnFrameDelete(false);
        // Errors to stderr, never as a modal box that would block the run.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        return true;
    }

    int OnRun() override
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        const int status = RUN_ALL_TESTS();
        testsupport::LetDetachedThreadsFinish();
        return status;
    }

    // A failed wxWidgets check is a failure of the test that caused it, not
    // a dialog nobody can answer.
    void OnAssertFailure(const wxChar* file, int line, const wxChar* func,
                         const wxChar* cond, const wxChar* msg) override
    {
        ADD_FAILURE() << "wxWidgets assertion at " << wxString(file) << ":" << line
                      << " in " << wxString(func) << ": " << wxString(cond)
                      << (msg ? " - " + wxString(msg) : wxString());
    }
};

// A test may make the program search the COM ports; every number must then
// lead nowhere unless the test points it at its own pseudo-terminal.
bool HomeIsMasked()
{
    const char* home = std::getenv("HOME");
    if (home == nullptr)
        return false;
    struct stat st;
    const std::string first = std::string(home) + "/.morvik/ports/com1";
    return lstat(first.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery) needs neither a display nor a
    // masked home.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    if (!HomeIsMasked()) {
        std::fprintf(stderr,
                     "HOME has no masked port folder (.morvik/ports/com1..com254 as links "
                     "to nothing); run the tests through scripts/test.sh or under such a "
                     "HOME\n");
        return 2;
    }
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "DISPLAY is not set; run under Xvfb (scripts/lib.sh start_xvfb)\n");
        return 2;
    }

    // The accessibility bridge and the desktop's settings service are not
    // what these tests test, and their reports must not decide them.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);

    wxApp::SetInstance(new GuiTestApp);
    return wxEntry(argc, argv);
}
