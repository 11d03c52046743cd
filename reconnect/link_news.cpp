#include "reconnect/link_news.h"

#include <wx/app.h>
#include <wx/window.h>

wxDEFINE_EVENT(EVT_LINK_NEWS, wxCommandEvent);

void TellLinkNews(LinkNews news, int com)
{
    wxAppConsole* instance = wxAppConsole::GetInstance();
    if (instance == nullptr)
        return;
    auto* app = dynamic_cast<wxApp*>(instance);
    if (app == nullptr) {
        // A program without a window (headless/): its application object
        // hears the news.
        wxCommandEvent event(EVT_LINK_NEWS);
        event.SetInt(static_cast<int>(news));
        event.SetExtraLong(com);
        instance->SafelyProcessEvent(event);
        return;
    }
    wxWindow* window = app->GetTopWindow();
    if (window == nullptr)
        return;
    wxCommandEvent event(EVT_LINK_NEWS, window->GetId());
    event.SetInt(static_cast<int>(news));
    event.SetExtraLong(com);
    event.SetEventObject(window);
    window->GetEventHandler()->SafelyProcessEvent(event);
}
