// Reading and writing image files (PNG, BMP, TGA, JPEG in; PNG, BMP out).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // rows top to bottom, three bytes a pixel

    bool Empty() const { return width <= 0 || height <= 0; }
    const uint8_t* Pixel(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
    uint8_t* Pixel(int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// An empty image when the file cannot be read or decoded.
Image LoadImage(const std::string& path);

bool WritePng(const std::string& path, const Image& image);
bool WriteBmp(const std::string& path, const Image& image);
