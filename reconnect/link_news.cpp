#include "reconnect/link_news.h"

#include <wx/app.h>
#include <wx/window.h>

wxDEFINE_EVENT(EVT_LINK_NEWS, wxCommandEvent);

void TellLinkNews(LinkNews news, int com)
{
    wxWindow* window = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    if (window == nullptr)
        return;
    wxCommandEvent event(EVT_LINK_NEWS, window->GetId());
    event.SetInt(static_cast<int>(news));
    event.SetExtraLong(com);
    event.SetEventObject(window);
    window->GetEventHandler()->SafelyProcessEvent(event);
}
