// --html: each page, opened in Debian's headless chromium (driven by
// tests/host/html/check_pages.mjs, installed by tests/host/html/install.sh),
// loads without a console error or a request to the network, draws the
// model on its canvas (not only the background), turns it when dragged with
// the mouse, and lists the meshes and material entries with the counts of
// the import itself (ruvhost's own --json --full). Fixtures built here and
// the bundled sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/image_io.h"
#include "host/text_format.h"
#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

namespace hosttest {
namespace {

using nlohmann::json;

bool IsAscii(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The page's name for a name of the JSON document, when it can be told:
// names that are not ASCII may have come from bytes that are not UTF-8,
// which the page escapes and the document reads as Latin-1.
bool PageName(const json& name, std::string& quoted) {
    if (!name.is_string() || !IsAscii(name.get<std::string>())) return false;
    quoted = QuoteName(name.get<std::string>());
    return true;
}

// The page's tables and totals against the import's document.
void ExpectCountsOfImport(const json& page, const json& file) {
    const json& meshes = file["meshes"];
    ASSERT_EQ(page["meshes"].size(), meshes.size());
    size_t materialRows = 0;
    for (size_t i = 0; i < meshes.size(); ++i) {
        const json& mesh = meshes[i];
        const json& row = page["meshes"][i];
        SCOPED_TRACE("mesh " + std::to_string(i));
        std::string name;
        if (PageName(mesh["name"], name)) {
            EXPECT_EQ(row[0], name);
        }
        EXPECT_EQ(row[1], std::to_string(mesh["vertexCount"].get<int>()));
        EXPECT_EQ(row[2], std::to_string(mesh["faceCount"].get<int>()));
        EXPECT_EQ(row[3], std::to_string(mesh["mappingCoordCount"].get<int>()));
        EXPECT_EQ(row[4], mesh["hasSmoothingGroups"].get<bool>() ? "yes" : "no");

        // Faces per entry of the material list: every face uses entry 0
        // when the per-face list is empty.
        const json& materials = mesh["materials"];
        std::vector<int> faces(materials.size(), 0);
        const json& faceMaterials = mesh["faceMaterials"];
        if (faceMaterials.empty() && !faces.empty()) faces[0] = mesh["faceCount"].get<int>();
        for (const json& k : faceMaterials)
            if (k.get<int>() >= 0 && k.get<size_t>() < faces.size()) ++faces[k.get<size_t>()];
        for (size_t k = 0; k < materials.size(); ++k, ++materialRows) {
            ASSERT_LT(materialRows, page["materials"].size());
            const json& entry = page["materials"][materialRows];
            SCOPED_TRACE("material entry " + std::to_string(k));
            if (PageName(mesh["name"], name)) {
                EXPECT_EQ(entry[0], name);
            }
            EXPECT_EQ(entry[1], std::to_string(k));
            if (materials[k].is_null()) {
                EXPECT_EQ(entry[4], "not found");
            } else if (PageName(materials[k]["name"], name)) {
                EXPECT_EQ(entry[2], name);
            }
            EXPECT_EQ(entry[3], std::to_string(faces[k]));
        }
    }
    EXPECT_EQ(page["materials"].size(), materialRows);

    const json& totals = file["totals"];
    auto count = [&](const char* key, const char* one, const char* many) {
        return Count(totals[key].get<uint64_t>(), one, many);
    };
    EXPECT_EQ(page["total"], "total: " + count("meshes", "mesh", "meshes") + ", " +
                                 count("vertices", "vertex", "vertices") + ", " + count("faces", "face", "faces") +
                                 ", " + count("mappingCoords", "mapping coordinate", "mapping coordinates") + ", " +
                                 count("materials", "material", "materials"));
    std::vector<std::string> warnings;
    for (const json& w : file["warnings"]) warnings.push_back(w["message"].get<std::string>());
    EXPECT_EQ(page["warnings"].get<std::vector<std::string>>(), warnings);
}

// Runs check_pages.mjs on the pages with the options given (--windows,
// --shots) and gives what it saw, one entry per page and window; status 77
// means no chromium.
int CheckPages(const fs::path& dir, const std::vector<fs::path>& pages, const std::string& options, json& shown) {
    std::string files;
    for (const fs::path& page : pages) files += " " + Quote(page.string());
    const fs::path out = dir / "pages.json";
    const std::string command = "node " + Quote((fs::path(HTML_CHECK_DIR) / "check_pages.mjs").string()) + " " +
                                options + files + " > " + Quote(out.string());
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (status == 0) shown = json::parse(ReadText(out));
    return status;
}

constexpr const char* kNoChromium = "no chromium on PATH (Debian: apt-get install chromium; ./build.sh test does)";

struct PageCase {
    const char* name;
    Bytes bytes;  // empty: the bundled sample
    const char* state;
    bool red;  // the model is drawn in red
};

TEST(HtmlPage, ShowsTheModelAndTheCountsOfTheImport) {
    const std::vector<PageCase> cases = {
        {"sample", {}, "ready", false},
        {"two", TwoObjects(), "ready", false},
        {"odd", OddCases(), "ready", false},
        {"square", FrontSquare(), "ready", true},
        // Nothing with faces: the page says so and draws only background.
        {"camera",
         Main(Editor(
             Object("Camera01", Chunk(0x4700, F32(0), F32(-5), F32(0), F32(0), F32(0), F32(0), F32(0), F32(50))))),
         "empty", false},
    };
    const fs::path dir = TestDirectory();
    std::string files;
    for (const PageCase& c : cases) {
        fs::path file = fs::path(RUVHOST_PATH).parent_path() / "sample" / "sample.3ds";
        if (!c.bytes.empty()) WriteBytes(file = dir / (std::string(c.name) + ".3ds"), c.bytes);
        ASSERT_TRUE(fs::exists(file)) << file;
        files += " " + Quote(file.string());
    }
    // One run for all: the pages are page-NAME.html, as pictures are named.
    const RunResult html = RunHost("--html page.html" + files, dir);
    ASSERT_EQ(html.err, "");
    const RunResult imported = RunHost("--json --full" + files, dir);
    ASSERT_EQ(imported.err, "");
    const json document = json::parse(imported.out);

    std::vector<fs::path> pages;
    for (const PageCase& c : cases) pages.push_back(dir / ("page-" + std::string(c.name) + ".html"));
    json shown;
    const int status = CheckPages(dir, pages, "", shown);
    if (status == 77) GTEST_SKIP() << kNoChromium;
    ASSERT_EQ(status, 0);
    ASSERT_EQ(shown.size(), cases.size());

    for (size_t i = 0; i < cases.size(); ++i) {
        const PageCase& c = cases[i];
        const json& page = shown[i];
        SCOPED_TRACE(std::string(c.name) + ": " + page.dump().substr(0, 2000));
        EXPECT_EQ(page["errors"], json::array());
        EXPECT_EQ(page["requests"], json::array());
        EXPECT_EQ(page["state"], c.state);
        ExpectCountsOfImport(page, document["files"][i]);
        const double drawn = page["drawn"].get<double>();
        if (std::string(c.state) == "empty") {
            EXPECT_EQ(drawn, 0.0);
            continue;
        }
        // The model covers a good part of the canvas, but not all of it
        // (framed with a margin), and a drag turns it.
        EXPECT_GT(drawn, 0.05);
        EXPECT_LT(drawn, 0.95);
        EXPECT_GT(page["changed"].get<double>(), 0.01);
        if (c.red) {
            const json& mean = page["meanDrawn"];
            EXPECT_GT(mean[0].get<double>(), 1.5 * mean[1].get<double>());
            EXPECT_GT(mean[0].get<double>(), 1.5 * mean[2].get<double>());
        }
    }
}

// A box from lo to hi, its faces in one material.
Bytes BoxObject(const std::string& name, Point lo, Point hi, const std::string& material) {
    return Object(name, TriMesh(Vertices({{lo.a, lo.b, lo.c},
                                          {hi.a, lo.b, lo.c},
                                          {hi.a, hi.b, lo.c},
                                          {lo.a, hi.b, lo.c},
                                          {lo.a, lo.b, hi.c},
                                          {hi.a, lo.b, hi.c},
                                          {hi.a, hi.b, hi.c},
                                          {lo.a, hi.b, hi.c}}),
                                Faces({{0, 2, 1, 0},
                                       {0, 3, 2, 0},
                                       {4, 5, 6, 0},
                                       {4, 6, 7, 0},
                                       {0, 1, 5, 0},
                                       {0, 5, 4, 0},
                                       {2, 3, 7, 0},
                                       {2, 7, 6, 0},
                                       {1, 2, 6, 0},
                                       {1, 6, 5, 0},
                                       {0, 4, 7, 0},
                                       {0, 7, 3, 0}},
                                      FaceMaterial(material, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}))));
}

// In windows of three shapes, opened at each size and resized from it to
// the next: the canvas takes a fair part of the window, the model is drawn
// inside it with room to spare (framed by the canvas's aspect: a wide bar,
// a tall tower and the sample) and fills a fair part of it, and nothing on
// the page reaches out of the window sideways, however long the names in
// the tables and the warnings.
TEST(HtmlPage, FitsAnyWindow) {
    const fs::path dir = TestDirectory();
    const std::string longName = "A_name_without_any_space_that_no_table_cell_can_break_at_a_space_0123456789";
    WriteBytes(dir / "wide.3ds", Main(Editor(Material(MaterialName(longName), Diffuse(ColourB(200, 40, 20)),
                                                      TextureMap(MapFilename("C:\\MAPS\\" + longName + ".PNG"))),
                                             BoxObject(longName, {-10, -0.6f, 0}, {10, 0.6f, 1.2f}, longName))));
    WriteBytes(dir / "tall.3ds", Main(Editor(Material(MaterialName("Stone"), Diffuse(ColourB(40, 160, 60))),
                                             BoxObject("Tower", {-0.5f, -0.5f, 0}, {0.5f, 0.5f, 20}, "Stone"))));
    const fs::path sample = fs::path(RUVHOST_PATH).parent_path() / "sample" / "sample.3ds";
    ASSERT_EQ(RunHost("--html page.html wide.3ds tall.3ds " + Quote(sample.string()), dir).err, "");
    const std::vector<fs::path> pages = {dir / "page-wide.html", dir / "page-tall.html", dir / "page-sample.html"};
    const std::vector<std::array<int, 2>> windows = {{1024, 768}, {800, 1200}, {1920, 1080}};
    json shown;
    const int status = CheckPages(dir, pages, "--windows 1024x768,800x1200,1920x1080", shown);
    if (status == 77) GTEST_SKIP() << kNoChromium;
    ASSERT_EQ(status, 0);
    ASSERT_EQ(shown.size(), pages.size() * windows.size() * 2);
    for (size_t i = 0; i < shown.size(); ++i) {
        const json& entry = shown[i];
        const auto window = windows[(i / 2 + i % 2) % windows.size()];
        json seen;
        for (const char* key : {"errors", "window", "scrollWidth", "wide", "canvas", "box", "picture"})
            seen[key] = entry[key];
        SCOPED_TRACE(entry["file"].get<std::string>() + " in " + std::to_string(window[0]) + "x" +
                     std::to_string(window[1]) +
                     (entry["resizedFrom"].is_null() ? std::string() : " resized from " + entry["resizedFrom"].dump()) +
                     ": " + seen.dump().substr(0, 1500));
        EXPECT_EQ(entry["errors"], json::array());
        ASSERT_EQ(entry["state"], "ready");
        ASSERT_EQ(entry["window"], json(window));
        EXPECT_LE(entry["scrollWidth"].get<int>(), window[0]);
        EXPECT_EQ(entry["wide"], json::array());

        // The canvas: inside the window, at least 40% of it each way.
        const json& canvas = entry["canvas"];
        EXPECT_GE(canvas[0].get<double>(), 0);
        EXPECT_GE(canvas[1].get<double>(), 0);
        EXPECT_LE(canvas[2].get<double>(), window[0]);
        EXPECT_LE(canvas[3].get<double>(), window[1]);
        EXPECT_GE(canvas[2].get<double>() - canvas[0].get<double>(), 0.4 * window[0]);
        EXPECT_GE(canvas[3].get<double>() - canvas[1].get<double>(), 0.4 * window[1]);

        // What is drawn: inside the picture of the canvas, touching none of
        // its edges, and as wide or as high as 30% of it at least.
        ASSERT_TRUE(entry["box"].is_array());
        const auto box = entry["box"].get<std::array<int, 4>>();
        const auto picture = entry["picture"].get<std::array<int, 2>>();
        EXPECT_GE(box[0], 2);
        EXPECT_GE(box[1], 2);
        EXPECT_LE(box[2], picture[0] - 2);
        EXPECT_LE(box[3], picture[1] - 2);
        EXPECT_GE(std::max(double(box[2] - box[0]) / picture[0], double(box[3] - box[1]) / picture[1]), 0.3);
    }
}

// The share of pixels of two pictures of one size that differ (by more
// than 24 over the three channels).
double DifferingShare(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height || a.Empty()) return 1;
    size_t differ = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        int d = 0;
        for (size_t k = 0; k < 3; ++k) d += std::abs(int(a.rgb[i + k]) - int(b.rgb[i + k]));
        differ += d > 24;
    }
    return double(differ) / (a.rgb.size() / 3);
}

// A glass pyramid on a floor, its base in the floor's plane facing down
// (opaque red), as in the bundled sample. Seen from above, through the
// glass, the floor shows, and the base behind it not at all: the picture is
// the one without the base. The glass itself does show.
TEST(HtmlPage, TransparentFacesShowNoStripes) {
    const fs::path dir = TestDirectory();
    const std::vector<Point> points = {{-4, -3, 0},     {4, -3, 0},        {4, 3, 0},
                                       {-4, 3, 0},      {-1.5f, -1.5f, 0}, {1.5f, -1.5f, 0},
                                       {1.5f, 1.5f, 0}, {-1.5f, 1.5f, 0},  {0, 0, 2.5f}};
    const Bytes materials =
        Join(Material(MaterialName("Floor"), Diffuse(ColourB(120, 130, 120))),
             Material(MaterialName("Glass"), Diffuse(ColourB(40, 80, 200)), Transparency(PercentI(50))),
             Material(MaterialName("Red"), Diffuse(ColourB(220, 20, 20))));
    const std::vector<Tri> floor = {{0, 1, 2, 0}, {0, 2, 3, 0}};
    const std::vector<Tri> sides = {{4, 5, 8, 0}, {5, 6, 8, 0}, {6, 7, 8, 0}, {7, 4, 8, 0}};
    const std::vector<Tri> base = {{4, 6, 5, 0}, {4, 7, 6, 0}};
    auto scene = [&](bool withGlass, bool withBase) {
        std::vector<Tri> faces = floor;
        std::vector<uint16_t> glass, red;
        auto add = [&](const std::vector<Tri>& more, std::vector<uint16_t>& indices) {
            for (const Tri& t : more) {
                indices.push_back(static_cast<uint16_t>(faces.size()));
                faces.push_back(t);
            }
        };
        if (withGlass) add(sides, glass);
        if (withBase) add(base, red);
        return Main(Editor(
            materials,
            Object("Scene", TriMesh(Vertices(points), Faces(faces, FaceMaterial("Floor", {0, 1}),
                                                            FaceMaterial("Glass", glass), FaceMaterial("Red", red))))));
    };
    WriteBytes(dir / "based.3ds", scene(true, true));
    WriteBytes(dir / "open.3ds", scene(true, false));
    WriteBytes(dir / "floor.3ds", scene(false, false));
    ASSERT_EQ(RunHost("--html page.html based.3ds open.3ds floor.3ds", dir).err, "");
    json shown;
    const int status = CheckPages(dir, {dir / "page-based.html", dir / "page-open.html", dir / "page-floor.html"},
                                  "--shots " + Quote(dir.string()), shown);
    if (status == 77) GTEST_SKIP() << kNoChromium;
    ASSERT_EQ(status, 0);
    ASSERT_EQ(shown.size(), 3u);
    for (const json& page : shown) EXPECT_EQ(page["errors"], json::array()) << page["file"];
    const Image based = LoadImage((dir / "0.png").string());
    const Image open = LoadImage((dir / "1.png").string());
    const Image floorOnly = LoadImage((dir / "2.png").string());
    ASSERT_FALSE(based.Empty());
    const double throughGlass = DifferingShare(based, open), glass = DifferingShare(open, floorOnly);
    std::printf("pixels that differ: %.5f with the base and without, %.5f with the glass and without\n", throughGlass,
                glass);
    EXPECT_LT(throughGlass, 0.0005);
    EXPECT_GT(glass, 0.01);
}

// The page holds the .glb that --gltf DIR --glb writes, byte for byte,
// whatever else the run writes: with the same smoothing (two faces folded
// along an edge of their own vertices, in one group, are hard by default and
// smooth with --weld), and with the preview, the OBJ and the .gltf written
// before the page in the same run (their PNGs, of the BMP texture the .glb
// embeds as a PNG too, are made another way). The base64 is made here by
// Node.js, independently of ruvhost's.
TEST(HtmlPage, HoldsTheGlbOfTheExport) {
    const fs::path dir = TestDirectory();
    WriteBytes(
        dir / "fold.3ds",
        Main(Editor(Object(
            "Fold", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0.5f, -0.5f, 1}}),
                            Faces({{0, 1, 2, 0}, {4, 3, 5, 0}}, Smoothing({1, 1})))))));
    // A texture whose rows are alike and whose pixels are not: PNG encoders
    // that filter rows differently give different bytes.
    Image paint;
    paint.width = paint.height = 16;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (int k = 0; k < 3; ++k) paint.rgb.push_back(static_cast<uint8_t>(x * (37 + 54 * k) % 256));
    ASSERT_TRUE(WriteBmp((dir / "paint.bmp").string(), paint));
    WriteBytes(dir / "painted.3ds", FrontSquare("PAINT.BMP"));
    const fs::path sample = fs::path(RUVHOST_PATH).parent_path() / "sample" / "sample.3ds";
    const std::string everything = "--png shot.png --obj obj --gltf gltf ";
    const struct {
        const char* name;
        std::string file;
        std::string options;  // of both runs
        std::string others;   // of the page's run only
    } cases[] = {
        {"hard", "fold.3ds", "", ""},
        {"smooth", "fold.3ds", "--weld ", ""},
        {"painted", "painted.3ds", "", everything},
        {"painted_welded", "painted.3ds", "--weld ", "--gltf gltf --png shot.png "},
        {"sample", Quote(sample.string()), "", everything},
    };
    const std::string marker = "<script id=\"model-glb\" type=\"application/octet-stream\">";
    std::vector<std::string> embedded;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const RunResult page = RunHost(c.options + c.others + "--html " + name + ".html " + c.file, dir);
        ASSERT_EQ(page.status, 0) << page.err;
        ASSERT_EQ(RunHost(c.options + "--gltf " + name + " --glb " + c.file, dir).status, 0);
        const std::string text = ReadText(dir / (name + ".html"));
        const size_t start = text.find(marker);
        ASSERT_NE(start, std::string::npos);
        const size_t end = text.find("</script>", start);
        embedded.push_back(text.substr(start + marker.size(), end - start - marker.size()));
        const fs::path glb = dir / name / (fs::path(c.file).stem().string() + ".glb");
        const std::string command =
            "node -e \"process.stdout.write(require('fs').readFileSync(process.argv[1])"
            ".toString('base64'))\" " +
            Quote(glb.string()) + " > " + Quote((dir / (name + ".b64")).string());
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::string exported = ReadText(dir / (name + ".b64"));
        const auto differ =
            std::mismatch(embedded.back().begin(), embedded.back().end(), exported.begin(), exported.end());
        EXPECT_TRUE(embedded.back() == exported)
            << "the page's " << embedded.back().size() << " characters of base64 and the export's " << exported.size()
            << " differ from character " << differ.first - embedded.back().begin();
    }
    EXPECT_NE(embedded[0], embedded[1]);
}

#ifndef _WIN32
// A page that cannot be written (here past a limit on the size of files,
// which the small .glb written on the way to it is not) is an error of the
// run (status 2) that names it with the reason; the tree is still printed,
// and neither the .glb nor any part of the page is left behind.
TEST(HtmlPage, PageThatCannotBeWritten) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "a.3ds", TwoObjects());
    const RunResult run = RunHostLimited("--html p.html a.3ds", dir, RLIMIT_FSIZE, 64 << 10, true);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ruvhost: cannot write p.html: File too large\n");
    EXPECT_EQ(run.out, RunHost("a.3ds", dir).out);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.3ds", "stderr.txt", "stdout.txt"}));
}
#endif

}  // namespace
}  // namespace hosttest
