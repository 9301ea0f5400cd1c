// The texture lookups of one import (host/texture_files.h): what is found
// for a name, and that many names cost one listing of the folder and one
// decode per file, however many materials name them and however many
// outputs ask.
#include <gtest/gtest.h>

#include "host/texture_files.h"
#include "tests/host/run_host.h"

namespace hosttest {
namespace {

Image Pixel() {
    Image image;
    image.width = image.height = 1;
    image.rgb = {1, 2, 3};
    return image;
}

TEST(TextureLookup, FindsAsStoredOrInAnyLetterCase) {
    const fs::path dir = TestDirectory();
    ASSERT_TRUE(WriteBmp((dir / "crate.bmp").string(), Pixel()));
    ASSERT_TRUE(WriteBmp((dir / "Wall.BMP").string(), Pixel()));
    WriteBytes(dir / "notes.bmp", {'n', 'o'});
    const std::string folder = dir.string();
    struct Case {
        const char* name;
        std::string path;  // "" when nothing is found
        bool decodable;
    };
    const Case cases[] = {
        {"crate.bmp", (dir / "crate.bmp").string(), true},
        {"CRATE.BMP", (dir / "crate.bmp").string(), true},
        {"C:\\MAPS\\Crate.bmp", (dir / "crate.bmp").string(), true},
        {"maps/wall.bmp", (dir / "Wall.BMP").string(), true},
        {"NOTES.BMP", (dir / "notes.bmp").string(), false},
        {"GONE.BMP", "", false},
    };
    TextureLookup lookup(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextureFile file = lookup.Find(c.name);
        EXPECT_EQ(file.name, c.name);
        // A file system that ignores case finds the name as stored.
        if (c.path.empty())
            EXPECT_EQ(file.path, "");
        else
            EXPECT_TRUE(!file.path.empty() && fs::equivalent(file.path, c.path)) << file.path;
        EXPECT_EQ(file.decodable, c.decodable);
        ASSERT_EQ(file.tried.size(), 1u);
        EXPECT_EQ(file.tried[0], (dir / TextureBaseName(c.name)).string());
        EXPECT_EQ(lookup.ImageOf(c.name) != nullptr, c.decodable);
    }
    EXPECT_TRUE(lookup.Find("C:\\MAPS\\").tried.empty());
}

// A file naming one image through thousands of DOS paths, and thousands of
// images that are not there: the folder is listed once and the image
// decoded once (each name listed the folder and decoded its image, once per
// output, before).
TEST(TextureLookup, ManyNamesListTheFolderOnceAndDecodeEachFileOnce) {
    const fs::path dir = TestDirectory();
    ASSERT_TRUE(WriteBmp((dir / "crate.bmp").string(), Pixel()));
    for (bool keepImages : {true, false}) {
        SCOPED_TRACE(keepImages ? "images kept" : "images not kept");
        TextureLookup lookup(dir.string(), keepImages);
        for (int pass = 0; pass < 3; ++pass) {
            for (int i = 0; i < 2000; ++i) {
                const std::string n = std::to_string(i);
                ASSERT_TRUE(lookup.Find("D" + n + "\\CRATE.BMP").decodable);
                ASSERT_TRUE(lookup.Find("T" + n + ".BMP").path.empty());
            }
            ASSERT_NE(lookup.ImageOf("D7\\CRATE.BMP"), nullptr);
        }
        EXPECT_EQ(lookup.FolderReads(), 1);
        // Without the images kept, ImageOf decodes the file once more.
        EXPECT_EQ(lookup.ImageReads(), keepImages ? 1 : 2);
    }
}

}  // namespace
}  // namespace hosttest
