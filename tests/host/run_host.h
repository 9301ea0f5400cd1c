// Runs ruvhost as a separate process, as a person would, and captures what
// it prints. Each test works in a fresh directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace hosttest {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Quote(const std::string& s) {
#ifdef _WIN32
    return "\"" + s + "\"";
#else
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
#endif
}

// A fresh, empty directory named after the running test.
inline fs::path TestDirectory() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::path(HOST_TEST_WORK_DIR) / (std::string(info->test_suite_name()) + "." + info->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The shell command that runs ruvhost with the given arguments (already
// quoted where needed) in directory cwd, its output to files there.
inline std::string HostCommand(const std::string& args, const fs::path& cwd, const std::string& stdinFile) {
    std::string command = "cd " + Quote(cwd.string()) + " && " + Quote(RUVHOST_PATH) + " " + args + " > " +
                          Quote((cwd / "stdout.txt").string()) + " 2> " + Quote((cwd / "stderr.txt").string());
    if (!stdinFile.empty()) command += " < " + Quote(stdinFile);
    return command;
}

inline RunResult HostResult(int status, const fs::path& cwd) {
    return {status, ReadText(cwd / "stdout.txt"), ReadText(cwd / "stderr.txt")};
}

// Runs ruvhost with the given arguments (already quoted where needed) in
// directory cwd; stdinFile, when given, is fed to its standard input.
inline RunResult RunHost(const std::string& args, const fs::path& cwd, const std::string& stdinFile = "") {
    int raw = std::system(HostCommand(args, cwd, stdinFile).c_str());
#ifdef _WIN32
    return HostResult(raw, cwd);
#else
    return HostResult(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, cwd);
#endif
}

#ifndef _WIN32
// RunHost with a resource limit (setrlimit's resource and value) on the
// shell and ruvhost, and the processes ruvhost starts. With ignoreSizeSignal,
// SIGXFSZ is ignored: a write past RLIMIT_FSIZE fails with EFBIG, as on a
// full disk, instead of killing the writer.
inline RunResult RunHostLimited(const std::string& args, const fs::path& cwd, decltype(RLIMIT_AS) resource,
                                rlim_t limit, bool ignoreSizeSignal = false) {
    const std::string command = HostCommand(args, cwd, "");
    const pid_t pid = fork();
    if (pid == 0) {
        if (ignoreSizeSignal) signal(SIGXFSZ, SIG_IGN);  // stays ignored in the programs run
        const rlimit value{limit, limit};
        if (setrlimit(resource, &value) == 0)
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int raw = 0;
    if (pid < 0 || waitpid(pid, &raw, 0) != pid) return {};
    return HostResult(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, cwd);
}
#endif

inline size_t CountLines(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// The 3DS files of the shared corpus (any letter case of the extension),
// sorted.
inline std::vector<fs::path> CorpusFiles(const fs::path& corpus) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        std::string extension = entry.path().extension().string();
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (entry.is_regular_file() && extension == ".3ds") files.push_back(fs::absolute(entry.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Whether the file starts with a whole main chunk (id 0x4D4D, a length of 6
// up to the file's size): the files that import, as the corpus tests check.
inline bool HoldsCompleteMainChunk(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char header[6] = {};
    if (!in.read(reinterpret_cast<char*>(header), 6)) return false;
    const uint32_t length =
        uint32_t{header[2]} | uint32_t{header[3]} << 8 | uint32_t{header[4]} << 16 | uint32_t{header[5]} << 24;
    return header[0] == 0x4D && header[1] == 0x4D && length >= 6 && length <= 0x7FFFFFFFu &&
           length <= fs::file_size(file);
}

}  // namespace hosttest
