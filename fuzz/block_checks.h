// The invariants of the block operations, shared by every family's targets. A model describes
// the block as a caller lays it out and says what each converted word is worth; the checks walk the
// block by the model and compare what the export wrote.
//
// A model is a FrameBlock (scan list, selection and words) that adds tagOf(word) and
// exactValue(word, channelIndex) / narrowedValue(word, channelIndex).
#pragma once

#include <algorithm>
#include <array>
#include <memory>

#include "fuzz_support.h"
#include "ostrel_common.h"
#include "output_streaming.h"
#include "vector_level.h"

namespace fuzzing {

// The model's own reading of a word, written apart from the libraries': the signed code in the
// low `codeBits` bits (two's complement) and the 5-bit tag from bit `tagShift`.
inline int32_t signedCodeOf(uint32_t word, int codeBits) {
    const uint32_t bits = word & ((1u << codeBits) - 1);
    const uint32_t sign = 1u << (codeBits - 1);
    return (bits & sign) != 0 ? static_cast<int32_t>(bits) - static_cast<int32_t>(sign << 1)
                              : static_cast<int32_t>(bits);
}
inline int32_t tagAt(uint32_t word, int tagShift) {
    return static_cast<int32_t>((word >> tagShift) & 31u);
}

// What a block target drives: the export itself (which runs at the fastest level this machine
// offers), or the operation at one instruction-set level the machine runs, so that the scalar walk
// and every vector form meet the same records; at a level, the output is now and then written with
// non-temporal stores whatever its size (streamFrom 0), as the exports write large ones, and a
// translation now and then goes the small blocks' way whatever its size (`smallWay`: the walk from
// the records, or its vector form).
struct Path {
    bool viaExport;
    ostrel::VectorLevel level;
    uint64_t streamFrom = ostrel::kStreamingBytes;
    bool smallWay = false;
};
inline Path pickPath(FuzzedDataProvider& input) {
    const int choice =
        input.ConsumeIntegralInRange<int>(0, static_cast<int>(ostrel::kHighestLevel) + 1);
    if (choice == 0) return {true, ostrel::fastestLevel()};
    auto level = static_cast<ostrel::VectorLevel>(choice - 1);
    while (!ostrel::machineRuns(level))
        level = static_cast<ostrel::VectorLevel>(static_cast<int>(level) - 1);
    const uint64_t streamFrom = input.ConsumeBool() ? 0 : ostrel::kStreamingBytes;
    return {false, level, streamFrom, input.ConsumeBool()};
}

// A frame count: usually a few frames; sometimes enough for the vector steps, frame groups and a
// chunk boundary (frames longer than a table's window go in chunks of 64 Ki words); with a block
// that cannot hold any words (an empty or refused list) any value at all, so that the extremes are
// seen.
inline int32_t pickFrameCount(FuzzedDataProvider& input, int32_t frameLength) {
    if (frameLength <= 0) return pickInt(input, -3, 3);
    if (input.ConsumeIntegralInRange<int>(0, 3) != 0) return input.ConsumeIntegralInRange(-2, 4);
    return input.ConsumeIntegralInRange(5, std::clamp(140000 / frameLength, 5, 72));
}

// Where a scan-list record keeps what a frame walk reads, by byte offset, and the word form.
struct FrameLayout {
    size_t recordSize;
    size_t listLengthAt;
    size_t listAAt;
    size_t listBAt;  // 0: frames of listA alone (listLength positions), else 2 × listLength
    int32_t capacity;
    int32_t channelCount;
    int tagShift;
};

// The scan list, the selection (a record of the same layout, passed only when selectedOnly is set,
// null otherwise, so reading it would crash) and the words of a block. The records are blocks of
// exactly their size with garbage wherever nothing may be read; list length, frame count and
// entries are drawn inside and outside their limits; most words carry the tag their position
// expects.
struct FrameBlock {
    FrameLayout layout;
    Block scanList;
    Block selectionRecord;
    Block words{0};
    bool selectedOnly = false;
    int32_t listLength = 0;
    int32_t frameCount = 0;
    int32_t frameLength = 0;  // 0 when the block holds no words

    FrameBlock(const FrameLayout& frame, FuzzedDataProvider& input)
        : layout(frame), scanList(frame.recordSize), selectionRecord(frame.recordSize) {
        scanList.scramble(input);
        selectionRecord.scramble(input);
    }

    // Picks the list, the selection words and the block. `refused`: the call must refuse its
    // arguments whatever the list length, so the block can hold no words.
    void fill(FuzzedDataProvider& input, bool selected, bool refused) {
        selectedOnly = selected;
        listLength = pickListLength(input, layout.capacity);
        writeInt(scanList, layout.listLengthAt, listLength);
        const bool wordsPossible = !refused && listLength > 0 && listLength <= layout.capacity;
        const int32_t length = !wordsPossible        ? 0
                               : layout.listBAt == 0 ? listLength
                                                     : 2 * listLength;
        frameCount = pickFrameCount(input, length);
        if (!wordsPossible || frameCount <= 0) return;
        frameLength = length;
        for (int32_t position = 0; position < frameLength; ++position) {
            writeInt(scanList, offsetOf(position), pickEntry(input, layout.channelCount));
            const bool converted = input.ConsumeIntegralInRange<int>(0, 3) != 0;
            writeInt(selectionRecord, offsetOf(position),
                     converted ? (position % 2 ? -position : 1 + position) : 0);
        }
        words.reset(slots() * sizeof(uint32_t));
        auto* block = words.as<uint32_t>();
        for (size_t slot = 0; slot < slots(); ++slot) {
            const int32_t entry = entryAt(static_cast<int32_t>(slot % frameLength));
            block[slot] = wordFor(input, entry, 32, layout.tagShift);
        }
    }

    template <class List>
    const List* list() {
        return scanList.as<List>();
    }
    template <class List>
    const List* selection() {
        return selectedOnly ? selectionRecord.as<List>() : nullptr;
    }
    const uint32_t* rawWords() { return words.as<uint32_t>(); }
    size_t slots() const { return static_cast<size_t>(frameCount) * frameLength; }
    bool listTooLong() const { return listLength > layout.capacity; }

    // The reference reads of a caller's layout.
    int32_t entryAt(int32_t position) const { return readInt(scanList, offsetOf(position)); }
    bool convertedAt(int32_t position) const {
        return !selectedOnly || readInt(selectionRecord, offsetOf(position)) != 0;
    }

    static int32_t readInt(const Block& record, size_t at) {
        int32_t value;
        std::memcpy(&value, record.bytes() + at, sizeof value);
        return value;
    }
    static double readDouble(const Block& record, size_t at) {
        double value;
        std::memcpy(&value, record.bytes() + at, sizeof value);
        return value;
    }

private:
    // Even positions (and every position of a single-list frame) read listA, odd ones listB.
    size_t offsetOf(int32_t position) const {
        if (layout.listBAt == 0) return layout.listAAt + 4 * static_cast<size_t>(position);
        return (position % 2 ? layout.listBAt : layout.listAAt) +
               4 * static_cast<size_t>(position / 2);
    }
    static void writeInt(Block& record, size_t at, int32_t value) {
        std::memcpy(record.bytes() + at, &value, sizeof value);
    }
};

// A selectedOnly field: mostly 0 or 1, sometimes any nonzero pattern.
inline int32_t pickFlag(FuzzedDataProvider& input) {
    const int32_t flag = input.ConsumeIntegralInRange<int>(0, 3);
    return flag == 3 ? input.ConsumeIntegral<int32_t>() : flag;
}

// A translation's output: exactly the block's elements, and the 39-byte message buffer.
template <class Value>
struct TranslationOutput {
    Block values;
    Block text{kMismatchTextSize};
    int32_t status = 0;
    explicit TranslationOutput(size_t slots) : values(slots * sizeof(Value)) {}
    Value* data() { return values.as<Value>(); }
    const void* at(size_t slot) const { return values.bytes() + slot * sizeof(Value); }
};

// Where the walk of a block stops: at the first converted word whose tag is not its entry − 1.
struct Stop {
    size_t slot;          // slots() when the block was converted to its end
    std::string message;  // empty when it was
};

template <class Model>
Stop firstMismatch(Model& model) {
    for (size_t slot = 0; slot < model.slots(); ++slot) {
        const auto position = static_cast<int32_t>(slot % model.frameLength);
        if (!model.convertedAt(position)) continue;
        const int32_t entry = model.entryAt(position);
        const int32_t tag = model.tagOf(model.rawWords()[slot]);
        if (static_cast<int64_t>(tag) + 1 != entry) return {slot, mismatchText(entry, tag + 1)};
    }
    return {model.slots(), {}};
}

// The status of a walk that ran to `stop`, and the message buffer: the message exactly when there
// was a mismatch and a buffer was given, otherwise untouched.
inline void checkReport(int32_t status, const Block& text, const Stop& stop, bool withText) {
    FUZZ_CHECK(status == (stop.message.empty() ? 0 : ChannelMismatchError));
    if (stop.message.empty() || !withText)
        FUZZ_CHECK(text.untouchedFrom(0));
    else
        FUZZ_CHECK(holdsText(text, stop.message));
}

// Both precisions of a translation: each element before the stop is SkipValue or the converted
// value, every byte from the stop on is untouched, the status says whether there was a mismatch,
// and the message is in the buffer (when one was given) exactly when there was.
template <class Model>
void checkTranslations(Model& model, const TranslationOutput<double>& exact,
                       const TranslationOutput<float>& narrow, bool withText) {
    const Stop stop = firstMismatch(model);
    for (size_t slot = 0; slot < stop.slot; ++slot) {
        const auto position = static_cast<int32_t>(slot % model.frameLength);
        if (!model.convertedAt(position)) {
            FUZZ_CHECK(holds(exact.at(slot), skipValue(0.0)));
            FUZZ_CHECK(holds(narrow.at(slot), skipValue(0.0f)));
            continue;
        }
        const uint32_t word = model.rawWords()[slot];
        const int32_t channel = model.entryAt(position) - 1;
        FUZZ_CHECK(holds(exact.at(slot), model.exactValue(word, channel)));
        FUZZ_CHECK(holds(narrow.at(slot), model.narrowedValue(word, channel)));
    }
    FUZZ_CHECK(exact.values.untouchedFrom(stop.slot * sizeof(double)));
    FUZZ_CHECK(narrow.values.untouchedFrom(stop.slot * sizeof(float)));
    checkReport(exact.status, exact.text, stop, withText);
    checkReport(narrow.status, narrow.text, stop, withText);
}

// Both precisions of a translation that must refuse its arguments: nothing written at all.
inline void checkRefused(const TranslationOutput<double>& exact,
                         const TranslationOutput<float>& narrow) {
    FUZZ_CHECK(exact.status == InvalidArgumentError && narrow.status == InvalidArgumentError);
    FUZZ_CHECK(exact.values.untouchedFrom(0) && narrow.values.untouchedFrom(0));
    FUZZ_CHECK(exact.text.untouchedFrom(0) && narrow.text.untouchedFrom(0));
}

// Runs both precisions of a translation by the path the input picks, `translate(path, block,
// values, text)`, and checks them: nothing at all written when the call must refuse its arguments
// (`refused`), otherwise the invariants above. A null errorText is given now and then: a mismatch
// is then reported by the status alone.
template <class Model, class Translate>
void fuzzTranslations(FuzzedDataProvider& input, Model& block, bool refused, Translate translate) {
    const bool withText = input.ConsumeIntegralInRange<int>(0, 7) != 0;
    TranslationOutput<double> exact(block.slots());
    TranslationOutput<float> narrow(block.slots());
    const Path path = pickPath(input);
    exact.status = translate(path, block, exact.data(), withText ? exact.text.as<char>() : nullptr);
    narrow.status =
        translate(path, block, narrow.data(), withText ? narrow.text.as<char>() : nullptr);
    if (refused)
        checkRefused(exact, narrow);
    else
        checkTranslations(block, exact, narrow, withText);
}

// A transposition's per-channel arrays, each exactly as long as the values its channel must
// receive (one value too many is an ASan report), some channels not wanted (null), and the
// caller's pointer table, itself a block of exactly ChannelCount pointers.
template <int ChannelCount>
struct ChannelArrays {
    std::array<std::vector<double>, ChannelCount> expected;
    std::array<std::unique_ptr<Block>, ChannelCount> arrays;
    std::array<double*, ChannelCount> given{};
    Block table{ChannelCount * sizeof(double*)};

    std::array<bool, ChannelCount> wanted{};

    // Which channels the caller wants; the others get a null pointer.
    void choose(FuzzedDataProvider& input) {
        for (int c = 0; c < ChannelCount; ++c)
            wanted[c] = input.ConsumeIntegralInRange<int>(0, 5) != 0;
    }
    // After `expected` is filled: the arrays of the wanted channels, each exactly that long.
    void allocate() {
        auto* pointers = table.as<double*>();
        for (int c = 0; c < ChannelCount; ++c) {
            if (!wanted[c]) expected[c].clear();
            arrays[c] = std::make_unique<Block>(expected[c].size() * sizeof(double));
            pointers[c] = given[c] = wanted[c] ? arrays[c]->template as<double>() : nullptr;
        }
    }
    double* const* pointers() { return table.as<double*>(); }

    // The values of a transposition that checks every converted word's tag: each wanted channel's
    // values in block order, up to `stop`, where every converted entry names one of the channels.
    template <class Model>
    void expectUpTo(Model& block, size_t stop) {
        for (size_t slot = 0; slot < stop; ++slot) {
            const auto position = static_cast<int32_t>(slot % block.frameLength);
            if (!block.convertedAt(position)) continue;
            const int32_t channel = block.entryAt(position) - 1;
            if (wanted[channel])
                expected[channel].push_back(block.exactValue(block.rawWords()[slot], channel));
        }
    }

    // Every wanted array holds exactly its expected values; the pointer table is unchanged.
    void check() {
        auto* pointers = table.as<double*>();
        for (int c = 0; c < ChannelCount; ++c) {
            FUZZ_CHECK(pointers[c] == given[c]);
            if (given[c] == nullptr) continue;
            for (size_t i = 0; i < expected[c].size(); ++i)
                FUZZ_CHECK(holds(given[c] + i, expected[c][i]));
        }
    }
};

}  // namespace fuzzing
