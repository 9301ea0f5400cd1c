// A file that cannot be held in memory fails alone: ruvhost says so, with
// what it was doing, gives it the status of a failed file and goes on with
// the next, in one process and in worker processes. And a worker process
// that is killed loses only the file it was on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

#ifndef _WIN32

namespace hosttest {
namespace {

// About `bytes` of objects of 65535 vertices each (the most a mesh holds).
Bytes ManyVertices(size_t bytes, uint16_t perObject = 65535) {
    std::vector<Point> points(perObject);
    for (size_t i = 0; i < points.size(); ++i) points[i] = {i * 0.001f, i * 0.002f, i * 0.003f};
    const Bytes object = Object("cloud", TriMesh(Vertices(points)));
    Bytes objects;
    while (objects.size() < bytes) objects.insert(objects.end(), object.begin(), object.end());
    return Main(Editor(objects));
}

// The line of a file that ran out: which stage depends on where the limit
// falls, so only the form is checked.
bool RanOut(const std::string& line, const std::string& file) {
    const std::string start = file + ": not enough memory while ";
    return line.rfind(start, 0) == 0 && line.size() > start.size();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

TEST(Memory, FileThatDoesNotFitFailsAloneInEveryMode) {
#ifdef RUVHOST_SANITIZED_BUILD
    GTEST_SKIP() << "sanitizer build: the address sanitizer reserves far more address space than the limit this "
                    "test sets; the release build runs it";
#endif
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "big.3ds", ManyVertices(size_t{64} << 20));
    WriteBytes(dir / "good.3ds", TwoObjects());
    const RunResult alone = RunHost("good.3ds", dir);
    ASSERT_EQ(alone.status, 0) << alone.err;
    const rlim_t limit = rlim_t{96} << 20;  // bytes of address space, for ruvhost and each worker

    // The summary, alone and with two workers, which must print the same.
    const RunResult summary = RunHostLimited("--summary big.3ds good.3ds", dir, RLIMIT_AS, limit);
    EXPECT_EQ(summary.status, 1) << summary.err;
    const std::vector<std::string> lines = Lines(summary.out);
    ASSERT_EQ(lines.size(), 2u) << summary.out;
    EXPECT_TRUE(RanOut(lines[0], "big.3ds")) << lines[0];
    EXPECT_EQ(lines[1] + "\n", RunHost("--summary good.3ds", dir).out);
    EXPECT_EQ(summary.err, lines[0] + "\n");
    const std::string four = "--summary big.3ds good.3ds big.3ds good.3ds";
    const RunResult oneProcess = RunHostLimited(four + " --jobs 1", dir, RLIMIT_AS, limit);
    const RunResult workers = RunHostLimited(four + " --jobs 2", dir, RLIMIT_AS, limit);
    EXPECT_EQ(oneProcess.status, 1);
    EXPECT_EQ(Lines(oneProcess.out).size(), 4u) << oneProcess.out;
    EXPECT_EQ(workers.status, oneProcess.status);
    EXPECT_EQ(workers.out, oneProcess.out);
    EXPECT_EQ(workers.err, oneProcess.err);

    // The tree and the OBJ of the good file are all there.
    const RunResult obj = RunHostLimited("--obj out big.3ds good.3ds", dir, RLIMIT_AS, limit);
    EXPECT_EQ(obj.status, 1);
    EXPECT_EQ(obj.out, alone.out);
    EXPECT_TRUE(RanOut(obj.err, "big.3ds")) << obj.err;
    EXPECT_TRUE(fs::exists(dir / "out/good.obj"));

    // In the JSON the file has a status of its own, and the message.
    const RunResult json = RunHostLimited("--json --full big.3ds good.3ds", dir, RLIMIT_AS, limit);
    EXPECT_EQ(json.status, 1);
    const auto doc = nlohmann::json::parse(json.out, nullptr, false);
    ASSERT_TRUE(doc.is_object()) << json.out;
    ASSERT_EQ(doc["files"].size(), 2u);
    EXPECT_EQ(doc["files"][0]["status"], "out of memory");
    EXPECT_TRUE(RanOut("big.3ds: " + doc["files"][0]["error"].get<std::string>(), "big.3ds"));
    EXPECT_EQ(doc["files"][1]["status"], "ok");
    EXPECT_EQ(doc["files"][1]["meshes"].size(), 3u);

    // The chunk walk reads the file too.
    const RunResult chunks = RunHostLimited("--chunks big.3ds good.3ds", dir, RLIMIT_AS, limit);
    EXPECT_EQ(chunks.status, 1);
    EXPECT_TRUE(RanOut(chunks.err, "big.3ds")) << chunks.err;
    EXPECT_EQ(chunks.out, RunHost("--chunks good.3ds", dir).out);
}

// A worker killed on one file (here by the file size limit, as the OBJ of
// the large file passes it): that file fails with the reason, and a new
// worker takes the rest of its share.
TEST(Memory, KilledWorkerLosesOnlyTheFileItWasOn) {
    const fs::path dir = TestDirectory();
    WriteBytes(dir / "large.3ds", ManyVertices(1, 30000));
    for (const char* name : {"a.3ds", "b.3ds", "c.3ds"}) WriteBytes(dir / name, TwoObjects());
    // Two workers: large and b in the first, a and c in the second.
    const RunResult run =
        RunHostLimited("--jobs 2 --obj out large.3ds a.3ds b.3ds c.3ds", dir, RLIMIT_FSIZE, rlim_t{256} << 10);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "large.3ds: its worker process stopped while working on it (killed by signal " +
                           std::to_string(SIGXFSZ) + ": " + strsignal(SIGXFSZ) + ")\n");
    EXPECT_EQ(run.out, RunHost("a.3ds b.3ds c.3ds", dir).out);
    for (const char* obj : {"out/a.obj", "out/b.obj", "out/c.obj"}) EXPECT_TRUE(fs::exists(dir / obj)) << obj;
}

}  // namespace
}  // namespace hosttest

#endif
