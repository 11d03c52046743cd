// The icon "aaaa": the built-in images and the Windows resource made from
// them must show the same pixels.
#include <set>

#include <gtest/gtest.h>
#include <wx/image.h>

#include "ui/icon.h"

namespace {

TEST(IconTest, TwoSizesOfAtMostSixteenColours)
{
    for (int size : {32, 16}) {
        SCOPED_TRACE(size);
        ASSERT_NE(MorvikIconXpm(size), nullptr);
        const wxImage image(MorvikIconXpm(size));
        ASSERT_TRUE(image.IsOk());
        EXPECT_EQ(image.GetWidth(), size);
        EXPECT_EQ(image.GetHeight(), size);
        std::set<unsigned long> colours;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (!image.IsTransparent(x, y))
                    colours.insert((image.GetRed(x, y) << 16) | (image.GetGreen(x, y) << 8) |
                                   image.GetBlue(x, y));
        EXPECT_LE(colours.size(), 15u) << "16 with the transparent one";
    }
    EXPECT_EQ(MorvikIconXpm(48), nullptr);

    const wxIconBundle icons = MorvikIcons();
    EXPECT_EQ(icons.GetIconCount(), 2u);
    EXPECT_TRUE(icons.GetIcon(wxSize(32, 32), wxIconBundle::FALLBACK_NONE).IsOk());
    EXPECT_TRUE(icons.GetIcon(wxSize(16, 16), wxIconBundle::FALLBACK_NONE).IsOk());
}

TEST(IconTest, WindowsResourceHasTheSamePixels)
{
    wxImage::AddHandler(new wxICOHandler);
    const wxString ico = wxString::FromUTF8(MORVIK_SOURCE_DIR "/app/morvik.ico");
    const int sizes[] = {32, 16};
    for (int index = 0; index < 2; ++index) {
        const int size = sizes[index];
        SCOPED_TRACE(size);
        wxImage fromIco;
        ASSERT_TRUE(fromIco.LoadFile(ico, wxBITMAP_TYPE_ICO, index));
        const wxImage fromXpm(MorvikIconXpm(size));
        ASSERT_EQ(fromIco.GetSize(), fromXpm.GetSize());
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
                ASSERT_EQ(fromIco.IsTransparent(x, y), fromXpm.IsTransparent(x, y));
                if (fromXpm.IsTransparent(x, y))
                    continue;
                ASSERT_EQ(fromIco.GetRed(x, y), fromXpm.GetRed(x, y));
                ASSERT_EQ(fromIco.GetGreen(x, y), fromXpm.GetGreen(x, y));
                ASSERT_EQ(fromIco.GetBlue(x, y), fromXpm.GetBlue(x, y));
            }
        }
    }
}

}  // namespace
