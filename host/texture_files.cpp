/*
 * Resolves stored texture names to files on disk, decodes them, and copies them beside an export.
 * A lookup cuts the name to its last component, then goes through three caches: results by
 * component, decode outcomes by path, and kept images by path. Failed searches are cached like
 * successful ones, so files added or changed during the import may go unnoticed. Copying is
 * separate from the lookup and uses none of its state.
 */
#include "host/texture_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "host/output_file.h"
#include "host/text_format.h"

// A name ending in a separator, such as "C:\MAPS\", gives an empty string, which Look treats as a
// name that leads nowhere.
std::string TextureBaseName(const std::string& name) {
    size_t cut = name.find_last_of("/\\:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

namespace {

bool SameContents(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ec;
    // The sizes have to match before the contents are compared, because std::equal with three
    // iterators reads the second file as far as the first one goes.
    if (std::filesystem::file_size(a, ec) != std::filesystem::file_size(b, ec) || ec) return false;
    std::ifstream first(a, std::ios::binary), second(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second));
}

// Copies from to to, and gives 0 or the system's error number (the
// standard library's copy_file says EIO for a write that a full disk or a
// file-size limit cuts short).
int CopyBytes(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::FILE* in = std::fopen(from.string().c_str(), "rb");
    if (!in) return errno ? errno : EIO;
    std::FILE* out = std::fopen(to.string().c_str(), "wb");
    if (!out) {
        // The error number is saved before fclose, which may change errno.
        const int failed = errno ? errno : EIO;
        std::fclose(in);
        return failed;
    }
    std::vector<char> buffer(64 * 1024);
    int failed = 0;
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        // A read of 0 bytes means the end of the file or an error, and only ferror tells which; a
        // short read above 0 is still written first.
        if (got == 0) {
            if (std::ferror(in)) failed = errno ? errno : EIO;
            break;
        }
        if (std::fwrite(buffer.data(), 1, got, out) != got) {
            failed = errno ? errno : EIO;
            break;
        }
    }
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here; an
    // earlier error keeps precedence.
    if (std::fclose(out) != 0 && !failed) failed = errno ? errno : EIO;
    std::fclose(in);
    return failed;
}

}  // namespace

bool CopyTextureInto(const std::filesystem::path& found, const std::filesystem::path& directory, std::string& copyName,
                     std::string& error) {
    namespace fs = std::filesystem;
    const std::string stem = found.stem().string(), extension = found.extension().string();
    std::error_code ec;
    // Tries WOOD.TGA, WOOD-2.TGA, WOOD-3.TGA and so on, until a name is free or already holds this
    // texture. Checking the contents at each step is what lets a repeated export reuse its earlier
    // WOOD-2.TGA instead of adding another copy.
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? found.filename().string() : stem + "-" + std::to_string(n) + extension;
        const fs::path target = directory / name;
        if (!fs::exists(target, ec)) {
            // The bytes go to the temporary path first, and copyName is set only once Commit has
            // succeeded.
            OutputFile copy(target);
            if (const int failed = CopyBytes(found, copy.temp())) {
                copy.Fail(failed, error);
                // Set after Fail, which is handed the same string, so that the caller gets this
                // text with both paths.
                error = "cannot copy " + found.string() + " to " + target.string() + ": " +
                        std::generic_category().message(failed);
                return false;
            }
            if (!copy.Commit(error)) return false;
            copyName = name;
            return true;
        }
        if (fs::equivalent(found, target, ec) || SameContents(found, target)) {
            copyName = name;
            return true;
        }
    }
}

TextureLookup::TextureLookup(std::string folder, bool keep) : directory(std::move(folder)), keepImages(keep) {}

std::shared_ptr<const Image> TextureLookup::Decode(const std::string& path) {
    // Counted before the load, so a file that does not decode counts as well.
    ++imageReads;
    Image decoded = LoadImage(path);
    if (decoded.Empty()) return nullptr;
    return std::make_shared<const Image>(std::move(decoded));
}

// The reference returned points into byBase and stays valid when later lookups add entries, since
// unordered_map does not move its elements on a rehash.
const TextureLookup::Found& TextureLookup::Look(const std::string& base) {
    auto known = byBase.find(base);
    if (known != byBase.end()) return known->second;
    // The entry is made before the search, so a name that leads to no file is remembered too and
    // is not searched for again.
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
            // Set before the listing, so a folder that cannot be read is not tried again for each
            // name.
            folderListed = true;
            ++folderReads;
            for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                // Each entry gets its own error code: the loop stops on ec, and one unreadable
                // entry must not end the listing.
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
    // Stored before the next line moves image away, which would leave it null.
    found.decodable = decodes[found.path] = image != nullptr;
    if (keepImages && image) images.emplace(found.path, std::move(image));
    return found;
}

TextureFile TextureLookup::Find(const std::string& name) {
    const Found& found = Look(TextureBaseName(name));
    return {name, found.path, found.tried, found.decodable};
}

// With keepImages off, Look has decoded the file only to test it, so the first call here decodes
// it again; the image is then kept whatever keepImages says, and later calls share it.
std::shared_ptr<const Image> TextureLookup::ImageOf(const std::string& name) {
    const Found& found = Look(TextureBaseName(name));
    if (!found.decodable) return nullptr;
    auto known = images.find(found.path);
    if (known != images.end()) return known->second;
    std::shared_ptr<const Image> image = Decode(found.path);
    if (image) images.emplace(found.path, image);
    return image;
}
