#include "host/image_io.h"

#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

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
    return stbi_write_png(path.c_str(), image.width, image.height, 3, image.rgb.data(), image.width * 3) != 0;
}

bool WriteBmp(const std::string& path, const Image& image) {
    if (image.Empty()) return false;
    return stbi_write_bmp(path.c_str(), image.width, image.height, 3, image.rgb.data()) != 0;
}
