#include "host/image_io.h"

#include <cstring>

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

bool WritePng(const std::string& path, const Image& image) {
    if (image.Empty()) return false;
    // One filter for every row instead of trying all five on each: a
    // quarter of the time, and previews (flat colours, smooth shades)
    // compress about as well.
    stbi_write_force_png_filter = 1;  // each byte less the one to its left
    return stbi_write_png(path.c_str(), image.width, image.height, 3, image.rgb.data(), image.width * 3) != 0;
}

bool WriteBmp(const std::string& path, const Image& image) {
    if (image.Empty()) return false;
    return stbi_write_bmp(path.c_str(), image.width, image.height, 3, image.rgb.data()) != 0;
}
