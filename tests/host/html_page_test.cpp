// --html: each page, opened in Debian's headless chromium (driven by
// tests/host/html/check_pages.mjs, installed by tests/host/html/install.sh),
// loads without a console error or a request to the network, draws the
// model on its canvas (not only the background), turns it when dragged with
// the mouse, and lists the meshes and material entries with the counts of
// the import itself (ruvhost's own --json --full). Fixtures built here and
// the bundled sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

    std::string pages;
    for (const PageCase& c : cases) pages += " " + Quote((dir / ("page-" + std::string(c.name) + ".html")).string());
    const fs::path out = dir / "pages.json";
    const std::string command =
        "node " + Quote((fs::path(HTML_CHECK_DIR) / "check_pages.mjs").string()) + pages + " > " + Quote(out.string());
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (status == 77) GTEST_SKIP() << "no chromium on PATH (Debian: apt-get install chromium; ./build.sh test does)";
    ASSERT_EQ(status, 0) << command;
    const json shown = json::parse(ReadText(out));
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

// The page holds the .glb that --gltf DIR --glb writes, with the same
// smoothing: two faces folded along an edge of their own vertices, in one
// group, are hard by default and smooth with --weld. The base64 is made
// here by Node.js, independently of ruvhost's.
TEST(HtmlPage, HoldsTheGlbOfTheExport) {
    const fs::path dir = TestDirectory();
    WriteBytes(
        dir / "fold.3ds",
        Main(Editor(Object(
            "Fold", TriMesh(Vertices({{0, 0, 0}, {1, 0, 0}, {0.5f, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0.5f, -0.5f, 1}}),
                            Faces({{0, 1, 2, 0}, {4, 3, 5, 0}}, Smoothing({1, 1})))))));
    const std::string marker = "<script id=\"model-glb\" type=\"application/octet-stream\">";
    std::vector<std::string> embedded;
    for (const std::string weld : {"", "--weld "}) {
        SCOPED_TRACE(weld);
        const std::string name = weld.empty() ? "hard" : "smooth";
        ASSERT_EQ(RunHost(weld + "--html " + name + ".html fold.3ds", dir).status, 0);
        ASSERT_EQ(RunHost(weld + "--gltf " + name + " --glb fold.3ds", dir).status, 0);
        const std::string page = ReadText(dir / (name + ".html"));
        const size_t start = page.find(marker);
        ASSERT_NE(start, std::string::npos);
        const size_t end = page.find("</script>", start);
        embedded.push_back(page.substr(start + marker.size(), end - start - marker.size()));
        const std::string command =
            "node -e \"process.stdout.write(require('fs').readFileSync(process.argv[1])"
            ".toString('base64'))\" " +
            Quote((dir / name / "fold.glb").string()) + " > " + Quote((dir / (name + ".b64")).string());
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        EXPECT_EQ(embedded.back(), ReadText(dir / (name + ".b64")));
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
