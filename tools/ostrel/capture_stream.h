// A capture streamed in chunks of whole frames through a family's translation: the capture file,
// the chunk loop with its progress bar, where a channel mismatch stopped a chunk, and the failure
// that ends a command. `ostrel convert` and `ostrel plot` share them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "family.h"
#include "setup.h"

namespace ostrel::tool {

// A failure that ends a command with `code`; the message is printed after "ostrel: ".
struct ConvertFailure {
    int code;
    std::string message;
};

// The C run-time's text for errno.
std::string systemReason();

// Whether `output` would overwrite `input` (it exists and is the same file).
bool sameFile(const std::string& output, const std::string& input);

// Runs `body`, turning the failures it throws into their message on stderr and exit code.
template <class Body>
int reportingFailures(Body body) {
    try {
        return body();
    } catch (const SetupError& error) {
        std::fprintf(stderr, "ostrel: %s\n", error.what());
        return kExitBadInput;
    } catch (const ConvertFailure& failure) {
        std::fprintf(stderr, "ostrel: %s\n", failure.message.c_str());
        return failure.code;
    }
}

// A capture file opened for reading: little-endian 32-bit words.
class CaptureFile {
public:
    explicit CaptureFile(const std::string& path);
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    const std::string& path() const { return path_; }
    int64_t size() const { return size_; }

    // The whole frames of `frameLength` words it holds. None is an error; a trailing part frame
    // is reported on stderr and left out.
    int64_t wholeFrames(int frameLength) const;

    // Reads `count` words, in the machine's byte order.
    void read(uint32_t* words, size_t count);

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    int64_t size_ = 0;
};

// Where a translation stopped on a word from the wrong channel.
struct Mismatch {
    uint64_t frame;
    int position;
    std::string message;  // the library's text, Windows-1251

    uint64_t word(int frameLength) const { return frame * frameLength + position; }
};

// "channel mismatch at frame 1, position 3 (word 9 of the capture): " and the message in UTF-8.
std::string mismatchText(const Mismatch& mismatch, int frameLength);

// The diagnostic of a mismatch on stderr ("channel mismatch at frame ..."); returns its exit code.
int reportMismatch(const std::string& capturePath, const Mismatch& mismatch, int frameLength);

// Translates `frames` frames of `words` into `values` (room for all of them), in f64 or with the
// f32 exports. Returns how many values hold results: every one, or on a channel mismatch those
// before the failing word, with `mismatch` set to it.
size_t translateChunk(const BlockConverter& converter, const uint32_t* words,
                      std::vector<double>& values, int32_t frames, uint64_t firstFrame,
                      std::optional<Mismatch>& mismatch);
size_t translateChunk(const BlockConverter& converter, const uint32_t* words,
                      std::vector<float>& values, int32_t frames, uint64_t firstFrame,
                      std::optional<Mismatch>& mismatch);

// Signalling NaNs: arithmetic never produces them (it delivers quiet NaNs), so an output element
// still holding one after a call was not written by it.
void markUnwritten(std::vector<double>& values);
void markUnwritten(std::vector<float>& values);
bool isUnwritten(double value);
bool isUnwritten(float value);

// Refuses a library status other than success and channel mismatch.
void checkStatus(int32_t status);

struct ChunkOptions {
    int32_t chunkFrames = 0;  // frames per library call; 0: about a million words
    bool progress = true;     // a progress bar when stderr is a terminal and the capture large
};

// One chunk of whole frames as read: `frames` frames from frame `firstFrame` of the capture.
// Returns false to stop reading.
using ChunkSink = std::function<bool(const uint32_t* words, int32_t frames, uint64_t firstFrame)>;

// The frames per chunk for `options` on a capture of `totalFrames` frames of `frameLength` words.
int32_t framesPerChunk(const ChunkOptions& options, int frameLength, int64_t totalFrames);

// Reads the first `totalFrames` frames of `capture` chunk after chunk and hands each to `sink`.
void forEachChunk(CaptureFile& capture, int frameLength, int64_t totalFrames,
                  const ChunkOptions& options, const ChunkSink& sink);

}  // namespace ostrel::tool
