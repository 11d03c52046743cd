// Helpers for the in-process GUI tests (main in gui_test_main.cpp): pumping
// the toolkit's events, and sending clicks and selections the way the
// controls themselves report them.
#pragma once

#include <chrono>
#include <functional>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/radiobox.h>
#include <wx/utils.h>

#include "app/morvik_frame.h"
#include "app/shared_state.h"

namespace guitest {

// Delivers what is pending: X events, timer expiries, posted events, then
// idle processing, which deletes windows whose Destroy() has run.
inline void Pump()
{
    wxTheApp->Yield(true);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

// Pumps until done() holds or timeoutMs have passed; the result of done().
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        Pump();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        wxMilliSleep(5);
    }
}

// A click as the button reports it: wxEVT_BUTTON from the button, processed
// by the button, so it reaches whatever is bound on it.
inline bool Click(wxButton* button)
{
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    return button->HandleWindowEvent(event);
}

// Selects an item of the radio box and reports the change as the box would.
inline void SelectItem(wxRadioBox* box, int item)
{
    box->SetSelection(item);
    wxCommandEvent event(wxEVT_RADIOBOX, box->GetId());
    event.SetInt(item);
    event.SetString(box->GetString(item));
    event.SetEventObject(box);
    box->HandleWindowEvent(event);
}

// A menu command of the frame, as its menu bar reports it.
inline bool ChooseMenu(wxFrame* frame, int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame);
    return frame->HandleWindowEvent(event);
}

// An activation (or deactivation) of the frame, as the toolkit reports it.
inline bool Activate(wxFrame* frame, bool active = true)
{
    wxActivateEvent event(wxEVT_ACTIVATE, active, frame->GetId());
    event.SetEventObject(frame);
    return frame->HandleWindowEvent(event);
}

// Creates and shows the main window of type Frame (MorvikFrame or a class
// derived from it) and waits for its first activation. The X server sends
// that when the window gets the focus; should it not come, the activation
// is sent by hand so that the wiring has run either way.
template <typename Frame = MorvikFrame>
Frame* OpenMainWindow()
{
    auto* frame = new Frame(nullptr);
    frame->Show(true);
    if (!PumpUntil([] { return g_wiringDone; }, 3000))
        Activate(frame);
    return frame;
}

}  // namespace guitest
