#include "host/image_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

#ifdef RUVHOST_WITH_ZLIB
#include <cstdlib>

#include <zlib.h>

namespace {

// stb's own deflate is slow on large pictures (most of the time of an
// 8192-pixel preview): zlib's fastest level does the same job in a fraction
// of it. stb frees the block it gets with STBIW_FREE, free by default.
unsigned char* ZlibCompress(unsigned char* data, int length, int* outLength, int /*quality*/) {
    uLongf size = compressBound(static_cast<uLong>(length));
    auto* out = static_cast<unsigned char*>(std::malloc(size));
    if (!out || compress2(out, &size, data, static_cast<uLong>(length), Z_BEST_SPEED) != Z_OK) {
        std::free(out);
        return nullptr;
    }
    *outLength = static_cast<int>(size);
    return out;
}

}  // namespace

#define STBIW_ZLIB_COMPRESS ZlibCompress
#endif

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <stb_easy_font.h>

Image LoadImage(const std::string& path) {
    Image image;
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
    if (!data) {
        image.width = image.height = 0;
        return image;
    }
    image.rgb.assign(data, data + static_cast<size_t>(image.width) * image.height * 3);
    stbi_image_free(data);
    return image;
}

namespace {

// stb takes the row filter from a global, which would otherwise carry one
// encoding's choice into every later one: each encoding sets it.
void UseRowFilter(PngRows rows) { stbi_write_force_png_filter = rows == PngRows::Sub ? 1 : -1; }

}  // namespace

std::vector<uint8_t> EncodePng(const Image& image, PngRows rows) {
    std::vector<uint8_t> out;
    if (image.Empty()) return out;
    UseRowFilter(rows);
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::vector<uint8_t>*>(context);
            bytes->insert(bytes->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &out, image.width, image.height, 3, image.rgb.data(), image.width * 3);
    return out;
}

bool WritePng(const std::string& path, const Image& image, PngRows rows) {
    if (image.Empty()) return false;
    UseRowFilter(rows);
    // Through a callback of ours: stb's own file writing does not look at
    // what fwrite and fclose return, and a full disk would go unnoticed.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    struct Sink {
        std::FILE* file;
        int error;
    } sink{file, 0};
    const int encoded = stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* to = static_cast<Sink*>(context);
            if (!to->error && std::fwrite(data, 1, static_cast<size_t>(size), to->file) != static_cast<size_t>(size))
                to->error = errno ? errno : EIO;
        },
        &sink, image.width, image.height, 3, image.rgb.data(), image.width * 3);
    if (std::fclose(file) != 0 && !sink.error) sink.error = errno ? errno : EIO;
    if (sink.error) errno = sink.error;
    return encoded != 0 && !sink.error;
}

bool WriteBmp(const std::string& path, const Image& image) {
    if (image.Empty()) return false;
    return stbi_write_bmp(path.c_str(), image.width, image.height, 3, image.rgb.data()) != 0;
}

void DrawText(Image& image, int x, int y, const std::string& text, int scale, const uint8_t colour[3]) {
    // The font gives axis-aligned quads, four vertices of 16 bytes each
    // (x, y, z as floats, then a colour), about 270 bytes a character.
    std::vector<char> buffer(text.size() * 300 + 64);
    std::string line = text;
    const int quads = stb_easy_font_print(0, 0, line.data(), nullptr, buffer.data(), static_cast<int>(buffer.size()));
    for (int q = 0; q < quads; ++q) {
        float corner[2][2];
        std::memcpy(corner[0], &buffer[static_cast<size_t>(q) * 64], 8);       // first vertex: x, y
        std::memcpy(corner[1], &buffer[static_cast<size_t>(q) * 64 + 32], 8);  // third vertex: the opposite corner
        const int x0 = std::max(0, x + static_cast<int>(corner[0][0]) * scale);
        const int y0 = std::max(0, y + static_cast<int>(corner[0][1]) * scale);
        const int x1 = std::min(image.width, x + static_cast<int>(corner[1][0]) * scale);
        const int y1 = std::min(image.height, y + static_cast<int>(corner[1][1]) * scale);
        for (int py = y0; py < y1; ++py)
            for (int px = x0; px < x1; ++px) std::copy(colour, colour + 3, image.Pixel(px, py));
    }
}
