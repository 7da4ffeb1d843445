/*
 * Runs a capture through a converter into a sink on the calling thread, one chunk at a time, until
 * the capture ends or a channel mismatch stops it. framesPerChunk() settles the chunk size
 * beforehand, and the same number must size the converter, since convertCapture() reads up to that
 * many frames into each call. The sink gets each chunk before the next conversion reuses the
 * converter's buffers. Messages about leftovers and mismatches go to stderr, apart from the
 * converted values.
 */
#include "chunk_driver.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"
#include "text.h"
#include "tool_error.h"

namespace ostrel::tool {

namespace {

// Words per chunk when the caller does not choose: about 4 MiB of capture.
constexpr int64_t kChunkWords = int64_t{1} << 20;
// What one chunk's buffers may take, the capture's words included.
constexpr int64_t kChunkBudgetBytes = int64_t{64} << 20;
// Captures from this size on show a progress bar on a terminal.
constexpr int64_t kProgressBytes = int64_t{64} << 20;

// A one-line bar on stderr, redrawn when the percentage (or, on a stream, the MiB count) changes.
class Progress {
public:
    Progress(bool wanted, std::optional<int64_t> totalBytes)
        : shown_(wanted && isTerminal(stderr)), total_(totalBytes) {
        // Besides hiding the bar for small captures, this keeps a total of zero away from the
        // division in update(). A stream has no total and is judged by the bytes read so far.
        if (total_ && *total_ < kProgressBytes) shown_ = false;
    }
    void update(int64_t doneBytes) {
        if (!shown_) return;
        if (!total_) {
            int64_t mebibytes = doneBytes >> 20;
            if (doneBytes < kProgressBytes || mebibytes == last_) return;
            last_ = mebibytes;
            std::fprintf(stderr, "\r%lld MiB", static_cast<long long>(mebibytes));
            std::fflush(stderr);
            return;
        }
        int percent = static_cast<int>(doneBytes * 100 / *total_);
        if (percent == last_) return;
        last_ = percent;
        constexpr int kWidth = 40;
        std::string bar(kWidth, ' ');
        // Integer division rounds down: 37 percent fills 37 * 40 / 100 = 14 of the 40 places.
        std::fill_n(bar.begin(), percent * kWidth / 100, '#');
        std::fprintf(stderr, "\r%3d%% [%s] %lld of %lld MiB", percent, bar.c_str(),
                     static_cast<long long>(doneBytes >> 20),
                     static_cast<long long>(*total_ >> 20));
        std::fflush(stderr);
    }
    ~Progress() {
        // last_ is still -1 if nothing was drawn, and then no empty line is printed.
        if (shown_ && last_ >= 0) std::fputs("\n", stderr);
    }

private:
    bool shown_;
    std::optional<int64_t> total_;
    int64_t last_ = -1;
};

}  // namespace

int32_t framesPerChunk(int32_t requested, int frameLength, int64_t bytesPerFrame) {
    // At least one frame is allowed even if that frame alone exceeds the budget, which also keeps
    // the bounds of the clamp below in order. At 208 bytes a frame the cap is 67108864 / 208 =
    // 322638 frames.
    const int64_t cap = std::max<int64_t>(1, kChunkBudgetBytes / bytesPerFrame);
    if (requested <= 0)
        return static_cast<int32_t>(std::clamp<int64_t>(kChunkWords / frameLength, 1, cap));
    if (requested <= cap) return requested;
    std::fprintf(stderr,
                 "ostrel: --chunk-frames %ld: a chunk of this setup holds at most %lld frames "
                 "(%lld MiB); converting %lld frames a chunk\n",
                 static_cast<long>(requested), static_cast<long long>(cap),
                 static_cast<long long>(kChunkBudgetBytes >> 20), static_cast<long long>(cap));
    return static_cast<int32_t>(cap);
}

CaptureOutcome convertCapture(CaptureSource& capture, ChunkConverter& converter, ValueSink& sink,
                              int32_t chunkFrames, bool progress) {
    const int frameLength = converter.shape().frameLength;
    std::vector<uint32_t> words(static_cast<size_t>(chunkFrames) * frameLength);
    CaptureOutcome outcome;
    bool begun = false;
    {
        // The inner block ends the bar's life before any later message, so its closing newline
        // comes first and the message starts on a line of its own.
        Progress bar(progress, capture.size());
        for (;;) {
            int64_t frames = capture.readFrames(words.data(), chunkFrames, frameLength);
            if (frames == 0) break;
            // outcome.frames is the number of whole frames in the chunks before this one, and so
            // the capture's frame number of this chunk's first row.
            ValueChunk chunk = converter.convert(words.data(), static_cast<int32_t>(frames),
                                                 outcome.frames, outcome.mismatch);
            // The sink is started only once a first chunk has been converted. A capture without a
            // whole frame, or a setup the library refuses on the first call, thus fails before the
            // sink is touched.
            if (!begun) sink.begin(converter.shape());
            begun = true;
            sink.write(chunk);
            // Tested after the write, so that the values before the mismatch still reach the sink.
            if (outcome.mismatch) break;
            outcome.frames += static_cast<uint64_t>(frames);
            bar.update(capture.bytesRead());
            // Fewer frames than asked for mean the capture has ended, so no further read is made.
            if (frames < chunkFrames) break;
        }
    }
    const int64_t frameBytes = int64_t{4} * frameLength;
    if (!begun)
        failInput(capture.name() + ": holds no whole frame (" +
                  std::to_string(capture.bytesRead()) + " bytes; a frame is " +
                  std::to_string(frameBytes) + " bytes)");
    sink.finish();
    // After a mismatch the reading stopped early, so a remark about the capture's end would not
    // apply.
    if (!outcome.mismatch && capture.trailingBytes() != 0)
        std::fprintf(stderr,
                     "ostrel: %s: %lld bytes are not a whole number of %lld-byte frames; "
                     "converted the %llu whole frames and left out the last %lld bytes\n",
                     capture.name().c_str(), static_cast<long long>(capture.bytesRead()),
                     static_cast<long long>(frameBytes),
                     static_cast<unsigned long long>(outcome.frames),
                     static_cast<long long>(capture.trailingBytes()));
    return outcome;
}

// The stored message keeps the library's Windows-1251 bytes and is converted only here, for
// printing. Frame, position and word all count from 0, whereas channel numbers start at 1.
void reportMismatch(const std::string& captureName, const Mismatch& mismatch) {
    std::fprintf(stderr,
                 "ostrel: %s: channel mismatch at frame %llu, position %d (word %llu of the "
                 "capture): %s (expected channel %d, got channel %d)\n"
                 "ostrel: conversion stopped there; the values converted before it were kept\n",
                 captureName.c_str(), static_cast<unsigned long long>(mismatch.frame),
                 mismatch.position, static_cast<unsigned long long>(mismatch.word),
                 utf8FromCp1251(mismatch.message).c_str(), mismatch.expectedChannel,
                 mismatch.receivedChannel);
}

}  // namespace ostrel::tool
