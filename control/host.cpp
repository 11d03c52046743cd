#include "control/host.h"

#include <cstdio>

#include <wx/frame.h>

#include "measure/measurements.h"
#include "reconnect/link_news.h"

namespace control {

Host::Host(wxFrame* frame) : Host(frame, measure::Of(frame))
{
    frame_ = frame;
    frame_->Bind(wxEVT_DESTROY, &Host::OnFrameDestroyed, this);
}

Host::Host(wxEvtHandler* newsTarget, measure::Measurements* measurements)
    : news_(newsTarget), measurements_(measurements)
{
    if (measurements_)
        measurements_->Forward(&link_);
    if (news_)
        news_->Bind(EVT_LINK_NEWS, &Host::OnLinkNews, this);
}

Host::~Host()
{
    Stop();
    Detach();
}

void Host::Start()
{
    if (news_ == nullptr || endpoint_)
        return;
    std::string why;
    endpoint_ = Endpoint::Start(link_, &why);
    if (!endpoint_) {
        std::fprintf(stderr, "morvik: sterowanie z innych programów niedostępne: %s\n", why.c_str());
        std::fflush(stderr);
    }
}

void Host::Stop()
{
    link_.LinkGone();
    endpoint_.reset();
}

void Host::Detach()
{
    if (measurements_)
        measurements_->Forward(nullptr);
    if (news_)
        news_->Unbind(EVT_LINK_NEWS, &Host::OnLinkNews, this);
    if (frame_)
        frame_->Unbind(wxEVT_DESTROY, &Host::OnFrameDestroyed, this);
    measurements_ = nullptr;
    news_ = nullptr;
    frame_ = nullptr;
}

void Host::OnLinkNews(wxCommandEvent& event)
{
    event.Skip();
    // A new search drops the link; a lost port ends it.
    if (event.GetInt() == static_cast<int>(LinkNews::SearchStarted) ||
        event.GetInt() == static_cast<int>(LinkNews::PortLost))
        link_.LinkGone();
}

void Host::OnFrameDestroyed(wxWindowDestroyEvent& event)
{
    event.Skip();
    if (event.GetEventObject() != frame_)
        return;
    // The window and its measurements are going.
    Stop();
    Detach();
}

}  // namespace control
