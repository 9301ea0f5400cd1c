#include "host/texture_files.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "host/text_format.h"

std::string TextureBaseName(const std::string& name) {
    size_t cut = name.find_last_of("/\\:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

TextureLookup::TextureLookup(std::string folder, bool keep) : directory(std::move(folder)), keepImages(keep) {}

std::shared_ptr<const Image> TextureLookup::Decode(const std::string& path) {
    ++imageReads;
    Image decoded = LoadImage(path);
    if (decoded.Empty()) return nullptr;
    return std::make_shared<const Image>(std::move(decoded));
}

const TextureLookup::Found& TextureLookup::Look(const std::string& base) {
    auto known = byBase.find(base);
    if (known != byBase.end()) return known->second;
    Found& found = byBase[base];
    if (base.empty()) return found;
    std::filesystem::path folder(directory.empty() ? "." : directory);
    found.tried.push_back((folder / base).string());

    // The exact name first, then any file of the folder whose name differs
    // only in letter case (the first the folder lists).
    std::error_code ec;
    if (std::filesystem::is_regular_file(folder / base, ec)) {
        found.path = (folder / base).string();
    } else {
        if (!folderListed) {
            folderListed = true;
            ++folderReads;
            for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code fileEc;
                if (it->is_regular_file(fileEc))
                    byLowerName.try_emplace(AsciiLower(it->path().filename().string()), it->path().string());
            }
        }
        auto match = byLowerName.find(AsciiLower(base));
        if (match != byLowerName.end()) found.path = match->second;
    }
    if (found.path.empty()) return found;
    // Several names can lead to one file: it is decoded once.
    auto seen = decodes.find(found.path);
    if (seen != decodes.end()) {
        found.decodable = seen->second;
        return found;
    }
    std::shared_ptr<const Image> image = Decode(found.path);
    found.decodable = decodes[found.path] = image != nullptr;
    if (keepImages && image) images.emplace(found.path, std::move(image));
    return found;
}

TextureFile TextureLookup::Find(const std::string& name) {
    const Found& found = Look(TextureBaseName(name));
    return {name, found.path, found.tried, found.decodable};
}

std::shared_ptr<const Image> TextureLookup::ImageOf(const std::string& name) {
    const Found& found = Look(TextureBaseName(name));
    if (!found.decodable) return nullptr;
    auto known = images.find(found.path);
    if (known != images.end()) return known->second;
    std::shared_ptr<const Image> image = Decode(found.path);
    if (image) images.emplace(found.path, image);
    return image;
}
