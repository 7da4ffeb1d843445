/*
 * Carries the temporary file through its life: the constructor creates it under a random name,
 * write() appends to it, and commit() closes it and renames it. The methods share two members:
 * file_ is non-null while the stream is open, and temporaryPath_ names what discard() removes.
 * Errors go through fail(), which runs discard() before it throws, because no destructor runs for
 * an object whose constructor threw. write() and commit() need an open file_, so neither may
 * follow commit() or a failure.
 */
#include "output_file.h"

#include <fcntl.h>
#include <cerrno>
#include <filesystem>
#include <random>

#include "capture_stream.h"
#include "exit_codes.h"

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace ostrel::tool {

namespace {

// Opens a new file at `path`, failing if one exists; the permissions a new file gets by default.
std::FILE* createNew(const std::string& path) {
#ifdef _WIN32
    int fd = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
#else
    int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    // fdopen() takes over the descriptor only when it succeeds.
    if (file == nullptr) close(fd);
#endif
    return file;
}

// Renames `from` over `to`, replacing a file there in one step. Returns why it failed, or nothing.
std::string replaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0) return {};
    return "Windows error " + std::to_string(GetLastError());
#else
    if (std::rename(from.c_str(), to.c_str()) == 0) return {};
    return systemReason();
#endif
}

}  // namespace

AtomicOutputFile::AtomicOutputFile(const std::string& path) : path_(path) {
    std::error_code error;
    // With the error_code overload a path that does not exist gives false instead of an exception.
    if (std::filesystem::is_directory(path, error)) fail("a folder, not a file");
    // A hidden name beside the output: same folder, so the rename never crosses file systems.
    std::filesystem::path target(path);
    // "out/a.csv" gives "out/.a.csv." here, and the suffix completes it as, say,
    // "out/.a.csv.1f2e3d4c.tmp".
    std::string stem = target.parent_path().empty() ? "" : target.parent_path().string() + "/";
    stem += '.';
    stem += target.filename().string();
    stem += '.';
    std::random_device random;
    for (int attempt = 0; attempt < 100 && file_ == nullptr; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x.tmp", static_cast<unsigned>(random()));
        temporaryPath_ = stem + suffix;
        file_ = createNew(temporaryPath_);
        // Only a name already taken is worth another draw.
        if (file_ == nullptr && errno != EEXIST) break;
    }
    if (file_ == nullptr) fail(systemReason());
}

AtomicOutputFile::~AtomicOutputFile() {
    discard();
}

void AtomicOutputFile::write(std::string_view bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        fail(systemReason());
}

void AtomicOutputFile::commit() {
    bool good = std::fflush(file_) == 0;
    // fclose() stands left of && so that the stream is closed even after a failed flush.
    good = std::fclose(file_) == 0 && good;
    file_ = nullptr;
    if (!good) fail(systemReason());
    if (std::string reason = replaceFile(temporaryPath_, path_); !reason.empty()) fail(reason);
    // The name is given up after the rename, so the destructor has nothing to remove.
    temporaryPath_.clear();
}

void AtomicOutputFile::fail(const std::string& reason) {
    discard();
    throw ConvertFailure{kExitBadInput, path_ + ": cannot be written: " + reason};
}

void AtomicOutputFile::discard() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (!temporaryPath_.empty()) std::remove(temporaryPath_.c_str());
    temporaryPath_.clear();
}

}  // namespace ostrel::tool
