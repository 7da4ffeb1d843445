// The capture driver: a capture read chunk after chunk of whole frames, each chunk converted (and
// formatted, where the sink has a formatter) on one of several threads and handed to the sink in
// capture order, with a progress bar on a terminal.
//
// Each step has its own object: the capture (reading), the TableConverter (converting, with
// buffers of its own), the sink's ChunkFormatter (text, with a buffer of its own) and the
// ValueSink (writing). The conversion of a chunk depends on nothing but its words, so a
// ConversionThreads runs them on worker threads; the sink receives the chunks in order on the
// calling thread, and the first mismatch in capture order ends the run, whichever chunk was done
// first.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion_threads.h"
#include "inputs.h"
#include "setup_file.h"
#include "table_converter.h"
#include "value_table.h"

namespace ostrel::tool {

// Chunks in flight per converting thread: one being converted, one waiting for the sink.
inline constexpr int kChunksPerThread = 2;

// Frames per chunk: `requested` (0: about a quarter million words), capped so that `chunks`
// chunks of `bytesPerFrame` a frame stay within the memory budget of a conversion. A cap of a
// requested count is noted on stderr.
int32_t framesPerChunk(int32_t requested, int frameLength, int64_t bytesPerFrame, int chunks);

struct CaptureOutcome {
    uint64_t frames = 0;               // frames converted whole
    int64_t bytesRead = 0;             // of the capture, up to the end of the last chunk taken
    std::optional<Mismatch> mismatch;  // where a channel mismatch stopped the conversion
};

// The steps every command that streams a capture takes: the setup read, its family's converter
// for `layout` and `precision`, the capture opened; then, once the command has opened its output,
// the capture converted into the command's sink on `threads` threads (0: one per processor) in
// chunks sized by memory.
class CaptureDriver {
public:
    // Throws ToolError (bad input) naming the setup, the capture or the option.
    CaptureDriver(const std::string& setupPath, const std::string& capturePath, Layout layout,
                  Precision precision, SkipFill fill, int32_t requestedChunkFrames, int threads);

    const Setup& setup() const { return setup_; }
    int frameLength() const { return converter_->frameLength(); }
    CaptureSource& capture() { return capture_; }

    // Converts the whole capture (up to a mismatch) into `sink`; runs once. A capture without a
    // whole frame is bad input; a part frame at its end is reported on stderr and left out.
    CaptureOutcome run(ValueSink& sink, bool progress);

    // The command's exit code once its output holds what was converted: success, or a channel
    // mismatch, which it reports on stderr.
    int exitCode(const CaptureOutcome& outcome);

private:
    std::vector<ConversionThreads::Slot> makeSlots(const ValueSink& sink, const TableShape& shape,
                                                   std::unique_ptr<ChunkFormatter> formatter,
                                                   int threads);

    Setup setup_;
    std::unique_ptr<FamilyRecords> converter_;
    Layout layout_;
    Precision precision_;
    SkipFill fill_;
    // Made at once, so that a combination the libraries do not offer fails before the command
    // opens its output; it becomes the first slot's converter.
    std::unique_ptr<TableConverter> firstConverter_;
    int32_t requestedChunkFrames_;
    int threads_;
    CaptureSource capture_;
};

// The mismatch on stderr, after the capture's name, and what happened to the output.
void printMismatch(const std::string& captureName, const Mismatch& mismatch);

}  // namespace ostrel::tool
