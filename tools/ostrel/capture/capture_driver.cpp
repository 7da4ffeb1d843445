/*
 * Converts a capture of fixed-length frames into table values and passes them to a sink in capture
 * order. The constructor reads the setup and prepares the first converter; run then sizes the
 * chunks to a memory budget, gives each slot of the thread pipeline its own converter and
 * formatter, and drains the slots one by one. A channel mismatch ends the conversion early but is
 * reported through the outcome, which exitCode turns into a message and a process code. Progress
 * and notices go to stderr.
 */
#include "capture_driver.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform.h"
#include "text.h"
#include "tool_error.h"

namespace ostrel::tool {

namespace {

// Words per chunk when the caller does not choose: about 1 MiB of capture.
constexpr int64_t kChunkWords = int64_t{1} << 18;
// What the buffers of all chunks in flight may take together, the capture's words included.
constexpr int64_t kBudgetBytes = int64_t{64} << 20;
// Captures from this size on show a progress bar on a terminal.
constexpr int64_t kProgressBytes = int64_t{64} << 20;

// A one-line bar on stderr, redrawn when the percentage (or, on a stream, the MiB count) changes.
class Progress {
public:
    Progress(bool wanted, std::optional<int64_t> totalBytes)
        : shown_(wanted && isTerminal(stderr)), total_(totalBytes) {
        // A shown bar therefore has a total of at least 64 MiB, which also keeps the division in
        // update away from zero.
        if (total_ && *total_ < kProgressBytes) shown_ = false;
    }
    void update(int64_t doneBytes) {
        if (!shown_) return;
        if (!total_) {
            int64_t mebibytes = doneBytes >> 20;
            // A stream has no size to judge by, so it stays silent until 64 MiB have gone through.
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
        // Integer arithmetic rounds down: 37 percent fills 37 * 40 / 100 = 14 of the 40 cells.
        std::fill_n(bar.begin(), percent * kWidth / 100, '#');
        std::fprintf(stderr, "\r%3d%% [%s] %lld of %lld MiB", percent, bar.c_str(),
                     static_cast<long long>(doneBytes >> 20),
                     static_cast<long long>(*total_ >> 20));
        std::fflush(stderr);
    }
    ~Progress() {
        // Ends the redrawn line so that later messages start on their own; if nothing was drawn,
        // no blank line appears.
        if (shown_ && last_ >= 0) std::fputs("\n", stderr);
    }

private:
    bool shown_;
    std::optional<int64_t> total_;
    // The percentage or MiB count last drawn. It starts at -1 so that 0 percent still counts as a
    // change.
    int64_t last_ = -1;
};

// Hands the pipeline's chunks to `sink` in capture order until the capture ends or stops at a
// mismatch. False when the capture holds no whole frame: the sink has not begun.
bool deliverChunks(ConversionThreads& pipeline, ValueSink& sink, const TableShape& shape,
                   Progress& bar, CaptureOutcome& outcome) {
    bool begun = false;
    for (;;) {
        const ConversionSlot& chunk = pipeline.next();
        // Brings a failure stored in the slot to the calling thread, before any other field of the
        // chunk is used.
        if (chunk.failure) std::rethrow_exception(chunk.failure);
        // Set ahead of the empty-chunk exit, because run quotes this count when no whole frame was
        // found.
        outcome.bytesRead = chunk.bytesRead;
        if (chunk.frames == 0) return begun;
        if (!begun) sink.begin(shape);
        begun = true;
        // Written before the mismatch test, so the values converted ahead of the mismatch reach
        // the sink. The frame count below leaves that chunk out.
        sink.write(chunk.values);
        if (chunk.mismatch) {
            outcome.mismatch = chunk.mismatch;
            return true;
        }
        outcome.frames += static_cast<uint64_t>(chunk.frames);
        bar.update(chunk.bytesRead);
        if (chunk.last) return true;
    }
}

}  // namespace

// Without a request, the default is the smaller of 2^18 words and the budget's share. With 4-word
// frames, 48 bytes a frame and 16 chunks, the cap is 87381 and the result 65536; with 32 chunks
// the cap of 43690 wins. A larger request is lowered with a notice, not refused.
int32_t framesPerChunk(int32_t requested, int frameLength, int64_t bytesPerFrame, int chunks) {
    // At least one frame, even if that exceeds the budget; the clamp below also needs an upper
    // bound no smaller than 1.
    const int64_t cap = std::max<int64_t>(1, kBudgetBytes / (bytesPerFrame * chunks));
    if (requested <= 0)
        return static_cast<int32_t>(std::clamp<int64_t>(kChunkWords / frameLength, 1, cap));
    if (requested <= cap) return requested;
    std::fprintf(stderr,
                 "ostrel: --chunk-frames %ld: a chunk of this setup holds at most %lld frames "
                 "(%d chunks in flight within %lld MiB); converting %lld frames a chunk\n",
                 static_cast<long>(requested), static_cast<long long>(cap), chunks,
                 static_cast<long long>(kBudgetBytes >> 20), static_cast<long long>(cap));
    return static_cast<int32_t>(cap);
}

// Each of setup_, converter_ and firstConverter_ is built from the one before, so the class must
// declare them in that order. A thread count of zero or less means one per processor.
CaptureDriver::CaptureDriver(const std::string& setupPath, const std::string& capturePath,
                             Layout layout, Precision precision, SkipFill fill,
                             int32_t requestedChunkFrames, int threads)
    : setup_(readSetupFile(setupPath)),
      converter_(makeFamilyRecords(setup_)),
      layout_(layout),
      precision_(precision),
      fill_(fill),
      firstConverter_(makeTableConverter(*converter_, layout, precision, fill)),
      requestedChunkFrames_(requestedChunkFrames),
      threads_(threads > 0 ? threads : processorCount()),
      capture_(capturePath) {}

// Works once per driver, since makeSlots moves firstConverter_ away.
CaptureOutcome CaptureDriver::run(ValueSink& sink, bool progress) {
    const TableShape shape = firstConverter_->shape();
    const int frameLength = shape.frameLength;
    const int64_t frameBytes = int64_t{4} * frameLength;
    std::unique_ptr<ChunkFormatter> formatter = sink.makeFormatter(shape);
    const int64_t bytesPerFrame =
        chunkBytesPerFrame(*converter_, layout_, precision_) +
        (formatter ? static_cast<int64_t>(formatter->bytesPerFrame()) : 0);
    // Sized for the full thread count; lowering the count afterwards only reduces the memory in
    // use.
    const int32_t chunkFrames = framesPerChunk(requestedChunkFrames_, frameLength, bytesPerFrame,
                                               kChunksPerThread * threads_);
    // No more threads than a file has chunks.
    int threads = threads_;
    // With 1 MiB chunks, a 2.5 MiB file gets at most 2 + 1 = 3 threads. A capture of unknown size
    // keeps the full count.
    if (capture_.size())
        threads = static_cast<int>(
            std::min<int64_t>(threads, *capture_.size() / (chunkFrames * frameBytes) + 1));

    CaptureOutcome outcome;
    bool begun = false;
    {
        ConversionThreads pipeline(capture_, makeSlots(sink, shape, std::move(formatter), threads),
                                   chunkFrames, frameLength, threads);
        // Declared inside the block so that its destructor ends the bar's line before the messages
        // below are printed.
        Progress bar(progress, capture_.size());
        begun = deliverChunks(pipeline, sink, shape, bar, outcome);
    }
    if (!begun)
        failInput(capture_.name() + ": holds no whole frame (" + std::to_string(outcome.bytesRead) +
                  " bytes; a frame is " + std::to_string(frameBytes) + " bytes)");
    // Also reached after a mismatch, so the partial output is completed.
    sink.finish();
    if (!outcome.mismatch && capture_.trailingBytes() != 0)
        std::fprintf(stderr,
                     "ostrel: %s: %lld bytes are not a whole number of %lld-byte frames; "
                     "converted the %llu whole frames and left out the last %lld bytes\n",
                     capture_.name().c_str(), static_cast<long long>(outcome.bytesRead),
                     static_cast<long long>(frameBytes),
                     static_cast<unsigned long long>(outcome.frames),
                     static_cast<long long>(capture_.trailingBytes()));
    return outcome;
}

// Two slots a thread, each with a converter and a formatter of its own; the first takes the
// converter made at once and the formatter made to size the chunks.
std::vector<ConversionThreads::Slot> CaptureDriver::makeSlots(
    const ValueSink& sink, const TableShape& shape, std::unique_ptr<ChunkFormatter> formatter,
    int threads) {
    std::vector<ConversionThreads::Slot> slots(static_cast<size_t>(kChunksPerThread * threads));
    for (ConversionThreads::Slot& slot : slots) {
        slot.converter = firstConverter_
                             ? std::move(firstConverter_)
                             : makeTableConverter(*converter_, layout_, precision_, fill_);
        // The moved-from pointer is null, so later slots ask the sink for a formatter of their
        // own.
        slot.formatter = formatter ? std::move(formatter) : sink.makeFormatter(shape);
    }
    return slots;
}

int CaptureDriver::exitCode(const CaptureOutcome& outcome) {
    if (!outcome.mismatch) return kExitSuccess;
    printMismatch(capture_.name(), *outcome.mismatch);
    return kExitChannelMismatch;
}

void printMismatch(const std::string& captureName, const Mismatch& mismatch) {
    std::fprintf(stderr,
                 "ostrel: %s: %s\n"
                 "ostrel: conversion stopped there; the values converted before it were kept\n",
                 captureName.c_str(), mismatchText(mismatch).c_str());
}

}  // namespace ostrel::tool
