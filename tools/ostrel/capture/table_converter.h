// A chunk of capture words into a chunk of the value table, through the family's block exports,
// with every converted word's tag checked in every layout and family.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "setup_file.h"
#include "value_table.h"

namespace ostrel::tool {

enum class SkipFill {
    SkipValue,  // cells without a value hold 1e32, the libraries' fill
    NaN,
};

// Converts chunks of frames into buffers of its own, which grow to the largest chunk it was given;
// converters made for the same setup can run on several threads, one chunk each.
class TableConverter {
public:
    virtual ~TableConverter() = default;

    const TableShape& shape() const { return shape_; }

    // Converts `frames` frames of `words`, the first of them frame `firstFrame` of the capture.
    // On a channel mismatch the chunk ends with the last value before the failing word and
    // `mismatch` says where it stopped. The chunk's arrays stay valid until the next call.
    virtual ValueChunk convert(const uint32_t* words, int32_t frames, uint64_t firstFrame,
                               std::optional<Mismatch>& mismatch) = 0;

protected:
    TableShape shape_;
};

// What a converter of this kind holds per frame of its chunk, to size chunks by memory.
int64_t chunkBytesPerFrame(const FamilyRecords& converter, Layout layout, Precision precision);

// Throws ToolError (bad input) for a combination the libraries do not offer (f32 per channel).
std::unique_ptr<TableConverter> makeTableConverter(const FamilyRecords& converter, Layout layout,
                                                   Precision precision, SkipFill fill);

}  // namespace ostrel::tool
