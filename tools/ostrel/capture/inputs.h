// The tool's inputs: text files (a setup, a points table) and captures, each a path or "-" for
// standard input. A capture may be a regular file, a FIFO or a pipe: it is read as a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "platform.h"

namespace ostrel::tool {

// The name of an input for messages: the path, or "standard input" for "-".
std::string inputName(const std::string& path);

// The whole content of a text input, or its first bytes beyond `limit`. Throws ToolError (bad
// input) naming it.
std::string readInputText(const std::string& path, size_t limit = SIZE_MAX);

// Refuses an output file that is one of the command's inputs ("OUT: is an input of this <run>"),
// which writing it would destroy. Standard output and standard input are never the same file.
void refuseOutputOverInputs(const std::string& outputPath,
                            std::initializer_list<const std::string*> inputs, const char* run);

// The checks of a command that reads a setup and a capture into an output: only one of the
// inputs can be standard input, and the output is neither of them.
void checkCaptureCommand(const std::string& setupPath, const std::string& capturePath,
                         const std::string& outputPath, const char* run);

// A capture: little-endian 32-bit words, frame after frame.
class CaptureSource {
public:
    // Opens it; throws ToolError (bad input) naming it.
    explicit CaptureSource(const std::string& path);
    ~CaptureSource();
    CaptureSource(const CaptureSource&) = delete;
    CaptureSource& operator=(const CaptureSource&) = delete;

    const std::string& name() const { return name_; }
    // The size of a regular file; none for a stream.
    std::optional<int64_t> size() const { return size_; }

    // Reads up to `frames` frames of `frameLength` words into `words`, in the machine's byte
    // order. Returns the whole frames read: fewer than asked only at the end of the capture, where
    // a part frame is left in trailingBytes().
    int64_t readFrames(uint32_t* words, int64_t frames, int frameLength);

    int64_t bytesRead() const { return bytesRead_; }
    int64_t trailingBytes() const { return trailing_; }

private:
    std::string name_;
    FileHandle file_ = kNoFile;
    bool ownsFile_ = false;
    std::optional<int64_t> size_;
    int64_t bytesRead_ = 0;
    int64_t trailing_ = 0;
};

}  // namespace ostrel::tool
