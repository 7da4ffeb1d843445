#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tool_error.h"

namespace ostrel::tool {

namespace {

constexpr size_t kBufferBytes = size_t{1} << 20;
// Pieces from this size on go to the file as they are: copying a chunk's text into the buffer
// would cost the writing thread more than the system call it saves.
constexpr size_t kDirectBytes = size_t{64} << 10;

// A name in the target's folder that no other file has: "<folder>/.<name>.<pid>-<n>.tmp".
std::string temporaryBeside(const std::string& target, FileHandle& file) {
    std::filesystem::path path = pathFromUtf8(target);
    std::filesystem::path folder = path.parent_path();
    std::string base = ".";
    base += utf8FromPath(path.filename());
    base += '.';
    base += std::to_string(processId());
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = base + "-" + std::to_string(attempt) + ".tmp";
        std::string candidate = utf8FromPath(folder / pathFromUtf8(name));
        file = createNewFile(candidate);
        if (file != kNoFile || errno != EEXIST) return candidate;
    }
    return {};
}

}  // namespace

OutputFile::OutputFile(const std::string& path, bool keepPartial)
    : path_(path), name_(path == "-" ? "standard output" : path) {
    buffer_.reserve(kBufferBytes);
    if (path == "-") {
        std::fflush(stdout);  // what the command printed before comes first
        file_ = standardOutput();
        start_ = currentOffset(file_).value_or(-1);
        return;
    }
    switch (pathKind(path)) {
        case PathKind::Directory:
            failInput(path + ": is a folder; give the output file's name");
        case PathKind::Other:
            file_ = openForWriting(path);
            if (file_ == kNoFile) fail("cannot be written", errno);
            ownsFile_ = true;
            start_ = currentOffset(file_).value_or(-1);
            return;
        case PathKind::Missing:
        case PathKind::Regular:
            break;
    }
    std::string temporary = temporaryBeside(path, file_);
    if (file_ == kNoFile) fail("cannot be written", errno);
    ownsFile_ = true;
    start_ = 0;
    try {
        transient_ = registerTransientFile(temporary, keepPartial ? path + ".partial" : "");
    } catch (...) {
        closeFile(file_);
        removeFile(temporary);
        throw;
    }
}

OutputFile::~OutputFile() {
    if (committed_) return;
    // What reached the output so far stays where the output is written in place, or in the
    // partial file; a temporary file without that request is removed.
    if (!failed_) {
        try {
            flush();
        } catch (const ToolError&) {
        }
    }
    if (ownsFile_) closeFile(file_);
    if (transient_ >= 0) discardTransientFile(transient_);
}

void OutputFile::fail(const std::string& what, int error) const {
    if (error == EPIPE && path_ == "-") throw ClosedPipe();
    throw ToolError(kExitOutputFailed, name_ + ": " + what + ": " + systemReason(error));
}

// A temporary file takes each piece whole before an interruption's cleanup can run, so that a
// partial file ends where a write() ended. Files written in place are not held: a pipe whose
// reader stalls must not keep Ctrl+C waiting.
void OutputFile::put(const void* data, size_t bytes) {
    bool written = false;
    int error = 0;
    auto step = [&] {
        written = writeAll(file_, data, bytes);
        error = errno;
    };
    if (transient_ >= 0)
        holdingInterruptions(step);
    else
        step();
    if (!written) {
        failed_ = true;
        fail("cannot be written", error);
    }
}

void OutputFile::flush() {
    if (buffer_.empty()) return;
    try {
        put(buffer_.data(), buffer_.size());
    } catch (const ToolError&) {
        buffer_.clear();
        throw;
    }
    buffer_.clear();
}

void OutputFile::write(const void* data, size_t bytes) {
    written_ += bytes;
    if (bytes >= kDirectBytes || buffer_.size() + bytes > kBufferBytes) flush();
    if (bytes >= kDirectBytes) {
        put(data, bytes);
        return;
    }
    const char* first = static_cast<const char*>(data);
    buffer_.insert(buffer_.end(), first, first + bytes);
}

void OutputFile::rewrite(uint64_t offset, const void* data, size_t bytes) {
    flush();
    int64_t end = start_ + static_cast<int64_t>(written_);
    if (!canRewrite() || !seekTo(file_, start_ + static_cast<int64_t>(offset)) ||
        !writeAll(file_, data, bytes) || !seekTo(file_, end)) {
        failed_ = true;
        fail("cannot be written", errno);
    }
}

void OutputFile::commit() {
    flush();
    if (ownsFile_) {
        ownsFile_ = false;
        if (!closeFile(file_)) {
            failed_ = true;
            fail("cannot be written", errno);
        }
    }
    if (transient_ >= 0) {
        if (!commitTransientFile(transient_, path_)) {
            failed_ = true;
            fail("cannot be replaced", errno);
        }
        transient_ = -1;
    }
    committed_ = true;
}

}  // namespace ostrel::tool
