// Where a command's output goes, written so that nothing is lost or left half-written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace ostrel::tool {

// A regular file, new or one it replaces (a symbolic link's final target), is written as a
// temporary file in the same folder and put in place of the target by commit(): the target is
// either the whole new output, with the old file's mode, or the file as it was. Without a commit
// (a failure, an interruption) the temporary file is removed, or, when `keepPartial` asks for it,
// kept as "<target>.partial" up to the last markWhole(), which the tool then says. Standard output
// ("-", /dev/stdout, /dev/fd/1), other descriptors (/dev/fd/N) and files that are not regular
// (devices, FIFOs) are written in place.
//
// Every failure to write throws ToolError with kExitOutputFailed, naming the output.
class OutputFile {
public:
    OutputFile(const std::string& path, bool keepPartial);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // The path, or "standard output".
    const std::string& name() const { return name_; }

    // Each write reaches a partial file whole or not at all, never in part.
    void write(const void* data, size_t bytes);
    void write(std::string_view text) { write(text.data(), text.size()); }

    // Hands what is buffered to the file: a partial file then ends where a chunk ended.
    void flush();

    // Flushes, and marks what was written as whole pieces holding `frames` frames: a partial file
    // is cut back to the last mark.
    void markWhole(uint64_t frames);

    // Whether rewrite() can go back: a file, or standard output redirected to one.
    bool canRewrite() const { return start_ >= 0; }
    // Overwrites bytes already written, `offset` bytes from where this output began; a partial
    // file has them whole or not at all.
    void rewrite(uint64_t offset, const void* data, size_t bytes);

    // Everything written reaches the target.
    void commit();

private:
    [[noreturn]] void fail(const std::string& what, int error) const;
    void put(const void* data, size_t bytes);
    // Runs `write` (true when it wrote everything), fails with its errno otherwise.
    template <class Write>
    void writeWhole(Write write);

    std::string path_;  // the final target
    std::string name_;
    bool keepPartial_ = false;
    FileHandle file_ = kNoFile;
    bool ownsFile_ = false;
    int transient_ = -1;  // registration of the temporary file, or -1 when written in place
    int64_t start_ = -1;  // offset where the output began, -1 when it cannot be rewritten
    uint64_t written_ = 0;
    bool failed_ = false;
    bool committed_ = false;
    std::vector<char> buffer_;
};

}  // namespace ostrel::tool
