// The chunk driver: a capture read chunk after chunk of whole frames, each chunk converted and
// handed to a sink in capture order, with a progress bar on a terminal.
//
// Each step has its own object: the capture (reading), the ChunkConverter (converting, with
// buffers of its own) and the ValueSink (writing). The conversion of a chunk depends on nothing
// but its words, so several converters can convert chunks on several threads as long as the sink
// receives them in order and the first mismatch in capture order ends the run.
#pragma once

#include <cstdint>
#include <optional>

#include "chunk_converter.h"
#include "inputs.h"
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

// The mismatch on stderr: where it happened, the library's message in UTF-8 with the two channel
// numbers in English, and what happened to the output.
void reportMismatch(const std::string& captureName, const Mismatch& mismatch);

}  // namespace ostrel::tool
