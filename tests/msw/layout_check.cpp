// morvik_layout_check [morvik.exe]: opens the real main window, prints every
// text it cuts and every control outside it (the checks of the wxGTK fit
// tests) with the scale Windows reports, opens its chart window and checks
// that it is sized for the scale and its lane names have rows of their own,
// and, given morvik.exe, checks the manifest that the Windows loader finds
// in it. Exit status 0 when nothing is wrong.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include "app/morvik_frame.h"
#include "measure/chart_window.h"
#include "measure/measurements.h"
#include "tests/support/layout_checks.h"

namespace {

class ProbeFrame : public MorvikFrame {
public:
    ProbeFrame() : MorvikFrame(nullptr) {}
    using GUIFrame::m_radioBoxMode;
    using GUIFrame::m_textCtrlStatus;
};

void Pump()
{
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

BOOL CALLBACK CountName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names)
{
    auto* list = reinterpret_cast<std::string*>(names);
    *list += IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<ULONG_PTR>(name)) : "(named)";
    *list += " ";
    return TRUE;
}

// The manifest of exe as the loader reads it: one RT_MANIFEST resource, id 1,
// with each of the entries the program relies on.
layout::Faults ManifestFaults(const wchar_t* exe)
{
    HMODULE module = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return {"cannot load the program's resources"};
    layout::Faults faults;
    std::string names;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(24), CountName, reinterpret_cast<LONG_PTR>(&names));
    std::printf("manifest resources: %s\n", names.c_str());
    if (names != "1 ")
        faults.push_back("manifest resources are \"" + names + "\", expected only 1");
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    if (!data) {
        faults.push_back("no manifest resource 1");
    } else {
        const std::string text(data, SizeofResource(module, found));
        const char* const wanted[] = {
            "processorArchitecture=\"amd64\"",
            "name=\"Microsoft.Windows.Common-Controls\"",
            "version=\"6.0.0.0\"",
            ">PerMonitorV2, PerMonitor</dpiAwareness>",
            ">true/pm</dpiAware>",
            "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
        };
        for (const char* w : wanted)
            if (text.find(w) == std::string::npos)
                faults.push_back(std::string("the manifest lacks ") + w);
        // The program's own identity comes first, and is not the x86 default.
        if (text.find("processorArchitecture=\"x86\"") != std::string::npos)
            faults.push_back("the manifest still names x86");
    }
    FreeLibrary(module);
    return faults;
}

// The chart window of frame, with a few seconds of readings: at least
// 900 x 640 of the display's scale, and in its plot each of the 22 lane
// names in a row of its own: the column of their first letters shows 22
// bands of ink with clear space between them (2 px at 96 DPI), not names
// that run into each other, each filling at least half its lane; and the
// saved picture names them as the screen does.
layout::Faults ChartFaults(wxFrame* frame)
{
    measure::Measurements* m = measure::Of(frame);
    if (!m)
        return {"the main window has no measurements"};
    const measure::Clock::time_point now = measure::Clock::now();
    m->LinkStarted(now - std::chrono::seconds(5));
    for (int s = 5; s >= 0; --s) {
        const measure::Clock::time_point at = now - std::chrono::seconds(s);
        for (int port = 0; port < 3; ++port)
            m->PortRead(port, s % 2 ? 0xFF : 0x00, 0x00, at);
        m->AnalogueRead(0, '5', "2.50", at);
        m->CycleEnded(true, at);
    }
    measure::ChartWindow* chart = m->ShowChart();
    // Until the plot has been painted (10 s at most), then a little longer.
    for (int i = 0; i < 1000 && chart->Redraws() == 0; ++i) {
        Pump();
        ::Sleep(10);
    }
    for (int i = 0; i < 20; ++i) {
        Pump();
        ::Sleep(10);
    }
    if (chart->Redraws() == 0)
        return {"the chart's plot was never painted"};
    layout::Faults faults;
    const wxSize asked = chart->FromDIP(wxSize(900, 640));
    std::printf("chart window: %d x %d, plot %d x %d\n", chart->GetSize().x, chart->GetSize().y,
                chart->Plot()->GetClientSize().x, chart->Plot()->GetClientSize().y);
    if (chart->GetSize().x < asked.x || chart->GetSize().y < asked.y)
        faults.push_back("the chart window is " + layout::Text(chart->GetSize()) + ", asked " +
                         layout::Text(asked));
    // The plot as the screen shows it (a bitmap drawn apart from the window
    // may take its fonts at another scale).
    const wxSize plotSize = chart->Plot()->GetClientSize();
    wxBitmap shot(plotSize.x, plotSize.y, 24);
    {
        wxClientDC screen(chart->Plot());
        wxMemoryDC copy(shot);
        copy.Blit(0, 0, plotSize.x, plotSize.y, &screen, 0, 0);
    }
    // The rows of ink in the column of the lanes' first letters: how many,
    // how far apart at least, and how high the highest is.
    struct Rows {
        int bands = 0, leastGap = 0, tallest = 0, first = -1, last = -1;
    };
    const int column = chart->FromDIP(12);
    auto rows = [&](const wxImage& image) {
        Rows r;
        r.leastGap = image.GetHeight();
        int gap = 0, height = 0;
        bool inBand = false;
        for (int y = 0; y < image.GetHeight(); ++y) {
            bool ink = false;
            for (int x = 0; x < column && x < image.GetWidth() && !ink; ++x)
                ink = image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) < 3 * 200;
            if (ink && !inBand) {
                if (r.bands > 0)
                    r.leastGap = std::min(r.leastGap, gap);
                ++r.bands;
                height = 0;
                if (r.first < 0)
                    r.first = y;
                r.last = y;
            }
            height = ink ? height + 1 : 0;
            r.tallest = std::max(r.tallest, height);
            gap = ink ? 0 : gap + 1;
            inBand = ink;
        }
        return r;
    };
    const Rows shown = rows(shot.ConvertToImage());
    std::printf("lane names: %d rows of text, at least %d px apart, %d px high\n", shown.bands, shown.leastGap,
                shown.tallest);
    if (shown.bands != 22)
        faults.push_back("the lane names' column shows " + std::to_string(shown.bands) +
                         " rows of text, not 22");
    else if (shown.leastGap < chart->FromDIP(2))
        faults.push_back("lane names only " + std::to_string(shown.leastGap) + " px apart");
    // The lane is as high as its name's font: the name fills at least half
    // of it, at every scale (not text sized for 96 DPI in wider lanes).
    else if (2 * shown.tallest * (shown.bands - 1) < shown.last - shown.first)
        faults.push_back("lane names " + std::to_string(shown.tallest) + " px high in lanes " +
                         std::to_string((shown.last - shown.first) / (shown.bands - 1)) + " px apart");
    // "Zapisz obraz…" names the lanes as the screen does: the same rows,
    // their text as high (the plot is the picture's top).
    const wxImage report = chart->RenderForReport().ConvertToImage();
    const Rows saved = rows(report.GetSubImage(wxRect(0, 0, std::min(plotSize.x, report.GetWidth()),
                                                       std::min(plotSize.y, report.GetHeight()))));
    std::printf("saved picture %d x %d: %d rows of lane names, %d px high\n", report.GetWidth(),
                report.GetHeight(), saved.bands, saved.tallest);
    if (report.GetWidth() != plotSize.x)
        faults.push_back("the saved picture is " + std::to_string(report.GetWidth()) + " px wide, the plot " +
                         std::to_string(plotSize.x));
    if (saved.bands != shown.bands || std::abs(saved.tallest - shown.tallest) > 1)
        faults.push_back("the saved picture's lane names are " + std::to_string(saved.tallest) +
                         " px high in " + std::to_string(saved.bands) + " rows, on screen " +
                         std::to_string(shown.tallest) + " px in " + std::to_string(shown.bands));
    chart->Destroy();
    Pump();
    return faults;
}

int Report(const char* what, const layout::Faults& faults)
{
    for (const std::string& f : faults)
        std::printf("FAIL %s: %s\n", what, f.c_str());
    if (faults.empty())
        std::printf("ok   %s\n", what);
    return static_cast<int>(faults.size());
}

class LayoutCheckApp : public wxApp {
public:
    bool OnInit() override
    {
        SetExitOnFrameDelete(false);
        delete wxLog::SetActiveTarget(new wxLogStderr);
        return true;
    }

    int OnRun() override
    {
        wxGUIEventLoop loop;
        wxEventLoopActivator active(&loop);
        int failures = 0;
        if (argc > 1)
            failures += Report("manifest of the program", ManifestFaults(argv[1].wc_str()));

        // This process has the same manifest: Windows must have taken it as
        // per-monitor aware, or every size below would be a bitmap's.
        const DPI_AWARENESS awareness =
            GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext());
        std::printf("DPI awareness %d, system DPI %u\n", static_cast<int>(awareness),
                    GetDpiForSystem());
        if (awareness != DPI_AWARENESS_PER_MONITOR_AWARE)
            failures += Report("awareness", {"not per-monitor aware"});

        auto* frame = new ProbeFrame();
        frame->Show(true);
        for (int i = 0; i < 50; ++i) {
            Pump();
            ::Sleep(10);
        }
        const wxSize dpi = frame->GetDPI();
        std::printf("window at %d DPI: %d x %d\n", dpi.y, frame->GetSize().x, frame->GetSize().y);
        if (dpi.y != static_cast<int>(GetDpiForSystem()))
            failures += Report("scale", {"the window's DPI is not the display's"});
        failures += Report("size", layout::SizeFaults(frame, frame->FromDIP(wxSize(820, 640))));
        failures += Report("placement", layout::PlacementFaults(frame));
        failures += Report("texts", layout::TextFaults(frame, frame->m_radioBoxMode, layout::SpareBySize));
        failures += Report("status field",
                           layout::StatusFaults(frame->m_textCtrlStatus, frame->FromDIP(120),
                                                [] { Pump(); }));
        failures += Report("chart", ChartFaults(frame));
        std::printf("%d failure(s)\n", failures);
        std::fflush(stdout);
        frame->Destroy();
        Pump();
        return failures == 0 ? 0 : 1;
    }
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(LayoutCheckApp);

int main(int argc, char** argv)
{
    return wxEntry(argc, argv);
}
