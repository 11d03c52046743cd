#include "tests/e2e/picture.h"

#include <algorithm>
#include <cstdlib>

namespace e2e {

namespace {

// r clipped to the picture, in picture coordinates.
bool Local(const Image& img, const Rect& r, int& x0, int& y0, int& x1, int& y1)
{
    x0 = std::max(0, r.x - img.originX);
    y0 = std::max(0, r.y - img.originY);
    x1 = std::min(img.width, r.Right() - img.originX);
    y1 = std::min(img.height, r.Bottom() - img.originY);
    return x0 < x1 && y0 < y1;
}

Rect Union(const Rect& a, const Rect& b)
{
    if (a.Empty())
        return b;
    if (b.Empty())
        return a;
    const int x = std::min(a.x, b.x), y = std::min(a.y, b.y);
    return {x, y, std::max(a.Right(), b.Right()) - x, std::max(a.Bottom(), b.Bottom()) - y};
}

// Groups rectangles whose centres lie within tolerance of each other along
// one axis; groups come out in ascending order.
std::vector<std::vector<Rect>> GroupBy(std::vector<Rect> rects, bool byY, int tolerance)
{
    auto key = [byY](const Rect& r) { return byY ? r.CentreY() : r.CentreX(); };
    std::sort(rects.begin(), rects.end(), [&](const Rect& a, const Rect& b) { return key(a) < key(b); });
    std::vector<std::vector<Rect>> groups;
    for (const Rect& r : rects) {
        if (groups.empty() || key(r) - key(groups.back().back()) > tolerance)
            groups.emplace_back();
        groups.back().push_back(r);
    }
    return groups;
}

std::string Describe(const Rect& r)
{
    return std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" + std::to_string(r.y);
}

}  // namespace

std::vector<Rect> SolidAreas(const Image& img, Rgb c, int minW, int minH)
{
    std::vector<Rect> found;
    std::vector<char> seen(img.pixels.size(), 0);
    std::vector<int> stack;
    for (int y = 0; y < img.height; ++y) {
        for (int x = 0; x < img.width; ++x) {
            const int start = y * img.width + x;
            if (seen[start] || img.pixels[start] != c)
                continue;
            int x0 = x, x1 = x, y0 = y, y1 = y;
            seen[start] = 1;
            stack.assign(1, start);
            while (!stack.empty()) {
                const int i = stack.back();
                stack.pop_back();
                const int px = i % img.width, py = i / img.width;
                x0 = std::min(x0, px);
                x1 = std::max(x1, px);
                y0 = std::min(y0, py);
                y1 = std::max(y1, py);
                const int next[4][2] = {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
                for (const auto& n : next) {
                    if (n[0] < 0 || n[1] < 0 || n[0] >= img.width || n[1] >= img.height)
                        continue;
                    const int j = n[1] * img.width + n[0];
                    if (!seen[j] && img.pixels[j] == c) {
                        seen[j] = 1;
                        stack.push_back(j);
                    }
                }
            }
            const Rect r{x0 + img.originX, y0 + img.originY, x1 - x0 + 1, y1 - y0 + 1};
            if (r.w >= minW && r.h >= minH)
                found.push_back(r);
        }
    }
    return found;
}

int CountColour(const Image& img, const Rect& r, Rgb c)
{
    int x0, y0, x1, y1, n = 0;
    if (!Local(img, r, x0, y0, x1, y1))
        return 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += img.At(x, y) == c;
    return n;
}

int MinLuma(const Image& img, const Rect& r)
{
    int x0, y0, x1, y1, m = 255;
    if (!Local(img, r, x0, y0, x1, y1))
        return m;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            m = std::min(m, img.At(x, y).Luma());
    return m;
}

bool FindLineButtons(const Image& img, LineMap& out, std::string& why)
{
    std::vector<Rect> buttons = SolidAreas(img, colour::kLineInLow, 24, 12);
    const std::vector<Rect> high = SolidAreas(img, colour::kLineInHigh, 24, 12);
    buttons.insert(buttons.end(), high.begin(), high.end());
    const auto rows = GroupBy(buttons, true, 8);
    static const char* const kNames[4][7] = {
        {"RB6", "RB4", "RB2", "RB0", "RC4", "RC2", "RC0"},
        {"RB7", "RB5", "RB3", "RB1", "RC5", "RC3", "RC1"},
        {"RD1", "RD3", "RD5", "RD7", nullptr, nullptr, nullptr},
        {"RD0", "RD2", "RD4", "RD6", nullptr, nullptr, nullptr},
    };
    static const std::size_t kPerRow[4] = {7, 7, 4, 4};
    if (rows.size() != 4) {
        why = std::to_string(buttons.size()) + " line buttons in " + std::to_string(rows.size()) +
              " rows, expected 22 in 4 rows";
        return false;
    }
    out.clear();
    for (std::size_t r = 0; r < 4; ++r) {
        auto row = GroupBy(rows[r], false, 4);
        if (row.size() != kPerRow[r]) {
            why = "row " + std::to_string(r + 1) + " has " + std::to_string(row.size()) + " line buttons, expected " +
                  std::to_string(kPerRow[r]);
            return false;
        }
        for (std::size_t i = 0; i < row.size(); ++i)
            out[kNames[r][i]] = row[i].front();
    }
    return true;
}

bool FindLayout(const Image& img, Layout& out, std::string& why)
{
    if (!FindLineButtons(img, out.lines, why))
        return false;
    const int top = out.lines.at("RB6").y;

    // The status text: the exact red of "brak połączenia" above the lines.
    const std::vector<Rect> red = SolidAreas(img, colour::kStatusNoLink, 1, 1);
    Rect text;
    for (const Rect& r : red) {
        if (r.Bottom() < top)
            text = Union(text, r);
    }
    if (text.Empty() || text.w < 30) {
        why = "no red status text above the line buttons";
        return false;
    }
    out.status = {text.x - 4, text.y - 3, text.w + 8, text.h + 6};
    const Rect band{img.originX, text.y - 4, img.width, text.h + 8};

    // The COM field: the nearest white box left of the status field.
    Rect com;
    for (const Rect& w : SolidAreas(img, colour::kWhite, 12, 10)) {
        if (w.Bottom() < band.y || w.y > band.Bottom() || w.Contains(text.x, text.CentreY()) ||
            w.Right() > text.x)
            continue;
        if (com.Empty() || w.Right() > com.Right())
            com = w;
    }
    if (com.Empty()) {
        why = "no COM field left of the status field";
        return false;
    }
    out.comField = com;

    // The connect button: the first group of dark text from the left in the
    // row (the next one is the label "COM").
    std::vector<Rect> dark;
    int x0, y0, x1, y1;
    if (Local(img, {band.x, band.y, com.x - band.x, band.h}, x0, y0, x1, y1)) {
        for (int x = x0; x < x1; ++x)
            for (int y = y0; y < y1; ++y)
                if (img.At(x, y).Luma() < 90)
                    dark.push_back({x + img.originX, y + img.originY, 1, 1});
    }
    const auto groups = GroupBy(dark, false, 12);
    if (groups.size() < 2) {
        why = "no button label left of the COM field";
        return false;
    }
    Rect label;
    for (const Rect& r : groups.front())
        label = Union(label, r);
    out.connectButton = label;

    // The mode selector right of the status field: its caption and two item
    // labels are the last three lines of dark text above the lines.
    dark.clear();
    const Rect modes{out.status.Right() + 8, text.y - 3 * text.h, img.originX + img.width - out.status.Right() - 8,
                     top - 6 - (text.y - 3 * text.h)};
    if (Local(img, modes, x0, y0, x1, y1)) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (img.At(x, y).Luma() < 90)
                    dark.push_back({x + img.originX, y + img.originY, 1, 1});
    }
    std::vector<Rect> textLines;
    for (const auto& g : GroupBy(dark, true, 3)) {
        Rect line;
        for (const Rect& r : g)
            line = Union(line, r);
        if (line.h >= 5)
            textLines.push_back(line);
    }
    if (textLines.size() < 3) {
        why = "no mode selector right of the status field";
        return false;
    }
    out.modeItems[0] = textLines[textLines.size() - 2];
    out.modeItems[1] = textLines.back();

    const std::vector<Rect> board = SolidAreas(img, colour::kBoard, 100, 20);
    if (board.empty()) {
        why = "no board picture";
        return false;
    }
    out.board = *std::max_element(board.begin(), board.end(),
                                  [](const Rect& a, const Rect& b) { return a.w * a.h < b.w * b.h; });

    const Rect& upper = out.lines.at("RB6");
    const Rect& lower = out.lines.at("RB7");
    const Rect& right = out.lines.at("RB0");
    out.pinNamesB = {upper.x, upper.Bottom() + 2, right.Right() - upper.x, lower.y - upper.Bottom() - 4};
    if (out.pinNamesB.Empty()) {
        why = "no room for pin names between " + Describe(upper) + " and " + Describe(lower);
        return false;
    }
    return true;
}

bool FindJumpers(const Image& img, const Layout& layout, Rect (&out)[2], std::string& why)
{
    std::vector<Rect> boxes;
    for (const Rect& w : SolidAreas(img, colour::kWhite, 6, 6)) {
        if (w.w <= 24 && w.h <= 24 && std::abs(w.w - w.h) <= 4 && w.Right() <= layout.board.x &&
            w.y >= layout.board.Bottom())
            boxes.push_back(w);
    }
    if (boxes.size() != 2) {
        why = std::to_string(boxes.size()) + " check boxes below and left of the board, expected 2";
        return false;
    }
    std::sort(boxes.begin(), boxes.end(), [](const Rect& a, const Rect& b) { return a.y < b.y; });
    out[0] = boxes[0];
    out[1] = boxes[1];
    return true;
}

Status ReadStatus(const Image& img, const Layout& layout)
{
    const int linked = CountColour(img, layout.status, colour::kStatusLinked);
    const int noLink = CountColour(img, layout.status, colour::kStatusNoLink);
    // A few pixels of the exact colour appear at the edges of any anti-aliased
    // text; the text itself gives dozens.
    if (linked >= 20 && noLink < 5)
        return Status::Linked;
    if (noLink >= 20 && linked < 5)
        return Status::NoLink;
    return Status::Unknown;
}

const char* StatusName(Status s)
{
    switch (s) {
    case Status::Linked:
        return "KARTA DOŁĄCZONA (blue)";
    case Status::NoLink:
        return "brak połączenia (red)";
    default:
        return "neither";
    }
}

LineLook ReadLine(const Image& img, const Rect& button)
{
    const int area = button.w * button.h;
    if (CountColour(img, button, colour::kLineInHigh) * 2 > area)
        return LineLook::InHigh;
    if (CountColour(img, button, colour::kLineInLow) * 2 > area)
        return LineLook::InLow;
    return LineLook::Other;
}

}  // namespace e2e
