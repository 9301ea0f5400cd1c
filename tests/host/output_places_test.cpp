// Where ruvhost's outputs go: a file named as the user names it (one
// input), a folder, -o FILE by its extension, - for a text output; what it
// refuses before any work; the errors of writes that fail, with the system's
// reason; --quiet.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#ifdef __linux__
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

namespace hosttest {
namespace {

// Every file below dir, as paths relative to it with '/', but the files
// RunHost itself writes.
std::set<std::string> FilesBelow(const fs::path& dir) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(dir).generic_string());
    files.erase("stdout.txt");
    files.erase("stderr.txt");
    return files;
}

// A .obj whose mtllib line names another library: the text after that line.
std::string AfterFirstLine(const std::string& text) { return text.substr(text.find('\n') + 1); }

// The tree's warning lines of a run, "  warning: " taken off.
std::vector<std::string> TreeWarnings(const std::string& tree) {
    std::vector<std::string> lines;
    const std::string mark = "  warning: ";
    for (size_t at = 0; (at = tree.find(mark, at)) != std::string::npos;) {
        const size_t end = tree.find('\n', at);
        lines.push_back(tree.substr(at + mark.size(), end - at - mark.size()));
        at = end;
    }
    return lines;
}

// One input and a file name: that file, with the same contents as the
// folder form writes for the input (the OBJ's library named after it).
TEST(OutputPlaces, FileNamesForOneInputWriteThatFile) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "a.3ds", TwoObjects());
    ASSERT_EQ(RunHost("--obj folder --gltf folder a.3ds", dir).status, 0);
    ASSERT_EQ(RunHost("--gltf folder --glb a.3ds", dir).status, 0);
    ASSERT_EQ(RunHost("--png folder/a.png --size 64 --html folder/a.html a.3ds", dir).status, 0);
    const std::string tree = RunHost("a.3ds", dir).out;
    const std::string json = RunHost("--json a.3ds", dir).out;
    ASSERT_FALSE(tree.empty());
    fs::create_directories(dir / "existing.obj");
    struct Case {
        const char* args;
        std::set<std::string> files;                            // what the run writes
        std::vector<std::pair<std::string, std::string>> same;  // written, same bytes as in folder/
    };
    const Case cases[] = {
        {"--obj out.obj", {"out.obj", "out.mtl"}, {{"out.mtl", "a.mtl"}}},
        {"--obj sub/deeper/out.OBJ", {"sub/deeper/out.OBJ", "sub/deeper/out.mtl"}, {{"sub/deeper/out.mtl", "a.mtl"}}},
        {"-o out.obj", {"out.obj", "out.mtl"}, {{"out.mtl", "a.mtl"}}},
        {"--gltf m.gltf", {"m.gltf", "m.bin"}, {{"m.bin", "a.bin"}}},
        {"--gltf m.glb", {"m.glb"}, {}},
        {"-o m.glb", {"m.glb"}, {}},
        {"-o m.gltf", {"m.gltf", "m.bin"}, {{"m.bin", "a.bin"}}},
        {"-o shot.png --size 64", {"shot.png"}, {{"shot.png", "a.png"}}},
        {"-o page.html", {"page.html"}, {}},
        {"-o page", {}, {}},  // refused: no extension (below)
        // Folders: an existing folder, a name ending in /, a name without
        // the output's extension.
        {"--obj existing.obj", {"existing.obj/a.obj", "existing.obj/a.mtl"}, {{"existing.obj/a.obj", "a.obj"}}},
        {"--obj o.obj/", {"o.obj/a.obj", "o.obj/a.mtl"}, {{"o.obj/a.obj", "a.obj"}}},
        {"--obj objects", {"objects/a.obj", "objects/a.mtl"}, {{"objects/a.obj", "a.obj"}}},
        {"--gltf g.gltf/ --glb", {"g.gltf/a.glb"}, {{"g.gltf/a.glb", "a.glb"}}},
        {"--png pictures/ --size 64", {"pictures/a.png"}, {{"pictures/a.png", "a.png"}}},
        {"--html pages/", {"pages/a.html"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename() != "a.3ds" && entry.path().filename() != "folder" &&
                entry.path().filename() != "existing.obj")
                fs::remove_all(entry.path());
        fs::remove_all(dir / "existing.obj");
        fs::create_directories(dir / "existing.obj");
        const RunResult run = RunHost(std::string(c.args) + " a.3ds", dir);
        std::set<std::string> written = FilesBelow(dir);
        for (auto it = written.begin(); it != written.end();)
            it = it->rfind("folder/", 0) == 0 || *it == "a.3ds" ? written.erase(it) : std::next(it);
        EXPECT_EQ(written, c.files);
        if (c.files.empty()) {
            EXPECT_EQ(run.status, 2);
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, tree);
        for (const auto& [file, original] : c.same)
            EXPECT_EQ(ReadText(dir / file), ReadText(dir / "folder" / original)) << file;
    }

    // The library named after the OBJ, the rest as the folder form writes.
    ASSERT_EQ(RunHost("--obj out.obj a.3ds", dir).status, 0);
    const std::string obj = ReadText(dir / "out.obj");
    EXPECT_EQ(obj.substr(0, obj.find('\n')), "mtllib out.mtl");
    EXPECT_EQ(AfterFirstLine(obj), AfterFirstLine(ReadText(dir / "folder" / "a.obj")));
    // The .gltf names its own .bin.
    ASSERT_EQ(RunHost("--gltf m.gltf a.3ds", dir).status, 0);
    EXPECT_EQ(nlohmann::json::parse(ReadText(dir / "m.gltf"))["buffers"][0]["uri"], "m.bin");
    // A .glb, from --gltf FILE.glb or -o: what --gltf DIR --glb writes, but
    // for the name of nothing in it.
    ASSERT_EQ(RunHost("--gltf m.glb a.3ds", dir).status, 0);
    EXPECT_EQ(ReadText(dir / "m.glb"), ReadText(dir / "folder" / "a.glb"));

    // -o FILE.json and FILE.txt: the text output, in the file only.
    for (const auto& [name, text] : {std::pair{"run.json", json}, {"run.txt", tree}}) {
        SCOPED_TRACE(name);
        const RunResult run = RunHost(std::string("-o ") + name + " a.3ds", dir);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadText(dir / name), text);
    }
    // --chunks into a text file.
    ASSERT_EQ(RunHost("--chunks -o chunks.txt a.3ds", dir).out, "");
    EXPECT_EQ(ReadText(dir / "chunks.txt"), RunHost("--chunks a.3ds", dir).out);
    // -o - is standard output: the tree, as without it.
    EXPECT_EQ(RunHost("-o - a.3ds", dir).out, tree);
}

// Several inputs into -o FILE.txt and .json, through worker processes: the
// whole run's text, as standard output would have it.
TEST(OutputPlaces, TextFileHoldsTheWholeRun) {
    const fs::path dir = TestDirectory();
    const std::string files = "a.3ds b.3ds c.3ds d.3ds e.3ds";
    for (const char* name : {"a.3ds", "b.3ds", "c.3ds", "d.3ds", "e.3ds"}) WriteBytes(dir / name, TwoObjects());
    WriteBytes(dir / "c.3ds", Bytes{1, 2, 3});  // fails: status 1 in either form
    for (const char* form : {"--json", "--summary", ""}) {
        SCOPED_TRACE(form);
        const RunResult printed = RunHost(std::string(form) + " --jobs 3 " + files, dir);
        const std::string name = std::string(form) == "--json" ? "run.json" : "run.txt";
        const RunResult written = RunHost(std::string(form) + " --jobs 3 -o " + name + " " + files, dir);
        EXPECT_EQ(written.status, printed.status);
        EXPECT_EQ(printed.status, 1);
        EXPECT_EQ(written.err, printed.err);
        EXPECT_EQ(written.out, "");
        EXPECT_EQ(ReadText(dir / name), printed.out);
    }
}

// --obj -: the OBJ of the one input on standard output, without its
// library and without the tree; nothing is written.
TEST(OutputPlaces, ObjToStandardOutput) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "a.3ds", TwoObjects());
    ASSERT_EQ(RunHost("--obj folder a.3ds", dir).status, 0);
    const RunResult run = RunHost("--obj - a.3ds", dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, AfterFirstLine(ReadText(dir / "folder" / "a.obj")));
    EXPECT_EQ(run.out.find("mtllib"), std::string::npos);
    EXPECT_EQ(FilesBelow(dir), (std::set<std::string>{"a.3ds", "folder/a.mtl", "folder/a.obj"}));
}

// What cannot be done as asked is one line and status 2, before any work:
// no output and no folder is made, nothing printed.
TEST(OutputPlaces, AmbiguousRequestsAreRefusedBeforeAnyWork) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "a.3ds", TwoObjects());
    WriteBytes(dir / "b.3ds", TwoObjects());
    fs::create_directories(dir / "models");
    WriteBytes(dir / "models" / "one.3ds", TwoObjects());
    WriteBytes(dir / "models" / "two.3ds", TwoObjects());
    struct Case {
        const char* args;
        const char* says;
    };
    const Case cases[] = {
        {"--obj new/out.obj a.3ds b.3ds", "--obj new/out.obj names one file, but the run has 2 inputs"},
        {"--obj new/out.obj models", "--obj new/out.obj names one file, but the run has 2 inputs"},
        {"--gltf new/m.glb a.3ds b.3ds", "--gltf new/m.glb names one file, but the run has 2 inputs"},
        {"-o new/m.gltf a.3ds b.3ds", "--gltf new/m.gltf names one file"},
        {"-o new/m.stl a.3ds", "-o new/m.stl: .stl is no output; name a file ending in .obj, .gltf, .glb"},
        {"-o new/m a.3ds", "-o new/m: no extension to tell the output"},
        {"-o new/ a.3ds", "-o new/: no extension to tell the output"},
        {"--obj - a.3ds b.3ds", "--obj - writes one file's OBJ to standard output, but the run has 2 inputs"},
        {"--obj - --json a.3ds", "--obj - and --json would both write to standard output"},
        {"--obj - --copy-textures a.3ds", "not with --obj -"},
        {"--gltf - a.3ds", "--gltf -: glTF is written to files"},
        {"--png - a.3ds", "--png -: a picture is not written to standard output"},
        {"--html - a.3ds", "--html -: the page is not written to standard output"},
        {"--gltf new/m.gltf --glb a.3ds", "--glb and --gltf new/m.gltf ask for two kinds"},
        {"-o new/x.obj --obj new/y a.3ds", "-o new/x.obj and --obj both ask for that output"},
        {"-o new/x.json --summary a.3ds", "-o new/x.json writes the JSON document: not with --summary"},
        {"-o new/x.txt --json a.3ds", "-o new/x.txt writes the tree: not with --json"},
        {"--chunks -o new/x.png a.3ds", "-o new/x.png excludes --chunks"},
        {"--quiet --json a.3ds", "--quiet"},
        {"--quiet --chunks a.3ds", "--quiet"},
        {"--size 64 a.3ds", "--size requires --png"},
        {"--glb -o new/x.obj a.3ds", "--glb requires --gltf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const RunResult run = RunHost(c.args, dir);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(CountLines(run.err), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir / "new"));
    }
}

// An output folder that cannot be made is one error before any import
// (nothing printed for the files), status 2.
TEST(OutputPlaces, FolderThatCannotBeMadeIsReportedOnce) {
    const fs::path dir = TestDirectory();
    std::string inputs;
    for (const char* name : {"a.3ds", "b.3ds", "c.3ds", "d.3ds", "e.3ds"}) {
        WriteBytes(dir / name, TwoObjects());
        inputs += std::string(" ") + name;
    }
    WriteBytes(dir / "blocker", Bytes{1});  // a file where a folder should be
    struct Case {
        const char* option;
        const char* folder;  // the one the error names
        bool oneInput;
    };
    const Case cases[] = {
        {"--obj blocker/sub", "blocker/sub", false},
        {"--gltf blocker/sub/m.glb", "blocker/sub", true},
        {"--png blocker/shots/p.png", "blocker/shots", false},
        {"--html blocker/p/", "blocker/p/", false},
        {"-o blocker/run.json", "blocker", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const RunResult run = RunHost(std::string(c.option) + (c.oneInput ? " a.3ds" : inputs), dir);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("ruvhost: cannot create ") + c.folder + ": Not a directory\n");
    }
}

#ifndef _WIN32
// A write that fails names the file as the user gave it with the system's
// reason, leaves neither that file nor a temporary, and the run still
// prints the tree and fails with status 2.
TEST(OutputPlaces, FailedWritesSayWhyAndLeaveNothing) {
    const fs::path dir = TestDirectory();
    // Outputs of about 100 kB over 30 kB: past the limit, the smaller
    // stderr.txt and stdout.txt are not.
    std::vector<Point> points(3000);
    for (size_t i = 0; i < points.size(); ++i) points[i] = {i * 0.001f, i * 0.002f, (i % 7) * 0.5f};
    std::vector<Tri> faces;
    for (uint16_t i = 0; i + size_t{2} < points.size(); ++i)
        faces.push_back({i, static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 2), 1});
    WriteBytes(dir / "big.3ds", Main(Editor(Object("strip", TriMesh(Vertices(points), Faces(faces))))));
    const rlim_t limit = 30000;
    const std::string reason = ": File too large\n";
    struct Case {
        const char* args;
        const char* named;  // the path the error names
    };
    const Case cases[] = {
        {"--obj out", "out/big.obj"},
        {"--obj out/one.obj", "out/one.obj"},
        {"--gltf out", "out/big.bin"},
        {"--gltf out --glb", "out/big.glb"},
        {"--png out/p.png --size 2048 --view all", "out/p.png"},
        // The page's model, written on the way, is past the limit already:
        // the error is the page's.
        {"--html out/p.html", "out/p.html"},
        {"--json --full -o out/run.json", "out/run.json"},
    };
    const std::string tree = RunHost("big.3ds", dir).out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove_all(dir / "out");
        const RunResult run = RunHostLimited(std::string(c.args) + " big.3ds", dir, RLIMIT_FSIZE, limit, true);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, std::string("ruvhost: cannot write ") + c.named + reason);
        EXPECT_EQ(run.out, std::string(c.args).find("json") == std::string::npos ? tree : "");
        const std::set<std::string> left = FilesBelow(dir / "out");
        EXPECT_TRUE(left.empty()) << *left.begin();
    }
}

#ifdef __linux__
// A file system that is full: a small tmpfs, where ruvhost may mount one
// (as root); skipped elsewhere.
TEST(OutputPlaces, FullDiskSaysSo) {
    const fs::path dir = TestDirectory();
    std::vector<Point> points(3000);
    for (size_t i = 0; i < points.size(); ++i) points[i] = {i * 0.001f, i * 0.002f, (i % 7) * 0.5f};
    WriteBytes(dir / "cloud.3ds", Main(Editor(Object("cloud", TriMesh(Vertices(points))))));
    fs::create_directories(dir / "full");
    if (geteuid() != 0 || mount("tmpfs", (dir / "full").c_str(), "tmpfs", 0, "size=32k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): the file size limit tests stand in";
    struct Unmount {
        fs::path at;
        ~Unmount() { umount(at.c_str()); }
    } unmount{dir / "full"};
    for (const char* args : {"--obj full/", "--obj full/cloud.obj", "--png full/p.png --size 2048 --view all"}) {
        SCOPED_TRACE(args);
        const RunResult run = RunHost(std::string(args) + " cloud.3ds", dir);
        EXPECT_EQ(run.status, 2);
        const std::string named = std::string(args).find("png") != std::string::npos ? "full/p.png" : "full/cloud.obj";
        EXPECT_EQ(run.err, "ruvhost: cannot write " + named + ": No space left on device\n");
        const std::set<std::string> left = FilesBelow(dir / "full");
        EXPECT_TRUE(left.empty()) << *left.begin();
    }
}

// A page under /proc, where no file can be made: the error names the page,
// never the model written on the way to it.
TEST(OutputPlaces, PageErrorNamesThePage) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "a.3ds", TwoObjects());
    for (const char* path : {"/proc/ruvhost-test.html", "/proc/ruvhost-test.png", "/proc/ruvhost-test.obj"}) {
        SCOPED_TRACE(path);
        const std::string kind = fs::path(path).extension().string().substr(1);
        const RunResult run = RunHost("--" + kind + " " + path + " a.3ds", dir);
        EXPECT_EQ(run.status, 2);
        const std::string start = std::string("ruvhost: cannot write ") + path + ": ";
        EXPECT_EQ(run.err.rfind(start, 0), 0u) << run.err;
        EXPECT_GT(run.err.size(), start.size() + 1) << "no reason: " << run.err;
        EXPECT_EQ(run.err.find(".glb"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(".part"), std::string::npos) << run.err;
        EXPECT_EQ(CountLines(run.err), 1u) << run.err;
    }
}
#endif
#endif

// --quiet: the outputs, and on stderr only the problems: each warning the
// tree would show, as FILE: warning: ..., and the error lines; the same in
// one process as through workers.
TEST(OutputPlaces, QuietPrintsOnlyProblems) {
    const fs::path dir = TestDirectory();
    const std::string files = "a.3ds b.3ds c.3ds d.3ds";
    for (const char* name : {"a.3ds", "b.3ds", "d.3ds"}) WriteBytes(dir / name, TwoObjects());
    WriteBytes(dir / "c.3ds", Bytes{});
    const RunResult loud = RunHost("--jobs 1 " + files, dir);
    std::string expected;
    for (const char* name : {"a.3ds", "b.3ds"})
        for (const std::string& w : TreeWarnings(RunHost(name, dir).out)) expected += name + (": warning: " + w) + "\n";
    expected += "c.3ds: import failed: empty file; the module stopped reading at byte 0 of 0\n";
    for (const std::string& w : TreeWarnings(RunHost("d.3ds", dir).out)) expected += "d.3ds: warning: " + w + "\n";
    ASSERT_NE(expected.find("warning: texture"), std::string::npos) << expected;
    for (const char* jobs : {"--jobs 1", "--jobs 2"}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(dir / "out");
        const RunResult run = RunHost(std::string("--quiet --obj out ") + jobs + " " + files, dir);
        EXPECT_EQ(run.status, loud.status);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, expected);
        EXPECT_TRUE(fs::exists(dir / "out" / "d.obj"));
    }
    // The tree asked for in a file is written there.
    const RunResult toFile = RunHost("--quiet -o run.txt a.3ds", dir);
    EXPECT_EQ(toFile.out, "");
    EXPECT_EQ(ReadText(dir / "run.txt"), RunHost("a.3ds", dir).out);
}

// The examples of --help do what they say.
TEST(OutputPlaces, HelpExamplesRun) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "car.3ds", TwoObjects());
    fs::create_directories(dir / "models" / "sub");
    WriteBytes(dir / "models" / "a.3ds", TwoObjects());
    WriteBytes(dir / "models" / "sub" / "b.3ds", FrontSquare());
    const std::string help = RunHost("--help", dir).out;
    std::vector<std::string> examples;
    const std::string mark = "\n  ruvhost ";
    for (size_t at = 0; (at = help.find(mark, at)) != std::string::npos;) {
        at += mark.size();
        const std::string line = help.substr(at, help.find('\n', at) - at);
        examples.push_back(line.substr(0, line.find("  ")));
    }
    ASSERT_GE(examples.size(), 4u) << help;
    for (std::string args : examples) {
        SCOPED_TRACE(args);
        if (const size_t pipe = args.find(" |"); pipe != std::string::npos) args.resize(pipe);
        const RunResult run = RunHost(args, dir);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("ruvhost:"), std::string::npos) << run.err;
    }
    for (const char* file : {"car.glb", "out/a.obj", "out/sub/b.mtl", "shot.png"})
        EXPECT_TRUE(fs::exists(dir / file)) << file;
}

}  // namespace
}  // namespace hosttest
