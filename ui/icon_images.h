// The window icon's images on Linux: PNG files rendered of ui/morvik.svg at
// build time and built into the program (icon_images.cpp, generated).
#pragma once

#include <cstddef>

struct MorvikIconImage {
    const unsigned char* png;
    std::size_t length;
};

extern const MorvikIconImage kMorvikIconImages[];
extern const std::size_t kMorvikIconImageCount;
