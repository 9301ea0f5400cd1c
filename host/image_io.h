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

// How a PNG's rows are filtered before they are deflated: each row by the
// best of the five filters (stb's own choice, the smaller file), or every
// row by Sub (each byte less the one to its left: a quarter of the time, and
// previews, flat colours and smooth shades, compress about as well).
enum class PngRows { Best, Sub };

// A PNG of the image in memory; empty when it cannot be encoded. The bytes
// depend on the image and rows alone, whatever was encoded before.
std::vector<uint8_t> EncodePng(const Image& image, PngRows rows);

bool WritePng(const std::string& path, const Image& image, PngRows rows = PngRows::Sub);

// Writes a line of text (ASCII, a simple built-in font about 7 pixels tall
// times scale) into the image with its top left corner at (x, y), clipped
// to the image.
void DrawText(Image& image, int x, int y, const std::string& text, int scale, const uint8_t colour[3]);
bool WriteBmp(const std::string& path, const Image& image);
