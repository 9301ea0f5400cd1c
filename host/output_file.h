// Outputs are written to a temporary name in their own folder and renamed
// into place once whole, so that a file of that name is either the one a
// finished run wrote or none: a failed write, or a run stopped by a signal
// (see StopCleanly), removes its temporary. Errors name the file as the
// user gave it, with the system's reason.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

class OutputFile {
public:
    // Nothing is created yet: the caller writes temp() itself, named
    // ".NAME.PID" and suffix in path's folder.
    explicit OutputFile(std::filesystem::path path, const std::string& suffix = ".part");
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::filesystem::path& path() const { return final; }
    const std::filesystem::path& temp() const { return temporary; }
    // Writes size bytes at data as the whole temporary; false with "cannot
    // write PATH: REASON" in error (and the temporary removed) when it
    // cannot.
    bool Write(const void* data, size_t size, std::string& error);
    // Renames the temporary into place; false with "cannot write PATH:
    // REASON" in error when it cannot.
    bool Commit(std::string& error);
    // "cannot write PATH: REASON" for the system error number given (EIO's
    // text when it is 0), and the temporary removed.
    bool Fail(int errorNumber, std::string& error);

private:
    std::filesystem::path final;
    std::filesystem::path temporary;
    int slot = -1;  // in the list of temporaries a stop removes
    bool committed = false;
};

// Puts first and then second in place; when second cannot be, first is
// removed again, so that neither is left without the other. False with
// the error.
bool CommitBoth(OutputFile& first, OutputFile& second, std::string& error);

// Writes size bytes at data to path through a temporary; false with
// "cannot write PATH: REASON" in error.
bool WriteOutputFile(const std::filesystem::path& path, const void* data, size_t size, std::string& error);

// "cannot write PATH: REASON" for path and the system error number (EIO's
// text when it is 0).
std::string CannotWrite(const std::filesystem::path& path, int errorNumber);

// Removes the temporaries of the outputs being written; safe to call from
// a signal handler.
void RemoveTemporaries();
