#include "table_converter.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "ostrel_common.h"
#include "tool_error.h"

namespace ostrel::tool {

namespace {

template <class Value>
class InterleavedConverter final : public TableConverter {
public:
    InterleavedConverter(const FamilyRecords& converter, Precision precision, SkipFill fill)
        : converter_(converter), nanFill_(fill == SkipFill::NaN) {
        shape_.layout = Layout::Interleaved;
        shape_.precision = precision;
        shape_.frameLength = converter.frameLength();
        shape_.columns = shape_.frameLength;
        shape_.positions = converter.positions();
        shape_.fill = nanFill_ ? std::numeric_limits<double>::quiet_NaN() : OSTREL_SKIP_VALUE;
    }

    ValueChunk convert(const uint32_t* words, int32_t frames, uint64_t firstFrame,
                       std::optional<Mismatch>& mismatch) override {
        const size_t columns = static_cast<size_t>(shape_.columns);
        makeRoom(static_cast<size_t>(frames) * columns);
        const size_t cells =
            host::translateChecked(converter_, words, values_.data(), static_cast<uint64_t>(frames),
                                   firstFrame, nanFill_, mismatch);
        ValueChunk chunk;
        chunk.firstFrame = firstFrame;
        chunk.rows = (cells + columns - 1) / columns;
        chunk.cells = cells;
        chunk.empty = empty_.data();
        if constexpr (sizeof(Value) == 8)
            chunk.f64 = values_.data();
        else
            chunk.f32 = values_.data();
        return chunk;
    }

private:
    void makeRoom(size_t cells) {
        if (values_.size() >= cells) return;
        const size_t columns = static_cast<size_t>(shape_.columns);
        values_.resize(cells);
        for (size_t i = empty_.size(); i < cells; ++i)
            empty_.push_back(shape_.positions[i % columns].converted ? 0 : 1);
    }

    const FamilyRecords& converter_;
    bool nanFill_;
    std::vector<Value> values_;
    std::vector<uint8_t> empty_;
};

// The per-channel layout: each channel's s-th value of a frame goes into row s of that frame, in
// the channel's column. The values are those of the host layer's checked translation, which
// every family's per-channel export would give too (the same conversion, position by position),
// arranged straight into the rows: one pass fewer than through the channels' arrays of the
// checked transposition (512 MiB of 64-word frames on one thread: 0.10 s against 0.23 s).
class ChannelConverter final : public TableConverter {
public:
    ChannelConverter(const FamilyRecords& converter, SkipFill fill) : converter_(converter) {
        shape_.layout = Layout::Channels;
        shape_.precision = Precision::F64;
        shape_.frameLength = converter.frameLength();
        shape_.fill =
            fill == SkipFill::NaN ? std::numeric_limits<double>::quiet_NaN() : OSTREL_SKIP_VALUE;
        shape_.positions = converter.positions();
        const std::vector<FramePosition>& positions = converter.positions();

        // The slot of each converted position: how many of its channel came before it.
        std::vector<int> seen(static_cast<size_t>(converter.traits().channels) + 1, 0);
        std::vector<int> slotOf(positions.size(), -1);
        for (size_t j = 0; j < positions.size(); ++j)
            if (positions[j].converted) slotOf[j] = seen[positions[j].channel]++;
        std::vector<int> columnOf(seen.size(), -1);
        for (size_t c = 1; c < seen.size(); ++c) {
            if (seen[c] == 0) continue;
            columnOf[c] = shape_.columns++;
            shape_.channels.push_back(static_cast<int>(c));
            shape_.rowsPerFrame = std::max(shape_.rowsPerFrame, seen[c]);
        }
        for (size_t j = 0; j < positions.size(); ++j)
            if (slotOf[j] >= 0)
                cells_.push_back({static_cast<uint32_t>(slotOf[j] * shape_.columns +
                                                        columnOf[positions[j].channel]),
                                  static_cast<uint32_t>(j), static_cast<uint32_t>(slotOf[j])});

        frameCells_ = static_cast<size_t>(shape_.rowsPerFrame) * shape_.columns;
        // Cells without a value hold the fill in every frame; only the others are written.
        pattern_.assign(frameCells_, 1);
        for (const Cell& cell : cells_) pattern_[cell.cell] = 0;
    }

    ValueChunk convert(const uint32_t* words, int32_t frames, uint64_t firstFrame,
                       std::optional<Mismatch>& mismatch) override {
        restoreCutFrame();
        makeRoom(static_cast<size_t>(frames));
        const size_t frameLength = static_cast<size_t>(shape_.frameLength);
        const size_t converted =
            host::translateChecked(converter_, words, values_.data(), static_cast<uint64_t>(frames),
                                   firstFrame, false, mismatch);
        const size_t wholeFrames = converted / frameLength;
        const double* in = values_.data();
        double* out = table_.data();
        for (size_t f = 0; f < wholeFrames; ++f) {
            for (const Cell& cell : cells_) out[cell.cell] = in[cell.position];
            in += frameLength;
            out += frameCells_;
        }
        size_t rows = wholeFrames * static_cast<size_t>(shape_.rowsPerFrame);
        if (mismatch) rows += cutFrame(in, out, converted % frameLength);
        ValueChunk chunk;
        chunk.firstFrame = firstFrame;
        chunk.f64 = table_.data();
        chunk.rows = rows;
        chunk.cells = rows * static_cast<size_t>(shape_.columns);
        chunk.empty = empty_.data();
        return chunk;
    }

private:
    struct Cell {
        uint32_t cell;      // in the frame's rows, row-major
        uint32_t position;  // in the frame
        uint32_t slot;      // the cell's row within the frame
    };

    // The rows of a frame of which only the first `words` words were converted before a
    // mismatch: those that hold a value, the cells after the mismatch empty.
    size_t cutFrame(const double* in, double* out, size_t words) {
        cut_ = out;
        size_t rows = 0;
        uint8_t* empty = empty_.data() + (out - table_.data());
        for (const Cell& cell : cells_) {
            bool present = cell.position < words;
            out[cell.cell] = present ? in[cell.position] : shape_.fill;
            empty[cell.cell] = present ? 0 : 1;
            if (present) rows = std::max<size_t>(rows, cell.slot + 1);
        }
        return rows;
    }

    void makeRoom(size_t frames) {
        if (table_.size() >= frames * frameCells_) return;
        values_.resize(frames * static_cast<size_t>(shape_.frameLength));
        table_.resize(frames * frameCells_, shape_.fill);
        while (empty_.size() < table_.size())
            empty_.insert(empty_.end(), pattern_.begin(), pattern_.end());
    }

    void restoreCutFrame() {
        if (cut_ == nullptr) return;
        std::copy(pattern_.begin(), pattern_.end(), empty_.begin() + (cut_ - table_.data()));
        cut_ = nullptr;
    }

    const FamilyRecords& converter_;
    std::vector<Cell> cells_;  // the converted positions of a frame and their cells
    size_t frameCells_ = 0;
    std::vector<double> values_;  // the translation's values
    std::vector<uint8_t> pattern_;
    std::vector<double> table_;
    std::vector<uint8_t> empty_;
    double* cut_ = nullptr;  // the frame cut short by a mismatch, if any
};

}  // namespace

int64_t chunkBytesPerFrame(const FamilyRecords& converter, Layout layout, Precision precision) {
    const int64_t words = converter.frameLength();
    if (layout == Layout::Interleaved)
        return words * (4 + (precision == Precision::F64 ? 8 : 4) + 1);
    int64_t channels = 0, slots = 1;
    for (int64_t count : host::valuesPerFrame(converter)) {
        channels += count > 0;
        slots = std::max(slots, count);
    }
    // The words, the translation's values, and the rows with their marks.
    return words * (4 + 8) + slots * channels * (8 + 1);
}

std::unique_ptr<TableConverter> makeTableConverter(const FamilyRecords& converter, Layout layout,
                                                   Precision precision, SkipFill fill) {
    if (layout == Layout::Channels) {
        if (precision == Precision::F32)
            failInput("--float: the per-channel layout is delivered in f64 only");
        return std::make_unique<ChannelConverter>(converter, fill);
    }
    if (precision == Precision::F32)
        return std::make_unique<InterleavedConverter<float>>(converter, precision, fill);
    return std::make_unique<InterleavedConverter<double>>(converter, precision, fill);
}

}  // namespace ostrel::tool
