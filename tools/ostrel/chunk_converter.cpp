/*
 * Turns chunks of capture words into table chunks in one of two layouts, each behind the
 * ChunkConverter interface. The interleaved layout takes the checking translation's values as they
 * come, while the per-channel layout transposes into one array per channel and then assembles
 * rows. Both size their buffers once for chunkFrames frames and return chunks that point into
 * them, so a chunk must be used before the next convert() on the same object. A channel mismatch
 * is located by repeating the library call over marked elements, and only the values before it
 * enter the chunk.
 */
#include "chunk_converter.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <vector>

#include "ostrel_common.h"
#include "tool_error.h"

namespace ostrel::tool {

namespace {

// Signalling NaNs: arithmetic never produces them (it delivers quiet NaNs), so an output element
// still holding one after a call was not written by it.
constexpr uint64_t kUnwritten64 = 0x7FF4A5A5A5A5A5A5u;
constexpr uint32_t kUnwritten32 = 0x7FA5A5A5u;

bool isUnwritten(double value) {
    // The bits are compared because a NaN never equals anything, itself included.
    return std::bit_cast<uint64_t>(value) == kUnwritten64;
}
bool isUnwritten(float value) {
    return std::bit_cast<uint32_t>(value) == kUnwritten32;
}
template <class Value>
void markUnwritten(Value* values, size_t count) {
    if constexpr (sizeof(Value) == 8)
        std::fill_n(values, count, std::bit_cast<double>(kUnwritten64));
    else
        std::fill_n(values, count, std::bit_cast<float>(kUnwritten32));
}
// Returns `count` when no element is marked. The result is the number of written values only where
// the library fills the array from the front without gaps.
template <class Value>
size_t firstUnwritten(const Value* values, size_t count) {
    return static_cast<size_t>(
        std::find_if(values, values + count, [](Value v) { return isUnwritten(v); }) - values);
}

// A mismatch passes as well as success, because the values before it are still output; the callers
// test for it themselves.
void checkStatus(int32_t status) {
    if (status == OSTREL_SUCCESS || status == ChannelMismatchError) return;
    if (status == InvalidArgumentError)
        failInput("the library refused the setup as outside its limits");
    throw ToolError(kExitInternalError, "the library returned status " + std::to_string(status));
}

// The mismatch at word `index` of a chunk.
Mismatch mismatchAt(const BlockConverter& converter, const uint32_t* words, size_t index,
                    uint64_t firstFrame, const char* text) {
    // The index counts from the chunk's start, the reported word from the capture's. With 6 words
    // a frame, firstFrame 100 and index 15, the frame is 100 + 15 / 6 = 102, the position 15 % 6 =
    // 3 and the word 102 * 6 + 3 = 615.
    const size_t frameLength = static_cast<size_t>(converter.frameLength());
    Mismatch mismatch;
    mismatch.frame = firstFrame + index / frameLength;
    mismatch.position = static_cast<int>(index % frameLength);
    mismatch.word = mismatch.frame * frameLength + static_cast<uint64_t>(mismatch.position);
    mismatch.message = text;
    mismatch.expectedChannel =
        converter.positions()[static_cast<size_t>(mismatch.position)].channel;
    // The received channel comes from the raw word's own tag, the expected one from the setup's
    // frame positions.
    mismatch.receivedChannel = taggedChannel(converter.traits(), words[index]);
    return mismatch;
}

// Translates a chunk (the checking conversion) into `values`. Returns how many values hold
// results: all of them, or those before the failing word, which `mismatch` then names.
template <class Value>
size_t translateChecked(const BlockConverter& converter, const uint32_t* words, Value* values,
                        int32_t frames, uint64_t firstFrame, std::optional<Mismatch>& mismatch) {
    // Both passes go through this one lambda, so the repeat over marked elements gets exactly the
    // same arguments and stops at the same word.
    auto translate = [&](char* text) {
        if constexpr (sizeof(Value) == 8)
            return converter.translate(words, values, frames, text);
        else
            return converter.translateFloat(words, values, frames, text);
    };
    const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(converter.frameLength());
    char text[OSTREL_MISMATCH_TEXT_SIZE + 1] = {};
    int32_t status = translate(text);
    checkStatus(status);
    if (status != ChannelMismatchError) return count;
    // The call leaves every element from the failing word on untouched: run it again over marked
    // elements, and the first one still marked is the failing word.
    markUnwritten(values, count);
    (void)translate(text);
    size_t converted = firstUnwritten(values, count);
    mismatch = mismatchAt(converter, words, converted, firstFrame, text);
    return converted;
}

// Translates straight into the table, as a row is simply a frame. `Value` must agree with
// `precision`: it decides which library call runs and which of f64 and f32 is set. The
// BlockConverter is held by reference and must outlive this object.
template <class Value>
class InterleavedConverter final : public ChunkConverter {
public:
    InterleavedConverter(const BlockConverter& converter, Precision precision, SkipFill fill,
                         int32_t chunkFrames)
        : converter_(converter), nanFill_(fill == SkipFill::NaN) {
        shape_.layout = Layout::Interleaved;
        shape_.precision = precision;
        shape_.frameLength = converter.frameLength();
        shape_.columns = shape_.frameLength;
        shape_.positions = converter.positions();
        shape_.fill = nanFill_ ? std::numeric_limits<double>::quiet_NaN() : OSTREL_SKIP_VALUE;
        for (int j = 0; j < shape_.columns; ++j)
            if (!shape_.positions[j].converted) leftOut_.push_back(j);
        const size_t cells = static_cast<size_t>(chunkFrames) * shape_.columns;
        values_.resize(cells);
        empty_.resize(cells);
        // The marks depend on the column alone, so they are laid out once and hold for each later
        // chunk. With 4 positions of which position 2 is left out they run 0 0 1 0, 0 0 1 0 and so
        // on. Cells cut off by a mismatch are not marked here; chunk.cells excludes them.
        for (size_t i = 0; i < cells; ++i)
            empty_[i] = shape_.positions[i % shape_.columns].converted ? 0 : 1;
    }

    ValueChunk convert(const uint32_t* words, int32_t frames, uint64_t firstFrame,
                       std::optional<Mismatch>& mismatch) override {
        const size_t columns = static_cast<size_t>(shape_.columns);
        size_t cells =
            translateChecked(converter_, words, values_.data(), frames, firstFrame, mismatch);
        ValueChunk chunk;
        chunk.firstFrame = firstFrame;
        // Rounded up so that a cut frame still counts as a row: 15 cells in 6 columns give (15 +
        // 5) / 6 = 3 rows, the last with 3 cells.
        chunk.rows = (cells + columns - 1) / columns;
        chunk.cells = cells;
        chunk.empty = empty_.data();
        // This must follow the translation, which writes into the same array. The test against
        // `cells` keeps the NaNs out of the part after a mismatch.
        if (nanFill_ && !leftOut_.empty()) {
            for (size_t row = 0; row < chunk.rows; ++row)
                for (int j : leftOut_)
                    if (row * columns + j < cells)
                        values_[row * columns + j] = std::numeric_limits<Value>::quiet_NaN();
        }
        if constexpr (sizeof(Value) == 8)
            chunk.f64 = values_.data();
        else
            chunk.f32 = values_.data();
        return chunk;
    }

private:
    const BlockConverter& converter_;
    bool nanFill_;
    std::vector<int> leftOut_;
    std::vector<Value> values_;
    std::vector<uint8_t> empty_;
};

// The per-channel layout: the family's transposition fills one array per channel, and the rows
// take each channel's s-th value of a frame into row s of that frame.
class ChannelConverter final : public ChunkConverter {
public:
    // The steps build on each other: counts per channel, then columns and rows per frame, then the
    // buffers sized from them. If a frame lists channels 2, 1, 2, 4 and 4 is left out, perFrame_
    // is {1, 2, 0, 0}, columns_ is {0, 1}, shape_.channels is {1, 2} and rowsPerFrame is 2.
    ChannelConverter(const BlockConverter& converter, SkipFill fill, int32_t chunkFrames)
        : converter_(converter) {
        const int channels = converter.traits().channels;
        perFrame_.assign(static_cast<size_t>(channels), 0);
        // Channel numbers start at 1 and the vectors' indices at 0, hence the `- 1` here and the
        // `c + 1` below.
        for (const FramePosition& position : converter.positions())
            if (position.converted) ++perFrame_[static_cast<size_t>(position.channel - 1)];
        shape_.layout = Layout::Channels;
        shape_.precision = Precision::F64;
        shape_.frameLength = converter.frameLength();
        shape_.fill =
            fill == SkipFill::NaN ? std::numeric_limits<double>::quiet_NaN() : OSTREL_SKIP_VALUE;
        shape_.positions = converter.positions();
        for (int c = 0; c < channels; ++c) {
            if (perFrame_[c] == 0) continue;
            columns_.push_back(c);
            shape_.channels.push_back(c + 1);
            shape_.rowsPerFrame = std::max(shape_.rowsPerFrame, perFrame_[c]);
        }
        shape_.columns = static_cast<int>(columns_.size());

        arrays_.resize(static_cast<size_t>(channels));
        // The transposition gets one pointer for each channel of the family, and those without a
        // column stay null. The others point into arrays_, whose vectors must not be resized after
        // this.
        pointers_.assign(static_cast<size_t>(channels), nullptr);
        for (int c : columns_) {
            arrays_[c].resize(static_cast<size_t>(chunkFrames) * perFrame_[c]);
            pointers_[c] = arrays_[c].data();
        }
        // The transposition of the main family compares no tag: a translation checks them first.
        if (!converter.traits().transposeChecksTags)
            checked_.resize(static_cast<size_t>(chunkFrames) * shape_.frameLength);

        const size_t frameCells = static_cast<size_t>(shape_.rowsPerFrame) * columns_.size();
        table_.resize(static_cast<size_t>(chunkFrames) * frameCells);
        empty_.resize(table_.size());
        // The marks repeat frame by frame. For channels 2, 1, 2 a frame has 2 rows of 2 cells
        // marked 0 0, 1 0, since channel 1 has no second value.
        for (size_t i = 0; i < empty_.size(); ++i) empty_[i] = patternEmpty(i % frameCells);
    }

    // Finds how many words count as converted, then builds the rows from that number. Where the
    // transposition compares no tag, the translation into checked_ supplies the number and its
    // values are otherwise unused; where it does, its own status tells of a mismatch.
    ValueChunk convert(const uint32_t* words, int32_t frames, uint64_t firstFrame,
                       std::optional<Mismatch>& mismatch) override {
        const size_t frameLength = static_cast<size_t>(shape_.frameLength);
        size_t converted = static_cast<size_t>(frames) * frameLength;
        // checked_ is given a size only for families whose transposition compares no tag, so its
        // being empty selects the path.
        if (!checked_.empty())
            converted =
                translateChecked(converter_, words, checked_.data(), frames, firstFrame, mismatch);
        char text[OSTREL_MISMATCH_TEXT_SIZE + 1] = {};
        // After a mismatch found by the translation this still covers all the frames, so the
        // arrays may also hold values from words past the failing one. assemble() must go by
        // `converted`, not by what the arrays contain.
        int32_t status = converter_.transpose(words, pointers_.data(), frames, text);
        checkStatus(status);
        // A mismatch already found by the translation is kept, not located a second time.
        if (status == ChannelMismatchError && !mismatch) {
            converted = locateInChannels(words, frames, text);
            mismatch = mismatchAt(converter_, words, converted, firstFrame, text);
        }
        // With 4 words a frame, 10 converted words are 2 whole frames and a cut frame of 2 words.
        return assemble(converted / frameLength, converted % frameLength, firstFrame);
    }

private:
    // Takes a cell's index within one frame's block of rows. With 2 columns, cell 2 is slot 1 of
    // the first column, which is empty if that channel has a single value a frame.
    uint8_t patternEmpty(size_t frameCell) const {
        size_t slot = frameCell / columns_.size();
        int channel = columns_[frameCell % columns_.size()];
        return slot < static_cast<size_t>(perFrame_[channel]) ? 0 : 1;
    }

    // Where a transposition that stopped at a mismatch stopped: run it again over marked arrays;
    // what each channel received before the failing word tells the first converted position, in
    // capture order, whose channel received no value for it.
    size_t locateInChannels(const uint32_t* words, int32_t frames, char* text) {
        // The arrays are marked over their whole length, since values left by an earlier chunk or
        // by the first pass would otherwise pass for written ones.
        for (int c : columns_) markUnwritten(arrays_[c].data(), arrays_[c].size());
        (void)converter_.transpose(words, pointers_.data(), frames, text);
        std::vector<size_t> written(arrays_.size(), 0), consumed(arrays_.size(), 0);
        for (int c : columns_) written[c] = firstUnwritten(arrays_[c].data(), arrays_[c].size());
        const auto& positions = converter_.positions();
        const size_t frameLength = positions.size();
        // The walk replays the capture order against the counts. With channels 1, 2, 1 a frame and
        // written counts 3 and 1, indices 0 to 3 use up all four values; index 4 wants a second
        // value of channel 2, so it is the failing word: frame 1, position 1.
        for (size_t i = 0; i < static_cast<size_t>(frames) * frameLength; ++i) {
            const FramePosition& position = positions[i % frameLength];
            if (!position.converted) continue;
            size_t c = static_cast<size_t>(position.channel - 1);
            if (consumed[c] == written[c]) return i;
            ++consumed[c];
        }
        // If each converted position had its value, the chunk's last word is named, which keeps
        // the index inside `words`.
        return static_cast<size_t>(frames) * frameLength - 1;
    }

    // The rows of `wholeFrames` frames, and of a frame of which only the first `cutWords` words
    // were converted before a mismatch.
    ValueChunk assemble(size_t wholeFrames, size_t cutWords, uint64_t firstFrame) {
        const size_t columns = columns_.size();
        const size_t slots = static_cast<size_t>(shape_.rowsPerFrame);
        const double fill = shape_.fill;
        double* row = table_.data();
        for (size_t f = 0; f < wholeFrames; ++f) {
            for (size_t s = 0; s < slots; ++s) {
                for (size_t k = 0; k < columns; ++k) {
                    const int c = columns_[k];
                    const size_t count = static_cast<size_t>(perFrame_[c]);
                    // A channel's values lie packed frame after frame: with 2 values a frame, slot
                    // 1 of frame 3 is element 3 * 2 + 1 = 7. Slots beyond the channel's count get
                    // the fill.
                    row[k] = s < count ? pointers_[c][f * count + s] : fill;
                }
                row += columns;
            }
        }
        size_t rows = wholeFrames * slots;
        // This has to come before the cut frame is assembled, or it would wipe the marks just set
        // for it.
        restoreEmpty();
        if (cutWords > 0) rows += assembleCutFrame(wholeFrames, cutWords, row);
        ValueChunk chunk;
        chunk.firstFrame = firstFrame;
        chunk.f64 = table_.data();
        chunk.rows = rows;
        // Unlike the interleaved layout, a cut frame here yields complete rows, with fill and
        // marks for what is absent, so `cells` is always rows times columns.
        chunk.cells = rows * columns;
        chunk.empty = empty_.data();
        return chunk;
    }

    // The cut frame's rows that hold a value; cells after the mismatch are empty.
    size_t assembleCutFrame(size_t frame, size_t cutWords, double* row) {
        // Counts what each channel got before the mismatch. For channels 2, 1, 2 and cutWords 1,
        // only channel 2 has a value, so one row results, with channel 1's cell empty; with
        // cutWords 3 there are two rows. If only left-out positions came before the mismatch,
        // there is no row.
        std::vector<size_t> received(perFrame_.size(), 0);
        for (size_t j = 0; j < cutWords; ++j) {
            const FramePosition& position = converter_.positions()[j];
            if (position.converted) ++received[static_cast<size_t>(position.channel - 1)];
        }
        size_t rows = 0;
        for (int c : columns_) rows = std::max(rows, received[c]);
        const size_t columns = columns_.size();
        // The marks lie parallel to the table, so the row's offset in table_ is also its offset in
        // empty_.
        uint8_t* empty = empty_.data() + (row - table_.data());
        for (size_t s = 0; s < rows; ++s) {
            for (size_t k = 0; k < columns; ++k) {
                const int c = columns_[k];
                const size_t count = static_cast<size_t>(perFrame_[c]);
                // Presence is judged by `received`, not by perFrame_, because the array may hold
                // values from after the mismatch.
                bool present = s < received[c];
                row[s * columns + k] = present ? pointers_[c][frame * count + s] : shape_.fill;
                empty[s * columns + k] = present ? 0 : 1;
            }
        }
        // Remembers the marks that now differ from the pattern, so that the next chunk can restore
        // just these.
        dirtyFrom_ = static_cast<size_t>(empty - empty_.data());
        dirtyCells_ = rows * columns;
        return rows;
    }

    // A cut frame's marks back to the pattern of a whole frame.
    void restoreEmpty() {
        const size_t frameCells = static_cast<size_t>(shape_.rowsPerFrame) * columns_.size();
        for (size_t i = dirtyFrom_; i < dirtyFrom_ + dirtyCells_; ++i)
            empty_[i] = patternEmpty(i % frameCells);
        // With no dirty cells left, further calls do nothing until another frame is cut.
        dirtyCells_ = 0;
    }

    const BlockConverter& converter_;
    std::vector<int> perFrame_;  // converted positions of each channel index in a frame
    std::vector<int> columns_;   // the channel indices shown, in column order
    std::vector<std::vector<double>> arrays_;
    std::vector<double*> pointers_;
    std::vector<double> checked_;  // the checking translation's values, where one is needed
    std::vector<double> table_;
    std::vector<uint8_t> empty_;
    size_t dirtyFrom_ = 0;
    size_t dirtyCells_ = 0;
};

}  // namespace

// Adds up what one frame takes in the words buffer and in the converter's own buffers, and must
// follow the constructors above if their buffers change. Interleaved f64 takes 4 + 8 + 1 = 13
// bytes a word, so a 16-word frame takes 208.
int64_t chunkBytesPerFrame(const BlockConverter& converter, Layout layout, Precision precision) {
    const int64_t words = converter.frameLength();
    if (layout == Layout::Interleaved)
        return words * (4 + (precision == Precision::F64 ? 8 : 4) + 1);
    std::vector<int64_t> perFrame(static_cast<size_t>(converter.traits().channels), 0);
    for (const FramePosition& position : converter.positions())
        if (position.converted) ++perFrame[static_cast<size_t>(position.channel - 1)];
    int64_t channels = 0, slots = 1;
    for (int64_t count : perFrame) {
        channels += count > 0;
        slots = std::max(slots, count);
    }
    const int64_t checked = converter.traits().transposeChecksTags ? 0 : 8 * words;
    // The terms are the words, the channel arrays, checked_, and the table with its marks. The
    // arrays are counted as if each position were converted, an upper bound. A 4-word frame with 2
    // channels, 2 slots and a checking translation takes 16 + 32 + 32 + 36 = 116 bytes.
    return 4 * words + 8 * words + checked + slots * channels * (8 + 1);
}

// `chunkFrames` is the most frames a later convert() may be given, as the buffers do not grow. The
// returned object keeps a reference to `converter`.
std::unique_ptr<ChunkConverter> makeChunkConverter(const BlockConverter& converter, Layout layout,
                                                   Precision precision, SkipFill fill,
                                                   int32_t chunkFrames) {
    if (layout == Layout::Channels) {
        if (precision == Precision::F32)
            failInput("--float: the per-channel layout is delivered in f64 only");
        return std::make_unique<ChannelConverter>(converter, fill, chunkFrames);
    }
    if (precision == Precision::F32)
        return std::make_unique<InterleavedConverter<float>>(converter, precision, fill,
                                                             chunkFrames);
    return std::make_unique<InterleavedConverter<double>>(converter, precision, fill, chunkFrames);
}

}  // namespace ostrel::tool
