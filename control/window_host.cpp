#include "control/window_host.h"

#include <cstdio>

#include <wx/frame.h>

#include "measure/measurements.h"
#include "reconnect/link_news.h"

namespace control {

WindowHost::WindowHost(wxFrame* frame) : frame_(frame)
{
    if (measure::Measurements* m = measure::Of(frame_))
        m->Forward(&link_);
    frame_->Bind(EVT_LINK_NEWS, &WindowHost::OnLinkNews, this);
    frame_->Bind(wxEVT_DESTROY, &WindowHost::OnFrameDestroyed, this);
}

WindowHost::~WindowHost()
{
    Stop();
    if (frame_ != nullptr) {
        frame_->Unbind(EVT_LINK_NEWS, &WindowHost::OnLinkNews, this);
        frame_->Unbind(wxEVT_DESTROY, &WindowHost::OnFrameDestroyed, this);
        if (measure::Measurements* m = measure::Of(frame_))
            m->Forward(nullptr);
    }
}

void WindowHost::Start()
{
    if (frame_ == nullptr || endpoint_)
        return;
    std::string why;
    endpoint_ = Endpoint::Start(link_, &why);
    if (!endpoint_) {
        std::fprintf(stderr, "morvik: sterowanie z innych programów niedostępne: %s\n", why.c_str());
        std::fflush(stderr);
    }
}

void WindowHost::Stop()
{
    link_.LinkGone();
    endpoint_.reset();
}

void WindowHost::OnLinkNews(wxCommandEvent& event)
{
    event.Skip();
    // A new search drops the link; a lost port ends it.
    if (event.GetInt() == static_cast<int>(LinkNews::SearchStarted) ||
        event.GetInt() == static_cast<int>(LinkNews::PortLost))
        link_.LinkGone();
}

void WindowHost::OnFrameDestroyed(wxWindowDestroyEvent& event)
{
    event.Skip();
    if (event.GetEventObject() != frame_)
        return;
    Stop();
    if (measure::Measurements* m = measure::Of(frame_))
        m->Forward(nullptr);
    frame_ = nullptr;
}

}  // namespace control
