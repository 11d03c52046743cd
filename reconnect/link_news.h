// The one hand-over between the serial link and the automatic reconnection:
// the link tells the main window what became of it, and whoever listens
// there (the reconnection, when the window has one) follows. The link knows
// nothing more of its listener.
#pragma once

#include <wx/event.h>

enum class LinkNews {
    SearchStarted,  // a search for the card begins (a connect command)
    SearchFailed,   // a search ended without a card
    PortLost,       // the card's port vanished or failed under the link
};

// Carries the news as its int and the COM number as its extra long.
wxDECLARE_EVENT(EVT_LINK_NEWS, wxCommandEvent);

// Sent at once (not queued) to the main window; nothing happens when no
// window is there yet. A program without a window gets it on its
// application object.
void TellLinkNews(LinkNews news, int com = 0);
