// Finding the image file behind a texture name. 3DS files store DOS names
// (upper case, sometimes with a DOS path), so a name is matched against the
// files of the 3DS file's folder without regard to case, and only its last
// path component counts. Used by every output that shows, names or warns
// about a texture: the preview, OBJ, glTF and the warnings.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/image_io.h"

struct TextureFile {
    std::string name;                // as the material stores it
    std::string path;                // the file found; empty when none matched
    std::vector<std::string> tried;  // where it was looked for (any letter case)
    bool decodable = false;          // path holds an image that LoadImage reads
};

// The last component of a stored name: after the last '/', '\\' or ':'.
std::string TextureBaseName(const std::string& name);

// Copies the texture file found into directory, beside an export that
// names it (--copy-textures), and gives the copy's name: the file's own, or,
// when a different file of that name is already there (another model's
// texture), that name with -2, -3 ... before the extension. The same file,
// or a copy of it, already there is used as it is. On failure returns false
// with a one-line reason in error.
bool CopyTextureInto(const std::filesystem::path& found, const std::filesystem::path& directory, std::string& copyName,
                     std::string& error);

// The texture lookups of one import, in one folder ("" means the current
// one): the exact name first, then the first file of the folder whose name
// differs only in letter case. The folder's names are read at most once and
// each file found is decoded at most once, however many names lead to it
// and however many outputs ask (a file can name one image through thousands
// of DOS paths, or thousands of images that are not there).
class TextureLookup {
public:
    // keepImages: hold each decoded image for ImageOf (the preview and the
    // glTF export want them) instead of decoding only to tell whether it
    // decodes.
    explicit TextureLookup(std::string directory, bool keepImages = true);

    TextureFile Find(const std::string& name);
    // The decoded image of the file name leads to; null when there is none
    // or it does not decode.
    std::shared_ptr<const Image> ImageOf(const std::string& name);

    int FolderReads() const { return folderReads; }  // times the folder was listed
    int ImageReads() const { return imageReads; }    // image files decoded

private:
    struct Found {
        std::string path;
        std::vector<std::string> tried;
        bool decodable = false;
    };
    const Found& Look(const std::string& base);
    std::shared_ptr<const Image> Decode(const std::string& path);

    std::string directory;
    bool keepImages;
    std::unordered_map<std::string, Found> byBase;  // by the last component as stored
    bool folderListed = false;
    std::unordered_map<std::string, std::string> byLowerName;              // the folder's files, first of each name
    std::unordered_map<std::string, bool> decodes;                         // by path: whether it decodes
    std::unordered_map<std::string, std::shared_ptr<const Image>> images;  // by path, the ones kept
    int folderReads = 0, imageReads = 0;
};
