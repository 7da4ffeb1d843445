// Converted values as every output receives them: chunk after chunk of one table whose rows each
// belong to one frame of the capture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "setup_file.h"

namespace ostrel::tool {

enum class Layout {
    Interleaved,  // one row per frame, one column per frame position, as acquired
    Channels,     // one column per channel; a channel listed k times a frame takes k rows
};
enum class Precision { F64, F32 };

struct TableShape {
    Layout layout = Layout::Interleaved;
    Precision precision = Precision::F64;
    int frameLength = 0;  // words in a frame
    int columns = 0;
    int rowsPerFrame = 1;
    double fill = 0;  // the value of a cell without one (1e32, or NaN on request)
    std::vector<FramePosition> positions;  // interleaved: column j is frame position j
    std::vector<int> channels;             // per channel: column k holds channel channels[k]
};

// One chunk of the table: `rows` rows of shape.columns cells, row-major, in f64 or f32 as the
// shape says. Cells without a value hold the shape's fill.
struct ValueChunk {
    uint64_t firstFrame = 0;      // the frame of row 0
    const double* f64 = nullptr;  // Precision::F64
    const float* f32 = nullptr;   // Precision::F32
    size_t rows = 0;
    // Cells that belong to the output, from the first: rows × columns, fewer only where a mismatch
    // cut the last frame of the interleaved layout short (the rest of that row is then not
    // written by the binary format and filled in by npy).
    size_t cells = 0;
    // Per cell, nonzero where it holds no value: a position the selection leaves out, a channel
    // with fewer values in the frame, or a value the mismatch came before.
    const uint8_t* empty = nullptr;
    // The chunk as the sink's formatter wrote it, where the sink has one.
    std::string_view text;

    uint64_t frameOfRow(size_t row, const TableShape& shape) const {
        return firstFrame + row / static_cast<size_t>(shape.rowsPerFrame);
    }
};

// What a sink makes of a chunk before it takes it (the CSV text of its rows). It depends on
// nothing but the chunk, so it runs on the thread that converted the chunk; each formatter has a
// buffer of its own.
class ChunkFormatter {
public:
    virtual ~ChunkFormatter() = default;
    // The most a frame's text can take, to size chunks by memory.
    virtual size_t bytesPerFrame() const = 0;
    // The chunk's text, valid until the next call.
    virtual std::string_view format(const ValueChunk& chunk) = 0;
};

// Where converted chunks go: an output format, or a consumer of its own (a plot's envelope).
// begin() comes before the first chunk, finish() after the last, once a conversion has ended
// (also at a mismatch: the values before it belong to the output). Chunks arrive in capture
// order, on one thread.
class ValueSink {
public:
    virtual ~ValueSink() = default;
    // A formatter for each thread that converts chunks, or none where write() takes the values
    // as they are.
    virtual std::unique_ptr<ChunkFormatter> makeFormatter(const TableShape&) const {
        return nullptr;
    }
    virtual void begin(const TableShape& shape) = 0;
    virtual void write(const ValueChunk& chunk) = 0;
    virtual void finish() = 0;
};

}  // namespace ostrel::tool
