// What "the window reads right" means, as checks on a shown main window that
// name every fault they find: every text fits its control and every control
// lies inside the window. The wxGTK tests (tests/ui/fit_test.cpp) and the
// Windows layout check under Wine (tests/msw) run the same ones.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace layout {

using Faults = std::vector<std::string>;

// The texts the status field shows.
inline const char* const kStatusTexts[] = {"KARTA DOŁĄCZONA", "brak połączenia"};

inline void Descendants(wxWindow* w, std::vector<wxWindow*>& out)
{
    for (wxWindow* child : w->GetChildren()) {
        if (child->IsTopLevel())
            continue;
        out.push_back(child);
        Descendants(child, out);
    }
}

inline std::vector<wxWindow*> Descendants(wxWindow* w)
{
    std::vector<wxWindow*> out;
    Descendants(w, out);
    return out;
}

// A control's rectangle in screen coordinates, and a window's client area.
inline wxRect ScreenRect(wxWindow* w)
{
    return wxRect(w->GetScreenPosition(), w->GetSize());
}

inline wxRect ClientScreenRect(wxWindow* w)
{
    return wxRect(w->ClientToScreen(wxPoint(0, 0)), w->GetClientSize());
}

inline std::string Describe(wxWindow* w)
{
    const wxRect r = ScreenRect(w);
    return wxString(w->GetClassInfo()->GetClassName()).utf8_string() + " \"" +
           w->GetLabel().utf8_string() + "\" at " + std::to_string(r.x) + "," +
           std::to_string(r.y) + " size " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

inline std::string Text(const wxSize& s)
{
    return std::to_string(s.x) + " x " + std::to_string(s.y);
}

// The frame opens at the size it asked for (minimum, at the display's scale)
// grown in each direction only as far as its content needs.
inline Faults SizeFaults(wxFrame* frame, const wxSize& asked)
{
    const wxSize size = frame->GetSize();
    const wxSize needed = frame->GetSizer()->ComputeFittingWindowSize(frame);
    const wxSize expected(std::max(asked.x, needed.x), std::max(asked.y, needed.y));
    if (size == expected)
        return {};
    return {"the window is " + Text(size) + ", expected " + Text(expected) + " (asked " +
            Text(asked) + ", the content needs " + Text(needed) + ")"};
}

// Every shown control lies inside the client area, a pixel clear of its
// edges, and inside its own parent, which would clip it otherwise.
inline Faults PlacementFaults(wxFrame* frame)
{
    Faults faults;
    const wxRect inner = ClientScreenRect(frame).Deflate(1);
    const std::vector<wxWindow*> all = Descendants(frame);
    if (all.size() <= 80u)
        faults.push_back("only " + std::to_string(all.size()) + " controls found");
    for (wxWindow* w : all) {
        if (!w->IsShown())
            continue;
        const wxRect r = ScreenRect(w);
        if (!inner.Contains(r))
            faults.push_back(Describe(w) + " outside the client area " + std::to_string(inner.x) +
                             "," + std::to_string(inner.y) + " " + std::to_string(inner.width) +
                             "x" + std::to_string(inner.height));
        else if (w->GetParent() != frame && !ClientScreenRect(w->GetParent()).Contains(r))
            faults.push_back(Describe(w) + " outside its parent");
    }
    return faults;
}

// How many pixels a text field has to spare around its text, by what the
// toolkit says such a field needs; negative when it cuts the text.
inline int SpareBySize(wxTextCtrl* field)
{
    return field->GetSize().x - field->GetSizeFromTextSize(field->GetTextExtent(field->GetValue()).x).x;
}

// Every label fits its control, every item of the mode selector its box, and
// every text field the value it was made with (the power pins of CON2), as
// spare (SpareBySize, or the toolkit's own word) measures it.
template <typename Spare>
Faults TextFaults(wxFrame* frame, wxRadioBox* mode, Spare spare)
{
    Faults faults;
    int labels = 0;
    for (wxWindow* w : Descendants(frame)) {
        const bool labelled = wxDynamicCast(w, wxButton) || wxDynamicCast(w, wxStaticText) ||
                              wxDynamicCast(w, wxCheckBox);
        if (labelled && !w->GetLabel().empty()) {
            const wxSize text = w->GetTextExtent(w->GetLabel());
            if (text.x > w->GetSize().x || text.y > w->GetSize().y)
                faults.push_back(Describe(w) + " cuts its label of " + Text(text));
            ++labels;
        }
        auto* field = wxDynamicCast(w, wxTextCtrl);
        if (field && !field->GetValue().empty()) {
            const int left = spare(field);
            if (left < 0)
                faults.push_back(Describe(field) + " cuts \"" + field->GetValue().utf8_string() +
                                 "\" by " + std::to_string(-left) + " pixels");
        }
    }
    if (labels <= 40)
        faults.push_back("only " + std::to_string(labels) + " labelled controls found");
    for (unsigned i = 0; i < mode->GetCount(); ++i)
        if (mode->GetTextExtent(mode->GetString(i)).x >= mode->GetSize().x)
            faults.push_back(Describe(mode) + " cuts its item " + mode->GetString(i).utf8_string());
    if (mode->GetTextExtent(mode->GetLabel()).x >= mode->GetSize().x)
        faults.push_back(Describe(mode) + " cuts its title");
    return faults;
}

// The status field shows each of its texts whole (set one after the other;
// pump the toolkit between them with pump).
template <typename Pump>
Faults StatusFaults(wxTextCtrl* status, int minWidth, Pump pump)
{
    Faults faults;
    if (status->GetSize().x < minWidth)
        faults.push_back(Describe(status) + " narrower than " + std::to_string(minWidth));
    for (const char* text : kStatusTexts) {
        const wxString value = wxString::FromUTF8(text);
        status->SetValue(value);
        pump();
        const int needed = status->GetSizeFromTextSize(status->GetTextExtent(value).x).x;
        if (needed > status->GetSize().x)
            faults.push_back(Describe(status) + " cuts \"" + text + "\": it needs " +
                             std::to_string(needed) + " wide");
    }
    return faults;
}

}  // namespace layout
