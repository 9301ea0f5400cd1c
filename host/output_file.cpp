/*
 * Writes output under a temporary name and renames it into place, so a failed write leaves the
 * file at the final path as it was. The constructor picks the temporary name and claims a slot in
 * a shared table; Write fills the temporary, then Commit renames it, and the destructor removes
 * whatever was not committed. RemoveTemporaries walks the same table to delete unfinished files
 * when destructors will not run.
 */
#include "host/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// The temporaries being written, as plain bytes a signal handler can hand
// to remove(): a few at a time (an OBJ and its library, a page and its
// model).
constexpr int kSlots = 16;
constexpr size_t kPathBytes = 4096;
char temporaries[kSlots][kPathBytes];
volatile std::sig_atomic_t inUse[kSlots];

// Returns -1 when the path with its terminating zero does not fit or all slots are taken; the file
// is still written, but RemoveTemporaries cannot see it.
int Claim(const std::string& path) {
    if (path.size() >= kPathBytes) return -1;
    for (int i = 0; i < kSlots; ++i) {
        if (inUse[i]) continue;
        std::memcpy(temporaries[i], path.c_str(), path.size() + 1);
        // Set after the copy, because RemoveTemporaries reads the path of any slot whose flag is
        // set.
        inUse[i] = 1;
        return i;
    }
    return -1;
}

int ProcessId() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

}  // namespace

std::string CannotWrite(const fs::path& path, int errorNumber) {
    return "cannot write " + path.string() + ": " + std::strerror(errorNumber ? errorNumber : EIO);
}

// The temporary is hidden in the output's folder.
OutputFile::OutputFile(fs::path path, const std::string& suffix)
    : final(std::move(path)),
      temporary(final.parent_path() / ("." + final.filename().string() + "." + std::to_string(ProcessId()) + suffix)) {
    // For out/a.obj, process 42 and suffix ".x" the temporary is out/.a.obj.42.x; sharing the
    // folder keeps the rename within one directory.
    slot = Claim(temporary.string());
}

OutputFile::~OutputFile() {
    if (!committed) {
        std::error_code ec;
        fs::remove(temporary, ec);
    }
    if (slot >= 0) inUse[slot] = 0;
}

bool OutputFile::Commit(std::string& error) {
    std::error_code ec;
    fs::rename(temporary, final, ec);
    if (ec) return Fail(ec.value(), error);
    committed = true;
    return true;
}

bool OutputFile::Fail(int errorNumber, std::string& error) {
    error = CannotWrite(final, errorNumber);
    std::error_code ec;
    fs::remove(temporary, ec);
    return false;
}

bool OutputFile::Write(const void* data, size_t size, std::string& error) {
    // Cleared so that a stale value is not reported; a failure that leaves it 0 is reported as
    // EIO.
    errno = 0;
    std::FILE* file = std::fopen(temporary.string().c_str(), "wb");
    if (!file) return Fail(errno, error);
    const bool written = std::fwrite(data, 1, size, file) == size;
    int reason = written ? 0 : errno;
    // Buffered bytes may reach the disk only here, so a full disk can first show up at the close.
    // An earlier fwrite error keeps its own reason.
    if (std::fclose(file) != 0 && written) reason = errno ? errno : EIO;
    if (!written || reason) return Fail(reason, error);
    return true;
}

bool CommitBoth(OutputFile& first, OutputFile& second, std::string& error) {
    if (!first.Commit(error)) return false;
    if (second.Commit(error)) return true;
    // The first file already has its final name, so it is removed rather than left without its
    // partner.
    std::error_code ec;
    fs::remove(first.path(), ec);
    return false;
}

bool WriteOutputFile(const fs::path& path, const void* data, size_t size, std::string& error) {
    OutputFile out(path);
    return out.Write(data, size, error) && out.Commit(error);
}

void RemoveTemporaries() {
    for (int i = 0; i < kSlots; ++i)
        if (inUse[i]) {
#ifdef _WIN32
            std::remove(temporaries[i]);
#else
            unlink(temporaries[i]);  // remove() is not safe in a signal handler
#endif
        }
}
