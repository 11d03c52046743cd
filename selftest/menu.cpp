#include "selftest/menu.h"

#include <wx/frame.h>
#include <wx/menu.h>

#include "batch/batch_dialog.h"
#include "selftest/dialog.h"

namespace selftest {

void InstallMenu(wxFrame* frame)
{
    wxMenuBar* bar = frame->GetMenuBar();
    if (bar == nullptr)
        return;
    wxMenu* menu = nullptr;
    const int at = bar->FindMenu(wxString::FromUTF8("Pomiary"));
    if (at != wxNOT_FOUND) {
        menu = bar->GetMenu(static_cast<size_t>(at));
    } else {
        menu = new wxMenu();
        const int info = bar->FindMenu(wxT("Info"));
        if (info == wxNOT_FOUND)
            bar->Append(menu, wxT("Pomiary"));
        else
            bar->Insert(static_cast<size_t>(info), menu, wxT("Pomiary"));
    }
    if (menu->GetMenuItemCount() > 0)
        menu->AppendSeparator();
    wxMenuItem* item = menu->Append(wxID_ANY, wxString::FromUTF8("Test karty…"));
    frame->Bind(
        wxEVT_MENU,
        [frame](wxCommandEvent&) {
            SelfTestDialog dialog(frame);
            dialog.ShowModal();
        },
        item->GetId());
    wxMenuItem* series = menu->Append(wxID_ANY, wxString::FromUTF8("Test serii kart…"));
    frame->Bind(
        wxEVT_MENU,
        [frame](wxCommandEvent&) {
            batch::BatchDialog dialog(frame);
            dialog.ShowModal();
        },
        series->GetId());
}

}  // namespace selftest
