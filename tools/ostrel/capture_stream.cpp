/*
 * Reads a capture file chunk by chunk and translates the words of each chunk to floating-point
 * values through a converter. forEachChunk sizes one buffer, fills it from the CaptureFile and
 * lends it to a sink, which can end the loop by returning false. translateChunk turns such a
 * buffer into values and, when a word comes from the wrong channel, finds where by a second run
 * over marked elements. The file position is shared state: chunks are read strictly in sequence
 * from the start. Unreadable input and refused setups are thrown as ConvertFailure, while a
 * channel mismatch is returned as data because the values before it still count.
 */
#include "capture_stream.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ostrel_common.h"
#include "text.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace ostrel::tool {

namespace {

// Words per library call when the caller does not choose: about 4 MiB of capture.
constexpr int64_t kChunkWords = int64_t{1} << 20;
// Captures from this size on show a progress bar on a terminal.
constexpr int64_t kProgressBytes = int64_t{64} << 20;

// All exponent bits are set, the top fraction bit is clear and the rest is not zero, which makes
// both patterns signalling NaNs.
constexpr uint64_t kUnwritten64 = 0x7FF4A5A5A5A5A5A5u;
constexpr uint32_t kUnwritten32 = 0x7FA5A5A5u;

// These two overloads let the template below choose the double or float call by the element type
// alone.
int32_t translate(const BlockConverter& converter, const uint32_t* words, double* values,
                  int32_t frames, char* text) {
    return converter.translate(words, values, frames, text);
}
int32_t translate(const BlockConverter& converter, const uint32_t* words, float* values,
                  int32_t frames, char* text) {
    return converter.translateFloat(words, values, frames, text);
}

// Needs room in values for frames * frameLength elements. The vector may be longer, as with a
// short last chunk, so only that leading part is searched and counted.
template <class Value>
size_t translateValues(const BlockConverter& converter, const uint32_t* words,
                       std::vector<Value>& values, int32_t frames, uint64_t firstFrame,
                       std::optional<Mismatch>& mismatch) {
    const int frameLength = converter.frameLength();
    char text[64] = {};
    int32_t status = translate(converter, words, values.data(), frames, text);
    // Throws on any status but success and mismatch, so below this line a status that is not a
    // mismatch means every value was written.
    checkStatus(status);
    size_t count = static_cast<size_t>(frames) * frameLength;
    if (status != ChannelMismatchError) return count;
    // The call leaves every element from the failing word on untouched: run it again over marked
    // elements, and the first one still marked is the failing word.
    markUnwritten(values);
    (void)translate(converter, words, values.data(), frames, text);
    count = static_cast<size_t>(std::find_if(values.begin(), values.begin() + count,
                                             [](Value v) { return isUnwritten(v); }) -
                                values.begin());
    // With 6 words a frame, firstFrame 100 and 15 values written, the failing word is at frame
    // 102, position 3.
    mismatch =
        Mismatch{firstFrame + count / frameLength, static_cast<int>(count % frameLength), text};
    return count;
}

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
    return _isatty(_fileno(stream)) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

// The size of a seekable file, or -1.
int64_t fileSize(std::FILE* file) {
#ifdef _WIN32
    // The 64-bit calls are needed because long has 32 bits on Windows. Seeking back to the start
    // matters: the first read begins wherever this leaves the position.
    if (_fseeki64(file, 0, SEEK_END) != 0) return -1;
    int64_t size = _ftelli64(file);
    if (_fseeki64(file, 0, SEEK_SET) != 0) return -1;
#else
    if (fseeko(file, 0, SEEK_END) != 0) return -1;
    int64_t size = ftello(file);
    if (fseeko(file, 0, SEEK_SET) != 0) return -1;
#endif
    return size;
}

// A one-line bar on stderr, redrawn when the percentage changes.
class Progress {
public:
    Progress(bool shown, int64_t totalBytes) : shown_(shown), total_(totalBytes) {}
    void update(int64_t doneBytes) {
        if (!shown_) return;
        // Rounds down, so 100 appears only when every byte is done; an ignored part frame at the
        // end leaves the bar at 99. The total cannot be zero here, as the bar is shown only for
        // captures of at least kProgressBytes.
        int percent = static_cast<int>(doneBytes * 100 / total_);
        if (percent == lastPercent_) return;
        lastPercent_ = percent;
        constexpr int kWidth = 40;
        std::string bar(kWidth, ' ');
        // At 37 percent, 37 * 40 / 100 gives 14 marks.
        std::fill_n(bar.begin(), percent * kWidth / 100, '#');
        std::fprintf(stderr, "\r%3d%% [%s] %lld of %lld MiB", percent, bar.c_str(),
                     static_cast<long long>(doneBytes >> 20), static_cast<long long>(total_ >> 20));
        std::fflush(stderr);
    }
    // Ends the bar's line only if one was drawn. This also runs when an exception leaves the chunk
    // loop, so the error message starts on a line of its own.
    ~Progress() {
        if (shown_ && lastPercent_ >= 0) std::fputs("\n", stderr);
    }

private:
    bool shown_;
    int64_t total_;
    int lastPercent_ = -1;
};

}  // namespace

// Compares bits because a NaN is unequal to everything, itself included.
bool isUnwritten(double value) {
    return std::bit_cast<uint64_t>(value) == kUnwritten64;
}
bool isUnwritten(float value) {
    return std::bit_cast<uint32_t>(value) == kUnwritten32;
}
void markUnwritten(std::vector<double>& values) {
    std::fill(values.begin(), values.end(), std::bit_cast<double>(kUnwritten64));
}
void markUnwritten(std::vector<float>& values) {
    std::fill(values.begin(), values.end(), std::bit_cast<float>(kUnwritten32));
}

std::string systemReason() {
    return std::strerror(errno);
}

// Compares the files themselves, not the spelling of the paths, so a link or a relative path to
// the input is recognised. An output that does not exist yet gives false.
bool sameFile(const std::string& output, const std::string& input) {
    std::error_code error;
    return !output.empty() && std::filesystem::equivalent(output, input, error) && !error;
}

// A folder is ruled out first because some systems let fopen open one and fail only later. A
// missing path passes that test and gets its reason from fopen.
CaptureFile::CaptureFile(const std::string& path) : path_(path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error))
        throw ConvertFailure{kExitBadInput, path + ": cannot be read: a folder, not a file"};
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr)
        throw ConvertFailure{kExitBadInput, path + ": cannot be read: " + systemReason()};
    size_ = fileSize(file_);
    if (size_ < 0) {
        // The destructor does not run when the constructor throws, so the file is closed by hand.
        std::fclose(file_);
        throw ConvertFailure{kExitBadInput, path + ": cannot be read: not a regular file"};
    }
}

CaptureFile::~CaptureFile() {
    std::fclose(file_);
}

// A file of 2500 bytes with 6-word frames has 24-byte frames: 104 whole ones, and 4 bytes left
// over.
int64_t CaptureFile::wholeFrames(int frameLength) const {
    const int64_t frameBytes = int64_t{4} * frameLength;
    const int64_t frames = size_ / frameBytes;
    const int64_t rest = size_ % frameBytes;
    if (frames == 0)
        throw ConvertFailure{kExitBadInput, path_ + ": holds no whole frame (" +
                                                std::to_string(size_) + " bytes; a frame is " +
                                                std::to_string(frameBytes) + " bytes)"};
    if (rest != 0)
        std::fprintf(stderr,
                     "ostrel: %s: %lld bytes are not a whole number of %lld-byte frames; "
                     "converting the %lld whole frames and ignoring the last %lld bytes\n",
                     path_.c_str(), static_cast<long long>(size_),
                     static_cast<long long>(frameBytes), static_cast<long long>(frames),
                     static_cast<long long>(rest));
    return frames;
}

// Continues where the last read ended. Fewer words than asked for is a failure, never a short
// result.
void CaptureFile::read(uint32_t* words, size_t count) {
    if (std::fread(words, sizeof(uint32_t), count, file_) != count)
        throw ConvertFailure{kExitBadInput, path_ + ": read failed: " + systemReason()};
    // On a big-endian machine the bytes are reversed: 0x11223344 becomes 0x44332211.
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t i = 0; i < count; ++i)
            words[i] = (words[i] >> 24) | ((words[i] >> 8) & 0xFF00u) |
                       ((words[i] << 8) & 0xFF0000u) | (words[i] << 24);
    }
}

std::string mismatchText(const Mismatch& mismatch, int frameLength) {
    return "channel mismatch at frame " + std::to_string(mismatch.frame) + ", position " +
           std::to_string(mismatch.position) + " (word " +
           std::to_string(mismatch.word(frameLength)) +
           " of the capture): " + utf8FromCp1251(mismatch.message);
}

int reportMismatch(const std::string& capturePath, const Mismatch& mismatch, int frameLength) {
    std::fprintf(stderr,
                 "ostrel: %s: %s\n"
                 "ostrel: conversion stopped there; the values converted before it were kept\n",
                 capturePath.c_str(), mismatchText(mismatch, frameLength).c_str());
    return kExitChannelMismatch;
}

// A mismatch passes because translateValues still has to locate it and keep the values before it.
void checkStatus(int32_t status) {
    if (status != OSTREL_SUCCESS && status != ChannelMismatchError)
        throw ConvertFailure{kExitBadInput,
                             status == InvalidArgumentError
                                 ? "the library refused the setup as outside its limits"
                                 : "the library returned status " + std::to_string(status)};
}

size_t translateChunk(const BlockConverter& converter, const uint32_t* words,
                      std::vector<double>& values, int32_t frames, uint64_t firstFrame,
                      std::optional<Mismatch>& mismatch) {
    return translateValues(converter, words, values, frames, firstFrame, mismatch);
}
size_t translateChunk(const BlockConverter& converter, const uint32_t* words,
                      std::vector<float>& values, int32_t frames, uint64_t firstFrame,
                      std::optional<Mismatch>& mismatch) {
    return translateValues(converter, words, values, frames, firstFrame, mismatch);
}

int32_t framesPerChunk(const ChunkOptions& options, int frameLength, int64_t totalFrames) {
    // At 6 words a frame the default is 1048576 / 6 = 174762 frames. The minimum of 1 keeps a very
    // long frame from giving an empty chunk, with which the loop would never advance.
    int64_t frames = options.chunkFrames > 0 ? options.chunkFrames
                                             : std::max<int64_t>(1, kChunkWords / frameLength);
    return static_cast<int32_t>(std::min(frames, totalFrames));
}

void forEachChunk(CaptureFile& capture, int frameLength, int64_t totalFrames,
                  const ChunkOptions& options, const ChunkSink& sink) {
    const int32_t chunkFrames = framesPerChunk(options, frameLength, totalFrames);
    const int64_t frameBytes = int64_t{4} * frameLength;
    // One buffer serves all chunks, so a sink must use or copy the words before it returns.
    std::vector<uint32_t> words(static_cast<size_t>(chunkFrames) * frameLength);
    Progress progress(options.progress && isTerminal(stderr) && capture.size() >= kProgressBytes,
                      capture.size());
    for (int64_t done = 0; done < totalFrames;) {
        // The last chunk takes what is left: 1000 frames in chunks of 300 run as 300, 300, 300 and
        // 100.
        auto frames = static_cast<int32_t>(std::min<int64_t>(chunkFrames, totalFrames - done));
        capture.read(words.data(), static_cast<size_t>(frames) * frameLength);
        if (!sink(words.data(), frames, static_cast<uint64_t>(done))) return;
        done += frames;
        progress.update(done * frameBytes);
    }
}

}  // namespace ostrel::tool
