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

// Writes a line of text (ASCII, a simple built-in font about 7 pixels tall
// times scale) into the image with its top left corner at (x, y), clipped
// to the image.
void DrawText(Image& image, int x, int y, const std::string& text, int scale, const uint8_t colour[3]);
bool WriteBmp(const std::string& path, const Image& image);
