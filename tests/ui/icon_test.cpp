// The icon, rendered of ui/morvik.svg in the build: the Windows icon files
// hold the sizes and depths each use needs, the small sizes are sharp and the
// 16-colour images show the same pixels, and the window's bundle holds every
// size.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/image.h>

#include "ui/icon.h"

namespace {

struct Entry {
    int size;
    int bits;
    bool png;
};

unsigned Le(const std::vector<unsigned char>& d, std::size_t at, int bytes)
{
    unsigned v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | d.at(at + i);
    return v;
}

// The images of an .ico as its directory and each image's own header say.
std::vector<Entry> ReadIco(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> d{std::istreambuf_iterator<char>(in), {}};
    std::vector<Entry> entries;
    EXPECT_GE(d.size(), 6u);
    if (d.size() < 6 || Le(d, 0, 2) != 0 || Le(d, 2, 2) != 1)
        return entries;
    for (unsigned i = 0; i < Le(d, 4, 2); ++i) {
        const std::size_t e = 6 + 16 * i;
        const int size = d.at(e) == 0 ? 256 : d.at(e);
        const int bits = static_cast<int>(Le(d, e + 6, 2));
        const std::size_t at = Le(d, e + 12, 4);
        EXPECT_LE(at + Le(d, e + 8, 4), d.size());
        const bool png = Le(d, at, 4) == 0x474e5089u;
        if (png) {
            // IHDR: big-endian width and height, bit depth 8, colour type RGBA.
            EXPECT_EQ((d.at(at + 18) << 8) | d.at(at + 19), size);
            EXPECT_EQ(d.at(at + 24), 8);
            EXPECT_EQ(d.at(at + 25), 6);
        } else {
            EXPECT_EQ(Le(d, at, 4), 40u) << "BITMAPINFOHEADER";
            EXPECT_EQ(static_cast<int>(Le(d, at + 4, 4)), size);
            EXPECT_EQ(static_cast<int>(Le(d, at + 8, 4)), 2 * size);
            EXPECT_EQ(static_cast<int>(Le(d, at + 14, 2)), bits);
            EXPECT_EQ(d.at(e + 2), bits == 4 ? 16 : 0) << "colour count";
        }
        entries.push_back({size, bits, png});
    }
    return entries;
}

TEST(IconTest, WindowsIconsHoldTheirSizesAndDepths)
{
    const struct {
        const char* file;
        std::vector<int> sizes;
        int bits;
    } cases[] = {
        // Explorer, the Start menu, the installer, the taskbar at any scale.
        {"morvik.ico", {16, 20, 24, 32, 40, 48, 64, 256}, 32},
        // The resource "aaaa": 32 x 32 and 16 x 16 in 16 colours.
        {"morvik-aaaa.ico", {32, 16}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<Entry> entries = ReadIco(std::string(MORVIK_ICON_DIR "/") + c.file);
        ASSERT_EQ(entries.size(), c.sizes.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(entries[i].size);
            EXPECT_EQ(entries[i].size, c.sizes[i]);
            EXPECT_EQ(entries[i].bits, c.bits);
            // The 256 px image is a PNG inside the icon, as Windows takes it.
            EXPECT_EQ(entries[i].png, entries[i].size == 256);
        }
    }
}

// The drawing lies on a grid of 16 x 16 cells. At every size up to 48 px
// each pixel is either fully covered or empty and has one of the drawing's own
// colours (no grey fringes, also at 20, 24 and 40 px, which are not whole
// multiples of the grid), and the cell under each grid cell's centre is that
// of the 16 px image, so every size shows the same card. The 16-colour images
// of "aaaa" are the very pixels of the full icon, not a blurred and
// re-quantised copy.
TEST(IconTest, SmallSizesAreSharpAndTheSixteenColourImagesMatch)
{
    wxImage::AddHandler(new wxICOHandler);
    const wxString full = wxString::FromUTF8(MORVIK_ICON_DIR "/morvik.ico");
    const wxString aaaa = wxString::FromUTF8(MORVIK_ICON_DIR "/morvik-aaaa.ico");
    wxImage grid;
    ASSERT_TRUE(grid.LoadFile(full, wxBITMAP_TYPE_ICO, 0));
    ASSERT_EQ(grid.GetSize(), wxSize(16, 16));
    ASSERT_TRUE(grid.HasAlpha());
    std::set<std::uint32_t> colours;
    auto rgb = [](const wxImage& im, int x, int y) {
        return (std::uint32_t{im.GetRed(x, y)} << 16) | (std::uint32_t{im.GetGreen(x, y)} << 8) |
               im.GetBlue(x, y);
    };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (grid.GetAlpha(x, y) != 0)
                colours.insert(rgb(grid, x, y));

    const struct {
        int size, fullIndex, aaaaIndex;  // aaaaIndex -1: not in "aaaa"
    } cases[] = {{16, 0, 1}, {20, 1, -1}, {24, 2, -1}, {32, 3, 0}, {40, 4, -1}, {48, 5, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        wxImage rgba, sixteen;
        ASSERT_TRUE(rgba.LoadFile(full, wxBITMAP_TYPE_ICO, c.fullIndex));
        ASSERT_EQ(rgba.GetSize(), wxSize(c.size, c.size));
        ASSERT_TRUE(rgba.HasAlpha());
        if (c.aaaaIndex >= 0) {
            ASSERT_TRUE(sixteen.LoadFile(aaaa, wxBITMAP_TYPE_ICO, c.aaaaIndex));
            ASSERT_EQ(sixteen.GetSize(), wxSize(c.size, c.size));
        }
        int opaque = 0;
        for (int y = 0; y < c.size; ++y) {
            for (int x = 0; x < c.size; ++x) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                const int alpha = rgba.GetAlpha(x, y);
                ASSERT_TRUE(alpha == 0 || alpha == 255) << alpha;
                if (sixteen.IsOk()) {
                    ASSERT_EQ(sixteen.IsTransparent(x, y), alpha == 0);
                }
                if (alpha == 0)
                    continue;
                ++opaque;
                ASSERT_EQ(colours.count(rgb(rgba, x, y)), 1u) << std::hex << rgb(rgba, x, y);
                if (sixteen.IsOk()) {
                    ASSERT_EQ(rgb(sixteen, x, y), rgb(rgba, x, y));
                }
            }
        }
        EXPECT_GT(opaque, c.size * c.size / 2) << "the card fills most of the icon";
        for (int j = 0; j < 16; ++j) {
            for (int i = 0; i < 16; ++i) {
                SCOPED_TRACE(testing::Message() << "cell " << i << "," << j);
                const int x = (2 * i + 1) * c.size / 32, y = (2 * j + 1) * c.size / 32;
                ASSERT_EQ(rgba.GetAlpha(x, y), grid.GetAlpha(i, j));
                if (grid.GetAlpha(i, j) != 0) {
                    ASSERT_EQ(rgb(rgba, x, y), rgb(grid, i, j));
                }
            }
        }
    }
}

TEST(IconTest, WindowBundleHoldsEverySize)
{
    const wxIconBundle icons = MorvikIcons();
    const int sizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
    EXPECT_EQ(icons.GetIconCount(), std::size(sizes));
    for (int size : sizes) {
        SCOPED_TRACE(size);
        const wxIcon icon = icons.GetIcon(wxSize(size, size), wxIconBundle::FALLBACK_NONE);
        ASSERT_TRUE(icon.IsOk());
        EXPECT_EQ(icon.GetWidth(), size);
        EXPECT_EQ(icon.GetHeight(), size);
    }
}

}  // namespace
