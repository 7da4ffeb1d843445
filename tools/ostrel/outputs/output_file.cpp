#include "output_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "tool_error.h"

namespace ostrel::tool {

namespace {

constexpr size_t kBufferBytes = size_t{1} << 20;
// Pieces from this size on go to the file as they are: copying a chunk's text into the buffer
// would cost the writing thread more than the system call it saves.
constexpr size_t kDirectBytes = size_t{64} << 10;

}  // namespace

OutputFile::OutputFile(const std::string& path, bool keepPartial)
    : path_(path), name_(path == "-" ? "standard output" : path), keepPartial_(keepPartial) {
    buffer_.reserve(kBufferBytes);
    std::optional<int> descriptor = path == "-" ? 1 : descriptorOfPath(path);
    if (descriptor == 1) {
        std::fflush(stdout);  // what the command printed before comes first
        file_ = standardOutput();
        start_ = currentOffset(file_).value_or(-1);
        return;
    }
    if (descriptor) {
        file_ = duplicateDescriptor(*descriptor);
        if (file_ == kNoFile) fail("cannot be written", errno);
        ownsFile_ = true;
        start_ = currentOffset(file_).value_or(-1);
        return;
    }
    path_ = finalTarget(path);
    switch (pathKind(path_)) {
        case PathKind::Directory:
            failInput(path + ": is a folder; give the output file's name");
        case PathKind::Other:
            file_ = openForWriting(path_);
            if (file_ == kNoFile) fail("cannot be written", errno);
            ownsFile_ = true;
            start_ = currentOffset(file_).value_or(-1);
            return;
        case PathKind::Missing:
        case PathKind::Regular:
            break;
    }
    file_ = createTransientFile(path_, keepPartial ? path_ + ".partial" : "", transient_);
    if (file_ == kNoFile) fail("cannot be written", errno);
    start_ = 0;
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
template <class Write>
void OutputFile::writeWhole(Write write) {
    bool written = false;
    int error = 0;
    auto step = [&] {
        written = write();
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

void OutputFile::put(const void* data, size_t bytes) {
    writeWhole([&] { return writeAll(file_, data, bytes); });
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

void OutputFile::markWhole(uint64_t frames) {
    flush();
    if (transient_ < 0 || !keepPartial_) return;
    const std::string partial = path_ + ".partial";
    markTransientFile(transient_, static_cast<int64_t>(written_),
                      "ostrel: kept what was written in " + partial + ": " +
                          std::to_string(frames) +
                          (frames == 1 ? " whole frame\n" : " whole frames\n"));
}

void OutputFile::rewrite(uint64_t offset, const void* data, size_t bytes) {
    flush();
    const int64_t end = start_ + static_cast<int64_t>(written_);
    writeWhole([&] {
        return canRewrite() && seekTo(file_, start_ + static_cast<int64_t>(offset)) &&
               writeAll(file_, data, bytes) && seekTo(file_, end);
    });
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
