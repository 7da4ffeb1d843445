// The chunk driver: a capture read chunk after chunk of whole frames, each chunk converted and
// handed to a sink in capture order, with a progress bar on a terminal.
//
// Each step has its own object: the capture (reading), the ChunkConverter (converting, with
// buffers of its own) and the ValueSink (writing). The conversion of a chunk depends on nothing
// but its words, so several converters can convert chunks on several threads as long as the sink
// receives them in order and the first mismatch in capture order ends the run.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "chunk_converter.h"
#include "inputs.h"
#include "setup.h"
#include "values.h"

namespace ostrel::tool {

// Frames per chunk: `requested` (0: about a million words), capped so that a chunk's buffers stay
// within a fixed memory budget. A cap of a requested count is noted on stderr.
int32_t framesPerChunk(int32_t requested, int frameLength, int64_t bytesPerFrame);

struct CaptureOutcome {
    uint64_t frames = 0;               // frames converted whole
    std::optional<Mismatch> mismatch;  // where a channel mismatch stopped the conversion
};

// Converts the whole capture (up to a mismatch) into `sink`. A capture without a whole frame is
// bad input; a part frame at its end is reported on stderr and left out.
CaptureOutcome convertCapture(CaptureSource& capture, ChunkConverter& converter, ValueSink& sink,
                              int32_t chunkFrames, bool progress);

// The steps every command that streams a capture takes: the setup read, its family's converter
// for `layout` and `precision` in chunks sized by memory, the capture opened; then, once the
// command has opened its output, the capture converted into the command's sink.
class CaptureConversion {
public:
    // Throws ToolError (bad input) naming the setup, the capture or the option.
    CaptureConversion(const std::string& setupPath, const std::string& capturePath, Layout layout,
                      Precision precision, SkipFill fill, int32_t requestedChunkFrames);

    const Setup& setup() const { return setup_; }
    const TableShape& shape() const { return chunks_->shape(); }
    CaptureSource& capture() { return capture_; }

    CaptureOutcome run(ValueSink& sink, bool progress);

    // The command's exit code once its output holds what was converted: success, or a channel
    // mismatch, which it reports on stderr.
    int exitCode(const CaptureOutcome& outcome);

private:
    Setup setup_;
    std::unique_ptr<BlockConverter> converter_;
    int32_t chunkFrames_;
    std::unique_ptr<ChunkConverter> chunks_;
    CaptureSource capture_;
};

// Where the mismatch happened, the library's message in UTF-8 and the two channel numbers in
// English: "channel mismatch at frame 1, position 3 (word 9 of the capture): ... (expected
// channel 18, got channel 7)".
std::string mismatchText(const Mismatch& mismatch);

// The mismatch on stderr, after the capture's name, and what happened to the output.
void reportMismatch(const std::string& captureName, const Mismatch& mismatch);

}  // namespace ostrel::tool
