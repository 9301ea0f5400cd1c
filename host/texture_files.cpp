#include "host/texture_files.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string TextureBaseName(const std::string& name) {
    size_t cut = name.find_last_of("/\\:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

TextureFile FindTexture(const std::string& name, const std::string& directory, Image* image) {
    TextureFile file;
    file.name = name;
    std::string base = TextureBaseName(name);
    if (base.empty()) return file;
    std::filesystem::path folder(directory.empty() ? "." : directory);
    file.tried.push_back((folder / base).string());

    // The exact name first, then any file of the folder whose name differs
    // only in letter case.
    std::error_code ec;
    std::filesystem::path found;
    if (std::filesystem::is_regular_file(folder / base, ec)) {
        found = folder / base;
    } else {
        std::string wanted = Lower(base);
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code fileEc;
            if (it->is_regular_file(fileEc) && Lower(it->path().filename().string()) == wanted) {
                found = it->path();
                break;
            }
        }
    }
    if (found.empty()) return file;
    file.path = found.string();
    Image decoded = LoadImage(file.path);
    file.decodable = !decoded.Empty();
    if (image) *image = std::move(decoded);
    return file;
}
