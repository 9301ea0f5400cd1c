// The preview picture: size, background, face colours, textures, framing,
// smooth shading, transparency, the sheet of views and the up axis.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <nlohmann/json.hpp>

#include "host/image_io.h"
#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

namespace hosttest {
namespace {

using Rgb = std::array<int, 3>;

Rgb At(const Image& image, int x, int y) {
    const uint8_t* p = image.Pixel(x, y);
    return {p[0], p[1], p[2]};
}

const Rgb Background = {96, 104, 120};

// Channel by channel within tolerance.
bool Close(const Rgb& a, const Rgb& b, int tolerance) {
    for (size_t i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

Image Render(const fs::path& dir, const std::string& options, const std::string& file) {
    RunResult run = RunHost("--png out.png " + options + " " + file, dir);
    EXPECT_EQ(run.status, 0) << run.err;
    return LoadImage((dir / "out.png").string());
}

// A square of the file's x-z plane (facing -y, the front view) from corner
// to corner of (x0, z0) and (x1, z1), at depth y, in one material.
Bytes FrontQuad(const char* name, const char* material, float x0, float z0, float x1, float z1, float y = 0) {
    return Object(name, TriMesh(Vertices({{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}}),
                                Faces({{0, 1, 2, 0}, {0, 2, 3, 0}}, FaceMaterial(material, {0, 1}))));
}

// A square seen square on fills the view: background only in the margin,
// and the diffuse colour itself where the light at the eye hits it.
TEST(Preview, SizeBackgroundAndDiffuseColour) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "square.3ds", FrontSquare());
    for (int size : {64, 101}) {
        SCOPED_TRACE(size);
        RunResult run = RunHost("--png out.png --view front --size " + std::to_string(size) + " square.3ds", dir);
        ASSERT_EQ(run.status, 0) << run.err;
        Image image = LoadImage((dir / "out.png").string());
        ASSERT_EQ(image.width, size);
        ASSERT_EQ(image.height, size);
        EXPECT_EQ(At(image, 0, 0), Background);
        EXPECT_EQ(At(image, size - 1, size - 1), Background);
        EXPECT_EQ(At(image, size / 2, size / 2), (Rgb{200, 40, 20}));
        EXPECT_EQ(At(image, size / 4, size * 3 / 4), (Rgb{200, 40, 20}));
    }
}

// Seen edge on, the square draws nothing: all background.
TEST(Preview, EdgeOnFaceDrawsNothing) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "square.3ds", FrontSquare());
    RunResult run = RunHost("--png out.png --view top --size 32 square.3ds", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    Image image = LoadImage((dir / "out.png").string());
    ASSERT_EQ(image.width, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(At(image, x, y), Background) << x << "," << y;
}

// One stray vertex far out does not shrink the picture to a dot: the
// rectangle, off the origin and four times as high as wide, is framed with
// some room around it (its height and a half at most) and in the middle.
// Whether a face names the stray vertex or none does: the outlier rule or
// the filter of unused vertices leaves it out.
TEST(Preview, StrayVertexDoesNotShrinkThePicture) {
    const fs::path dir = TestDirectory();
    std::vector<Point> points = {{2, 0, 5}, {3, 0, 5}, {3, 0, 9}, {2, 0, 9}};
    std::vector<Tri> rectangle = {{0, 1, 2, 0}, {0, 2, 3, 0}};
    // Points on the rectangle, each named by a face of one point (drawn as
    // nothing), so that the framing counts them.
    for (uint16_t i = 4; i < 16; ++i) {
        points.push_back({2.5f, 0, 5.5f + 0.25f * static_cast<float>(i - 4)});
        rectangle.push_back({i, i, i, 0});
    }
    points.push_back({4e9f, 0, 4e9f});
    std::vector<Tri> withStray = rectangle;
    withStray.push_back({16, 16, 16, 0});
    for (const auto& [name, faces] :
         {std::pair{"named by no face", rectangle}, std::pair{"named by a face", withStray}}) {
        SCOPED_TRACE(name);
        Bytes file =
            Main(Editor(Material(MaterialName("Paint"), Diffuse(ColourB(200, 40, 20))),
                        Object("Rectangle", TriMesh(Vertices(points), Faces(faces, FaceMaterial("Paint", {0, 1}))))));
        WriteBytes(dir / "stray.3ds", file);
        RunResult run = RunHost("--png out.png --view front --size 64 stray.3ds", dir);
        ASSERT_EQ(run.status, 0) << run.err;
        Image image = LoadImage((dir / "out.png").string());
        ASSERT_EQ(image.width, 64);
        // The rectangle spans at least 28 to 36 across and 13 to 51 down.
        for (auto [x, y] : {std::pair{32, 32}, std::pair{30, 16}, std::pair{34, 48}})
            EXPECT_EQ(At(image, x, y), (Rgb{200, 40, 20})) << x << "," << y;
        for (auto [x, y] : {std::pair{20, 32}, std::pair{44, 32}, std::pair{0, 0}})
            EXPECT_EQ(At(image, x, y), Background) << x << "," << y;
    }
}

// The nearer face hides the one behind it, from either side.
TEST(Preview, NearerFaceWins) {
    const fs::path dir = TestDirectory();
    auto square = [](float b) { return Vertices({{-1, b, -1}, {1, b, -1}, {1, b, 1}, {-1, b, 1}}); };
    // File b runs away from the front view: the red square at b = -1 is
    // nearer from the front, the blue one at b = 1 from the back.
    Bytes file = Main(
        Editor(Material(MaterialName("Red"), Diffuse(ColourB(255, 0, 0))),
               Material(MaterialName("Blue"), Diffuse(ColourB(0, 0, 255))),
               Object("Far", TriMesh(square(1), Faces({{0, 1, 2, 0}, {0, 2, 3, 0}}, FaceMaterial("Blue", {0, 1})))),
               Object("Near", TriMesh(square(-1), Faces({{0, 1, 2, 0}, {0, 2, 3, 0}}, FaceMaterial("Red", {0, 1}))))));
    WriteBytes(dir / "two.3ds", file);
    for (auto [view, colour] : {std::pair{"front", Rgb{255, 0, 0}}, std::pair{"back", Rgb{0, 0, 255}}}) {
        SCOPED_TRACE(view);
        RunResult run = RunHost(std::string("--png out.png --size 48 --view ") + view + " two.3ds", dir);
        ASSERT_EQ(run.status, 0) << run.err;
        Image image = LoadImage((dir / "out.png").string());
        ASSERT_EQ(image.width, 48);
        EXPECT_EQ(At(image, 24, 24), colour);
    }
}

// The texture file is found next to the model whatever the case of its
// name, and mapped with v running up: four colours in four quarters.
TEST(Preview, TextureFoundWithoutRegardToCase) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "square.3ds", FrontSquare("QUARTERS.BMP"));
    Image texture;
    texture.width = texture.height = 2;
    // Rows top to bottom: top-left, top-right, bottom-left, bottom-right.
    texture.rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    ASSERT_TRUE(WriteBmp((dir / "quarters.bmp").string(), texture));
    RunResult run = RunHost("--png out.png --view front --size 64 square.3ds", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    Image image = LoadImage((dir / "out.png").string());
    ASSERT_EQ(image.width, 64);
    EXPECT_EQ(At(image, 16, 16), (Rgb{10, 20, 30}));
    EXPECT_EQ(At(image, 48, 16), (Rgb{40, 50, 60}));
    EXPECT_EQ(At(image, 16, 48), (Rgb{70, 80, 90}));
    EXPECT_EQ(At(image, 48, 48), (Rgb{100, 110, 120}));

    // Without the image file the diffuse colour shows instead.
    fs::remove(dir / "quarters.bmp");
    run = RunHost("--png out.png --view front --size 64 square.3ds", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    image = LoadImage((dir / "out.png").string());
    EXPECT_EQ(At(image, 16, 16), (Rgb{200, 40, 20}));
}

// Several files: one picture each, named after its input.
TEST(Preview, OnePicturePerFile) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "a.3ds", FrontSquare());
    WriteBytes(dir / "b.3ds", TwoObjects());
    RunResult run = RunHost("--png view.png --size 20 a.3ds b.3ds", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"view-a.png", "view-b.png"}) {
        Image image = LoadImage((dir / name).string());
        EXPECT_EQ(image.width, 20) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "view.png"));
}

// A scene without geometry still gives a picture: background only.
TEST(Preview, NothingToDrawGivesBackground) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "camera.3ds", Main(Editor(Object("Camera01", Chunk(0x4700, Bytes(32, 0))))));
    RunResult run = RunHost("--png out.png --size 16 camera.3ds", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    Image image = LoadImage((dir / "out.png").string());
    ASSERT_EQ(image.width, 16);
    EXPECT_EQ(At(image, 8, 8), Background);
}

// A vertex at infinity or NaN (a face uses it, and the mesh's bounds take
// it in) neither blanks the picture nor moves the framing: the square is
// framed as if the broken face were not there.
TEST(Preview, NonFiniteVertexLeftOutOfTheFraming) {
    const fs::path dir = TestDirectory();
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (float bad : {inf, -inf, nan}) {
        SCOPED_TRACE(bad);
        Bytes file = Main(Editor(
            Material(MaterialName("Paint"), Diffuse(ColourB(200, 40, 20))),
            Object("Square",
                   TriMesh(Vertices({{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}, {bad, 0, 0.5f}}),
                           Faces({{0, 1, 2, 0}, {0, 2, 3, 0}, {1, 2, 4, 0}}, FaceMaterial("Paint", {0, 1, 2}))))));
        WriteBytes(dir / "broken.3ds", file);
        Image image = Render(dir, "--view front --size 64", "broken.3ds");
        ASSERT_EQ(image.width, 64);
        EXPECT_EQ(At(image, 32, 32), (Rgb{200, 40, 20}));
        EXPECT_EQ(At(image, 6, 32), (Rgb{200, 40, 20}));  // the square spans 3 to 61 here
        EXPECT_EQ(At(image, 1, 1), Background);
    }
}

// A ridge of two faces, each turned 45 degrees from the eye, meeting at the
// middle of the picture, on the ridge's vertices or each on its own at the
// same places. In one smoothing group, across shared vertices or welded
// ones, the ridge is lit as if seen square on; otherwise both faces show
// one flat shade, 0.2 + 0.8 cos 45.
TEST(Preview, SmoothingGroupsShadeSmoothly) {
    const fs::path dir = TestDirectory();
    struct Case {
        uint32_t left, right;
        bool separate;
        const char* options;
        bool smooth;
    } cases[] = {{1, 1, false, "", true},       {0x12, 0x30, false, "", true}, {0, 0, false, "", false},
                 {1, 2, false, "", false},      {1, 1, true, "", false},       {1, 1, true, "--weld", true},
                 {0, 0, true, "--weld", false}, {1, 2, true, "--weld", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.left) + " and " + std::to_string(c.right) + (c.separate ? ", separate " : " ") +
                     c.options);
        // Vertices 6 and 7 stand where 1 and 2 do.
        const uint16_t b = c.separate ? 6 : 1, t = c.separate ? 7 : 2;
        Bytes file = Main(Editor(Material(MaterialName("Paint"), Diffuse(ColourB(200, 200, 200))),
                                 Object("Ridge", TriMesh(Vertices({{-1, 0, -1},
                                                                   {0, -1, -1},
                                                                   {0, -1, 1},
                                                                   {-1, 0, 1},
                                                                   {1, 0, -1},
                                                                   {1, 0, 1},
                                                                   {0, -1, -1},
                                                                   {0, -1, 1}}),
                                                         Faces({{0, 1, 2, 0}, {0, 2, 3, 0}, {b, 4, 5, 0}, {b, 5, t, 0}},
                                                               FaceMaterial("Paint", {0, 1, 2, 3}),
                                                               Smoothing({c.left, c.left, c.right, c.right}))))));
        WriteBytes(dir / "ridge.3ds", file);
        Image image = Render(dir, std::string(c.options) + " --view front --size 64", "ridge.3ds");
        ASSERT_EQ(image.width, 64);
        const int flat = static_cast<int>(std::lround(200 * (0.2 + 0.8 * std::sqrt(0.5))));
        const Rgb ridge = At(image, 32, 32), outside = At(image, 6, 32);
        if (c.smooth) {
            EXPECT_TRUE(Close(ridge, {200, 200, 200}, 3)) << ridge[0];
            EXPECT_LT(outside[0], ridge[0] - 20) << "towards the outer edges the faces turn away";
        } else {
            EXPECT_EQ(ridge, (Rgb{flat, flat, flat}));
            EXPECT_EQ(outside, (Rgb{flat, flat, flat}));
        }
    }
}

// The background is a middle tone: black and white faces both stand out.
TEST(Preview, BlackAndWhiteBothShow) {
    const fs::path dir = TestDirectory();
    Bytes file = Main(Editor(Material(MaterialName("Black"), Diffuse(ColourB(0, 0, 0))),
                             Material(MaterialName("White"), Diffuse(ColourB(255, 255, 255))),
                             FrontQuad("Left", "Black", -1, -1, 0, 1), FrontQuad("Right", "White", 0, -1, 1, 1)));
    WriteBytes(dir / "two.3ds", file);
    Image image = Render(dir, "--view front --size 64", "two.3ds");
    ASSERT_EQ(image.width, 64);
    const Rgb black = At(image, 16, 32), white = At(image, 48, 32);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_GE(std::abs(black[i] - Background[i]), 64) << "black, channel " << i;
        EXPECT_GE(std::abs(white[i] - Background[i]), 64) << "white, channel " << i;
    }
}

// A half transparent blue square in front of an opaque red one, and beside
// it over the background: the colours mix half and half, whichever order
// the file lists them in. Fully transparent faces draw nothing.
TEST(Preview, TransparencyBlendsWithWhatLiesBehind) {
    const fs::path dir = TestDirectory();
    const Bytes red = Material(MaterialName("Red"), Diffuse(ColourB(255, 0, 0)));
    const Bytes glass = Material(MaterialName("Glass"), Diffuse(ColourB(0, 0, 255)), Transparency(PercentI(50)));
    const Bytes air = Material(MaterialName("Air"), Diffuse(ColourB(0, 255, 0)), Transparency(PercentI(100)));
    const Bytes behind = FrontQuad("Behind", "Red", -1, -1, 0, 1, 1);         // left half, far
    const Bytes front = FrontQuad("Front", "Glass", -1, -0.2f, 1, 0.2f, -1);  // a band across, near
    const Bytes clear = FrontQuad("Clear", "Air", -1, 0.5f, 1, 0.7f, -1);     // a band above it, near
    for (bool glassFirst : {false, true}) {
        SCOPED_TRACE(glassFirst ? "glass first" : "glass last");
        WriteBytes(dir / "glass.3ds", glassFirst ? Main(Editor(red, glass, air, front, clear, behind))
                                                 : Main(Editor(red, glass, air, behind, front, clear)));
        Image image = Render(dir, "--view front --size 64", "glass.3ds");
        ASSERT_EQ(image.width, 64);
        EXPECT_TRUE(Close(At(image, 16, 32), {128, 0, 128}, 1)) << "over red";
        EXPECT_TRUE(Close(At(image, 48, 32), {48, 52, 188}, 1)) << "over the background";
        EXPECT_EQ(At(image, 16, 48), (Rgb{255, 0, 0})) << "red alone";
        EXPECT_EQ(At(image, 16, 13), (Rgb{255, 0, 0})) << "red behind the clear band";
        EXPECT_EQ(At(image, 48, 13), Background) << "the clear band over the background";
    }
}

// A red square lying on a larger green floor, in one plane, with a half
// transparent band above part of it, as a box stands on the ground: the
// faces drawn first (the square) show where the two coincide, with or
// without the glass over them, and never in stripes of the one and the
// other. Seen along each row and each column, the red square is one run.
TEST(Preview, FacesInOnePlaneDoNotFight) {
    const fs::path dir = TestDirectory();
    auto square = [](const char* name, const char* material, float half, std::array<uint16_t, 6> cut, float z) {
        return Object(name, TriMesh(Vertices({{-half, -half, z}, {half, -half, z}, {half, half, z}, {-half, half, z}}),
                                    Faces({{cut[0], cut[1], cut[2], 0}, {cut[3], cut[4], cut[5], 0}},
                                          FaceMaterial(material, {0, 1}))));
    };
    const Bytes file = Main(
        Editor(Material(MaterialName("Red"), Diffuse(ColourB(255, 0, 0))),
               Material(MaterialName("Green"), Diffuse(ColourB(0, 255, 0))),
               Material(MaterialName("Glass"), Diffuse(ColourB(0, 0, 255)), Transparency(PercentI(50))),
               square("Glass", "Glass", 0.6f, {0, 1, 2, 0, 2, 3}, 0.5f),
               square("Base", "Red", 1, {0, 1, 3, 1, 2, 3}, 0), square("Floor", "Green", 2, {0, 1, 2, 0, 2, 3}, 0)));
    WriteBytes(dir / "floor.3ds", file);
    // Seen square on, every face is lit fully: the picture holds the
    // background, the floor, the square and the square under the glass, and
    // no colour of the glass laid on twice or of a crack.
    struct Case {
        const char* options;
        bool squareOn;
    } cases[] = {{"--view iso --size 64", false},    {"--view iso --size 512", false},
                 {"--view iso --size 1024", false},  {"--view top --size 256", true},
                 {"--view bottom --size 512", true}, {"--up y --view front --size 256", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Image image = Render(dir, c.options, "floor.3ds");
        ASSERT_GT(image.width, 0);
        if (c.squareOn) {
            int others = 0;
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x) {
                    const Rgb p = At(image, x, y);
                    others += p != Background && p != Rgb{0, 255, 0} && p != Rgb{255, 0, 0} && p != Rgb{128, 0, 128};
                }
            EXPECT_EQ(others, 0) << "pixels of another colour";
        }
        // Red, alone or under the glass: no green in it. The floor: no red.
        auto red = [&](int x, int y) {
            const Rgb p = At(image, x, y);
            return p[0] > 0 && p[1] == 0;
        };
        int redPixels = 0, lines = 0;
        for (bool rows : {true, false}) {
            for (int i = 0; i < image.width; ++i) {
                int runs = 0;
                for (int j = 0; j < image.width; ++j) {
                    const bool here = rows ? red(j, i) : red(i, j);
                    const bool before = j > 0 && (rows ? red(j - 1, i) : red(i, j - 1));
                    runs += here && !before;
                    redPixels += here && rows;
                }
                lines += runs > 1;
            }
        }
        EXPECT_GT(redPixels, 0) << "the square shows";
        EXPECT_EQ(lines, 0) << "rows or columns that cross the square more than once";
    }
}

// --view all: one sheet, top view above the front view, the right view
// beside it and iso in the corner, each a quarter. The square faces the
// front: edge-on from the top and the right, seen in the other two.
TEST(Preview, SheetOfFourViews) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "square.3ds", FrontSquare());
    Image image = Render(dir, "--view all --size 128", "square.3ds");
    ASSERT_EQ(image.width, 128);
    ASSERT_EQ(image.height, 128);
    EXPECT_EQ(At(image, 32, 32), Background) << "top";
    EXPECT_NE(At(image, 96, 32), Background) << "iso";
    EXPECT_EQ(At(image, 32, 96), (Rgb{200, 40, 20})) << "front";
    EXPECT_EQ(At(image, 96, 96), Background) << "right";
    EXPECT_NE(At(image, 64, 10), Background) << "the line between the views";
    // Each view's name in light letters in its corner.
    for (auto [x, y] : {std::pair{0, 0}, std::pair{64, 0}, std::pair{0, 64}, std::pair{64, 64}}) {
        int letters = 0;
        for (int dy = 0; dy < 14; ++dy)
            for (int dx = 0; dx < 40; ++dx) letters += At(image, x + dx, y + dy) == Rgb{230, 232, 236};
        EXPECT_GT(letters, 10) << "name of the view at " << x << "," << y;
    }
}

// --up y: the file's y axis points up. A square of the file's x-y plane,
// red above y = 0 and blue below, is seen square on from the front, red
// at the top; with the file's z up the front sees it edge on, and the view
// from the top shows it the same way up.
TEST(Preview, UpAxis) {
    const fs::path dir = TestDirectory();
    Bytes file = Main(
        Editor(Material(MaterialName("Red"), Diffuse(ColourB(255, 0, 0))),
               Material(MaterialName("Blue"), Diffuse(ColourB(0, 0, 255))),
               Object("Flat", TriMesh(Vertices({{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, 0, 0}, {1, 0, 0}}),
                                      Faces({{0, 1, 5, 0}, {0, 5, 4, 0}, {4, 5, 2, 0}, {4, 2, 3, 0}},
                                            FaceMaterial("Blue", {0, 1}), FaceMaterial("Red", {2, 3}))))));
    WriteBytes(dir / "flat.3ds", file);
    struct Case {
        const char* options;
        bool seen;
    } cases[] = {{"--up y --view front", true},
                 {"--up Y --view all", true},
                 {"--up z --view top", true},
                 {"--view front", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        Image image = Render(dir, std::string(c.options) + " --size 64", "flat.3ds");
        ASSERT_EQ(image.width, 64);
        // In the sheet the front view is the bottom left quarter.
        const bool sheet = std::string(c.options).find("all") != std::string::npos;
        const int x = sheet ? 16 : 32, top = sheet ? 40 : 16, bottom = sheet ? 56 : 48;
        if (c.seen) {
            EXPECT_EQ(At(image, x, top), (Rgb{255, 0, 0}));
            EXPECT_EQ(At(image, x, bottom), (Rgb{0, 0, 255}));
        } else {
            EXPECT_EQ(At(image, x, top), Background);
            EXPECT_EQ(At(image, x, bottom), Background);
        }
    }
    RunResult run = RunHost("--png out.png --up x flat.3ds", dir);
    EXPECT_EQ(run.status, 2);
}

// Every corpus file that imports gives a picture of the asked size, and one
// with faces shows something besides the background: the framing finds it.
TEST(Preview, CorpusFilesDrawSomething) {
    const fs::path corpus = CORPUS_DIR;
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    const fs::path dir = TestDirectory();
    size_t importing = 0, checked = 0, drawn = 0;
    for (const fs::path& file : CorpusFiles(corpus)) {
        SCOPED_TRACE(file.string());
        const bool complete = HoldsCompleteMainChunk(file);
        importing += complete;
        RunResult run = RunHost("--json --png out.png --size 40 " + Quote(file.string()), dir);
        EXPECT_EQ(run.status == 0, complete) << run.err;
        if (run.status != 0) continue;
        ++checked;
        const auto document = nlohmann::json::parse(run.out);
        const auto faces = document["files"][0]["totals"]["faces"].get<int64_t>();
        Image image = LoadImage((dir / "out.png").string());
        ASSERT_EQ(image.width, 40);
        ASSERT_EQ(image.height, 40);
        bool something = false;
        for (int y = 0; y < 40 && !something; ++y)
            for (int x = 0; x < 40 && !something; ++x) something = At(image, x, y) != Background;
        EXPECT_EQ(something, faces > 0);
        drawn += something;
        fs::remove(dir / "out.png");
    }
    std::printf("corpus: %zu of %zu files that import previewed, %zu with something drawn\n", checked, importing,
                drawn);
    EXPECT_EQ(checked, importing);
    EXPECT_GT(checked, 0u);
}

// Two half-transparent triangles sharing an edge that runs exactly through
// a line of pixel centres, upright and level: at 160 pixels, a scene 9
// wide is drawn 16 pixels to the unit, so an edge 1/32 from the middle
// passes through the centres of column 80 (or row 80). Each of those
// pixels goes to one face, blended once: the same colour as either face's
// inside, no darker line (both faces) and no crack (neither). Corners in
// either order.
TEST(Preview, SharedEdgeThroughPixelCentresIsDrawnOnce) {
    const fs::path dir = TestDirectory();
    const Bytes glass = Material(MaterialName("Glass"), Diffuse(ColourB(0, 0, 255)), Transparency(PercentI(50)));
    const float e = 1.0f / 32, h = 4.5f;
    for (bool upright : {true, false}) {
        for (bool reversed : {false, true}) {
            SCOPED_TRACE(std::string(upright ? "upright" : "level") + (reversed ? ", corners reversed" : ""));
            // (u, v) in the picture plane: the shared edge is u = e; a level
            // edge is the upright one turned a quarter round.
            auto at = [&](float u, float v) { return upright ? Point{u, 0, v} : Point{v, 0, -u}; };
            const std::vector<Point> corners = {at(-h, h), at(e, -h), at(e, h), at(h, -h)};
            std::vector<Tri> faces = {{0, 1, 2, 0}, {1, 3, 2, 0}};
            if (reversed)
                for (Tri& f : faces) std::swap(f.first, f.third);
            WriteBytes(dir / "edge.3ds",
                       Main(Editor(glass, Object("pane", TriMesh(Vertices(corners),
                                                                 Faces(faces, FaceMaterial("Glass", {0, 1})))))));
            const Image image = Render(dir, "--view front --size 160", "edge.3ds");
            ASSERT_EQ(image.width, 160);
            // Along the edge, against each face's inside beside it.
            auto pixel = [&](int across, int along) {
                return upright ? At(image, across, along) : At(image, along, across);
            };
            int differing = 0;
            for (int along = 40; along <= 120; ++along) {
                const Rgb inside = pixel(70, along);
                EXPECT_NE(inside, Background);
                EXPECT_EQ(pixel(90, along), inside);
                if (pixel(80, along) != inside) ++differing;
            }
            EXPECT_EQ(differing, 0) << "pixels on the edge unlike the faces' inside, e.g. (" << pixel(80, 80)[0] << ", "
                                    << pixel(80, 80)[1] << ", " << pixel(80, 80)[2] << ") against (" << pixel(70, 80)[0]
                                    << ", " << pixel(70, 80)[1] << ", " << pixel(70, 80)[2] << ")";
        }
    }
}

}  // namespace
}  // namespace hosttest
