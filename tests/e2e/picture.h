// Reading the main window from a picture of it: where the controls are and
// what they show. The program's status texts and line buttons use exact
// colours, so they can be told apart pixel by pixel.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/e2e/x_client.h"

namespace e2e {

namespace colour {
constexpr Rgb kStatusLinked{55, 155, 255};    // "KARTA DOŁĄCZONA"
constexpr Rgb kStatusNoLink{255, 0, 0};       // "brak połączenia"
constexpr Rgb kLineInLow{0, 255, 32};         // "IN" and "in L"
constexpr Rgb kLineInHigh{64, 255, 192};      // "IN H"
constexpr Rgb kBoard{160, 160, 160};          // the board in the middle
constexpr Rgb kWhite{255, 255, 255};
}  // namespace colour

// Bounding boxes (screen coordinates) of the 4-connected areas of exactly
// colour c that are at least minW × minH.
std::vector<Rect> SolidAreas(const Image& img, Rgb c, int minW, int minH);
// Pixels of exactly colour c inside r (screen coordinates).
int CountColour(const Image& img, const Rect& r, Rgb c);
// Darkest pixel inside r (0 black .. 255 white); 255 when r is outside.
int MinLuma(const Image& img, const Rect& r);

// The 22 line buttons by name ("RB0" .. "RD7").
using LineMap = std::map<std::string, Rect>;

// Where things are, found from a picture of the freshly started window
// (disconnected, every line "IN" on green).
struct Layout {
    LineMap lines;
    Rect status;         // the coloured text of the status field
    Rect comField;       // inside of the COM number field
    Rect connectButton;  // the label of "POŁĄCZENIE"
    Rect board;          // the grey board: a place to rest the pointer
    Rect modeItems[2];   // labels "Konfiguracja Portów" and "Test Portów"
    Rect pinNamesB;      // the pin names between the two rows of CON3
};

// False with a reason when the picture does not show what is expected.
bool FindLayout(const Image& img, Layout& out, std::string& why);

// The line buttons in a picture: all areas of either input colour, named by
// their place in the connector pictures (rows of seven buttons, four of port
// B then three of port C, above rows of four of port D).
bool FindLineButtons(const Image& img, LineMap& out, std::string& why);

// The two jumper check boxes ("JP1 Vref EXT" above "JP2 Vref 2,5"): the
// small white squares below the board and left of it.
bool FindJumpers(const Image& img, const Layout& layout, Rect (&out)[2], std::string& why);

enum class Status { Unknown, Linked, NoLink };
// What the status field shows, by the colour of its text.
Status ReadStatus(const Image& img, const Layout& layout);
const char* StatusName(Status s);

// The look of one line button: its background colour, by the colour that
// fills most of its area.
enum class LineLook { InLow, InHigh, Other };
LineLook ReadLine(const Image& img, const Rect& button);

}  // namespace e2e
