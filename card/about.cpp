// The information box.
#include <wx/msgdlg.h>

#include "card/about_text.h"
#include "card/procedury_ogolne.h"

wxString AboutText()
{
    // The maker's lines are placeholders until the real details are known.
    static const char* const lines[] = {
        "Program narzędziowy do testowania",
        "i sterowania kartą portów",
        "Morvik",
        "",
        "wersja 1-04 (beta)",
        "",
        "Producent: Firma Przykładowa (dane do uzupełnienia)",
        "Polska",
        "www.example.com   www.example.com/morvik",
        "e-mail: morvik@example.com",
        "--------------------------------------------------------------",
        "* POŁĄCZENIE -automatyczne wyszukiwanie dołączonej karty Morvik",
        "* Tryb pracy",
        "  Konfiguracja Portów -ustawianie linii portów RB, RC, RD jako",
        "    wejścia (IN) lub wyjścia (OUT)",
        "  Test Portów -ciągły odczyt stanu linii portów lub zmiana",
        "    poziomu linii wyjściowych ",
        "* JP1 Vref EXT, JP2 Vref 2,5 -ustawienie zworek JP1, JP2 na ",
        "    płytce karty Morvik",
        "",
        " UWAGA! Producent nie ponosi odpowiedzialności za szkody",
        "powstałe w wyniku używania tego oprogramowania.",
    };
    wxString text;
    for (size_t i = 0; i < WXSIZEOF(lines); ++i) {
        if (i > 0)
            text += wxT('\n');
        text += wxString::FromUTF8(lines[i]);
    }
    return text;
}

void ProceduryOgolne::ShowAbout()
{
    wxMessageBox(AboutText(), wxT("INFORMACJA"), wxOK | wxICON_INFORMATION);
}
