// The preview picture: size, background, face colours, textures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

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

const Rgb Background = {40, 44, 52};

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

// One stray vertex far out does not shrink the picture to a dot: the square
// is framed with some room around it (its width and a half).
TEST(Preview, StrayVertexDoesNotShrinkThePicture) {
    const fs::path dir = TestDirectory();
    std::vector<Point> points = {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}};
    for (int i = 0; i < 12; ++i) points.push_back({0.1f * static_cast<float>(i) - 0.5f, 0, 0});  // on the square
    points.push_back({4e9f, 0, 4e9f});                                                           // named by no face
    Bytes file = Main(Editor(Material(MaterialName("Paint"), Diffuse(ColourB(200, 40, 20))),
                             Object("Square", TriMesh(Vertices(points), Faces({{0, 1, 2, 0}, {0, 2, 3, 0}},
                                                                              FaceMaterial("Paint", {0, 1}))))));
    WriteBytes(dir / "stray.3ds", file);
    RunResult run = RunHost("--png out.png --view front --size 64 stray.3ds", dir);
    ASSERT_EQ(run.status, 0) << run.err;
    Image image = LoadImage((dir / "out.png").string());
    ASSERT_EQ(image.width, 64);
    EXPECT_EQ(At(image, 32, 32), (Rgb{200, 40, 20}));
    EXPECT_EQ(At(image, 16, 48), (Rgb{200, 40, 20}));  // the square spans 13 to 51 here
    EXPECT_EQ(At(image, 0, 0), Background);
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

}  // namespace
}  // namespace hosttest
