// A run stopped by a signal to ruvhost's own process id (as a job runner or
// a script sends it, not to the whole process group) stops at once: no
// worker process goes on, no output is left half written, and the status is
// 128 + the signal.
#include <gtest/gtest.h>

#include "tests/host/host_fixtures.h"
#include "tests/host/run_host.h"

#if defined(__linux__)

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <thread>

namespace hosttest {
namespace {

using Clock = std::chrono::steady_clock;

// ruvhost started straight from this process (no shell between, whose
// background jobs would ignore SIGINT), in dir, its output to files there.
pid_t StartHost(const std::vector<std::string>& args, const fs::path& dir) {
    std::vector<std::string> all = {RUVHOST_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = (dir / "stdout.txt").string(), err = (dir / "stderr.txt").string();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
        for (int s : {SIGTERM, SIGINT, SIGHUP}) std::signal(s, SIG_DFL);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// The processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid) {
    std::vector<pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = ReadText(entry.path() / "stat");
        // pid (comm) state ppid ...: comm may hold spaces, so from the last ')'.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == pid)
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

// Whether pid is a process that runs (not gone, not a zombie waiting for
// its new parent to reap it).
bool Running(pid_t pid) {
    const std::string stat = ReadText(fs::path("/proc") / std::to_string(pid) / "stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::set<std::string> Names(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) names.insert(entry.path().filename().string());
    return names;
}

bool AnyTemporary(const std::set<std::string>& names) {
    return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; });
}

// Whether the file is a whole PNG: it ends with the IEND chunk.
bool WholePng(const fs::path& file) {
    const std::string bytes = ReadText(file);
    static const char end[] = "IEND\xAE\x42\x60\x82";
    return bytes.size() > 8 && bytes.compare(0, 4, "\x89PNG") == 0 &&
           bytes.compare(bytes.size() - 8, 8, std::string(end, 8)) == 0;
}

// Enough work for many seconds: pictures of 8192 pixels of two dozen files.
std::vector<std::string> LongRun(const fs::path& dir, const std::string& jobs) {
    fs::create_directories(dir / "in");
    std::vector<std::string> args = {"--summary", "--png", "out/", "--size", "8192", "--view", "all", "--jobs", jobs};
    for (int i = 0; i < 24; ++i) {
        const std::string name = "in/m" + std::to_string(i) + ".3ds";
        WriteBytes(dir / name, TwoObjects());
        args.push_back(name);
    }
    return args;
}

// Waits until a picture is being written (its temporary is there): the
// signal then falls in the middle of writes.
bool WaitForATemporary(const fs::path& out) {
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
        if (AnyTemporary(Names(out))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST(Stop, SignalToTheParentEndsEveryWorkerAndLeavesNoPartialFile) {
    struct Case {
        int signal;
        const char* jobs;
    };
    for (const Case c : {Case{SIGTERM, "4"}, Case{SIGINT, "4"}, Case{SIGHUP, "4"}, Case{SIGTERM, "1"}}) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + ", --jobs " + c.jobs);
        const fs::path dir = TestDirectory();
        const pid_t host = StartHost(LongRun(dir, c.jobs), dir);
        ASSERT_GT(host, 0);
        ASSERT_TRUE(WaitForATemporary(dir / "out"));
        const std::vector<pid_t> workers = ChildrenOf(host);
        EXPECT_EQ(workers.size(), std::string(c.jobs) == "1" ? 0u : 4u);
        const auto sent = Clock::now();
        kill(host, c.signal);
        int raw = 0;
        ASSERT_EQ(waitpid(host, &raw, 0), host);
        const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
        EXPECT_LT(seconds, 5.0);
        ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
        EXPECT_EQ(WEXITSTATUS(raw), 128 + c.signal);
        // The parent waited for its workers before it went.
        for (pid_t w : workers) EXPECT_FALSE(Running(w)) << "worker " << w << " still runs";
        const std::set<std::string> left = Names(dir / "out");
        EXPECT_FALSE(AnyTemporary(left));
        EXPECT_LT(left.size(), 24u);  // stopped before the end
        for (const std::string& name : left) EXPECT_TRUE(WholePng(dir / "out" / name)) << name;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(Names(dir / "out"), left) << "files still appear after the stop";
    }
}

// A parent killed outright (SIGKILL, which it cannot catch): the system
// stops its workers, which still remove their temporaries.
TEST(Stop, WorkersEndWithAKilledParent) {
    const fs::path dir = TestDirectory();
    const pid_t host = StartHost(LongRun(dir, "4"), dir);
    ASSERT_GT(host, 0);
    ASSERT_TRUE(WaitForATemporary(dir / "out"));
    const std::vector<pid_t> workers = ChildrenOf(host);
    EXPECT_EQ(workers.size(), 4u);
    kill(host, SIGKILL);
    int raw = 0;
    ASSERT_EQ(waitpid(host, &raw, 0), host);
    // What is in place a moment after: the workers' pictures then being
    // drawn must never appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::set<std::string> pictures;
    for (const std::string& name : Names(dir / "out"))
        if (name[0] != '.') pictures.insert(name);
    const auto until = Clock::now() + std::chrono::seconds(5);
    auto anyRunning = [&] { return std::any_of(workers.begin(), workers.end(), Running); };
    while (anyRunning() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(anyRunning());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::set<std::string> left = Names(dir / "out");
    EXPECT_FALSE(AnyTemporary(left));
    EXPECT_EQ(left, pictures) << "files still appear after the stop";
}

}  // namespace
}  // namespace hosttest

#endif
