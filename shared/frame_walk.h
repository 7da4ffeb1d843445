// The frame walk that every block operation of both libraries runs: the frame shapes, the selection
// rule, the channel check with its stop-at-once rule, and the two kinds of output (interleaved
// translation, per-channel transposition). What differs between the operations is the word form,
// the per-word conversion and the output; those come in as template arguments.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "channel_mismatch.h"
#include "ostrel_common.h"
#include "unaligned.h"

namespace ostrel {

// Number of entries each list of a scan-list record holds (256 or 1024).
template <class List>
inline constexpr int32_t kListCapacity = static_cast<int32_t>(std::extent_v<decltype(List::listA)>);

// Main paths: a frame is 2 × listLength positions that alternate between listA and listB.
struct PairedFrame {
    static constexpr int32_t kPositionsPerEntry = 2;
    template <class List>
    static int32_t entryAt(const List& list, int32_t position) {
        const int32_t index = position >> 1;
        return (position & 1) != 0 ? list.listB[index] : list.listA[index];
    }
};

// LYRA family: a frame is listLength positions of listA; listB is never read.
struct SingleFrame {
    static constexpr int32_t kPositionsPerEntry = 1;
    template <class List>
    static int32_t entryAt(const List& list, int32_t position) {
        return list.listA[position];
    }
};

// What one frame position does, fixed for the whole call by the scan list and the selection: one
// byte, the channel index its entry names (entry − 1, 0..31), or one of these two.
inline constexpr uint8_t kNoChannel = 0xFE;  // converted, but the entry is no channel number 1..32
inline constexpr uint8_t kLeftOut = 0xFF;    // the selection leaves the position out

// The scan list and the selection read once per call into the call's own storage, one byte a
// position, so the per-word loop touches neither record again. Only the message of a mismatch at an
// entry that is no channel reads that entry again.
template <class Shape, class List>
struct FramePlan {
    static constexpr int32_t kPositionsPerEntry = Shape::kPositionsPerEntry;
    static constexpr int32_t kMaxPositions = kPositionsPerEntry * kListCapacity<List>;
    const List* scanList = nullptr;
    int32_t length = 0;  // positions per frame
    uint8_t channel[kMaxPositions];

    // The list entry of position j, exactly as read.
    int32_t entryAt(int32_t j) const {
        return channel[j] < kNoChannel ? channel[j] + 1 : Shape::entryAt(*scanList, j);
    }
    uint8_t channelAt(int32_t j) const { return channel[j]; }
};

// The plan byte of a position, as an int: its entry and whether the selection converts it.
inline int32_t positionByte(int32_t entry, bool converted) {
    const bool isChannel = entry >= 1 && entry <= 32;
    return !converted ? kLeftOut : isChannel ? entry - 1 : kNoChannel;
}

// Whether a RecordPlan reads the selection: as the call's flag says, read at every position, or,
// for a walk compiled for one of the two, always or never.
enum class Selection { AsTold, Always, Never };

// The same plan read straight from the records, position by position as the walk comes to it, for
// a block too small to pay for reading the lists once into a FramePlan (small_blocks.h).
template <class Shape, class List, Selection kSelection = Selection::AsTold>
struct RecordPlan {
    static constexpr int32_t kPositionsPerEntry = Shape::kPositionsPerEntry;
    const List* scanList = nullptr;
    const List* selection = nullptr;  // read only when the plan selects
    bool selectedOnly = false;        // the flag, for AsTold
    int32_t length = 0;

    bool selects() const {
        if constexpr (kSelection == Selection::AsTold) return selectedOnly;
        return kSelection == Selection::Always;
    }
    int32_t entryAt(int32_t j) const { return Shape::entryAt(*scanList, j); }
    int32_t channelAt(int32_t j) const {
        return positionByte(entryAt(j), !selects() || Shape::entryAt(*selection, j) != 0);
    }
};

enum class PlanResult { Ready, EmptyBlock, ListTooLong };

// Reads listLength; a list length beyond the lists' capacity is refused before anything else is
// read, and a zero or negative list length or frame count is an empty block. Otherwise the
// frame's positions, from listLength.
template <class Shape, class List>
PlanResult framePositions(const List& scanList, int32_t frameCount, int32_t& positions) {
    const int32_t listLength = scanList.listLength;
    if (listLength > kListCapacity<List>) return PlanResult::ListTooLong;
    if (listLength <= 0 || frameCount <= 0) return PlanResult::EmptyBlock;
    positions = Shape::kPositionsPerEntry * listLength;
    return PlanResult::Ready;
}

// Reads listLength and, for a non-empty block, the list entries and (only when selectedOnly) the
// selection words at the same offsets.
template <class Shape, class List>
PlanResult makeFramePlan(FramePlan<Shape, List>& plan, const List& scanList, const List* selection,
                         bool selectedOnly, int32_t frameCount) {
    const PlanResult result = framePositions<Shape>(scanList, frameCount, plan.length);
    if (result != PlanResult::Ready) return result;
    plan.scanList = &scanList;
    for (int32_t j = 0; j < plan.length; ++j)
        plan.channel[j] = static_cast<uint8_t>(positionByte(
            Shape::entryAt(scanList, j), !selectedOnly || Shape::entryAt(*selection, j) != 0));
    return PlanResult::Ready;
}

// A RecordPlan after the same checks as a FramePlan's; nothing else is read. A plan that always or
// never selects has been chosen by `selectedOnly` already.
template <class Shape, class List, Selection kSelection>
PlanResult makeFramePlan(RecordPlan<Shape, List, kSelection>& plan, const List& scanList,
                         const List* selection, bool selectedOnly, int32_t frameCount) {
    const PlanResult result = framePositions<Shape>(scanList, frameCount, plan.length);
    if (result != PlanResult::Ready) return result;
    plan.scanList = &scanList;
    plan.selection = selection;
    plan.selectedOnly = selectedOnly;
    return PlanResult::Ready;
}

// The status an operation returns for a plan that is not Ready.
inline int32_t statusOf(PlanResult result) {
    return result == PlanResult::ListTooLong ? InvalidArgumentError : OSTREL_SUCCESS;
}

// The channel check: a converted word must carry the tag entry − 1, its plan byte. An entry
// outside the channel numbers (kNoChannel) never passes.
template <class Word>
inline bool channelMatches(uint32_t word, uint8_t channel) {
    return Word::tag(word) == channel;
}

// A failed channel check at position j: the message with the list entry as read and the channel
// the word carries.
template <class Word, class Plan>
inline int32_t reportMismatch(char* errorText, const Plan& plan, int32_t j, uint32_t word) {
    formatChannelMismatch(errorText, plan.entryAt(j), static_cast<int32_t>(Word::tag(word)) + 1);
    return ChannelMismatchError;
}

// Walks `frameCount` frames of `words` (the plan is Ready, so both counts are positive). Every
// position consumes one word and one output slot. A left-out position goes to `sink.skip`; a
// converted one has its channel checked (when the sink asks for it) and goes to `sink.convert` with
// its channel index, −1 for an entry that is no channel. On a mismatch the message goes into
// `errorText` and the walk returns ChannelMismatchError at once: nothing at or after that position
// is touched. The positions of one list entry go together (a paired frame's two), so that which
// list each of them reads is known without a test.
template <class Word, class Plan, class Sink>
int32_t walkFrames(const Plan& plan, const uint32_t* words, int32_t frameCount, char* errorText,
                   Sink& sink) {
    constexpr int32_t kStep = Plan::kPositionsPerEntry;
    size_t slot = 0;
    for (int32_t frame = 0; frame < frameCount; ++frame) {
        for (int32_t entry = 0; entry < plan.length; entry += kStep) {
            for (int32_t k = 0; k < kStep; ++k, ++slot) {
                const int32_t j = entry + k;
                // Held as an int: on 32-bit x86 a byte spilled under register pressure comes back
                // as a wider load, which waits for the byte store (a failed store forward every
                // word).
                const int32_t channel = plan.channelAt(j);
                if (channel == kLeftOut) {
                    sink.skip(slot);
                    continue;
                }
                const uint32_t word = words[slot];
                if (Sink::kChecksChannel &&
                    !channelMatches<Word>(word, static_cast<uint8_t>(channel)))
                    return reportMismatch<Word>(errorText, plan, j, word);
                sink.convert(slot, word, channel == kNoChannel ? -1 : channel);
            }
        }
    }
    return OSTREL_SUCCESS;
}

// The fill value of left-out positions in a translation, from its bit patterns, so that no rounding
// (and no caller's rounding mode) stands between 1e32 and the value stored.
template <class Value>
inline constexpr Value kSkipValue = std::bit_cast<double>(uint64_t{0x4693B8B5B5056E17});
template <>
inline constexpr float kSkipValue<float> = std::bit_cast<float>(uint32_t{0x749DC5AE});
static_assert(kSkipValue<double> == OSTREL_SKIP_VALUE &&
              kSkipValue<float> == OSTREL_SKIP_VALUE_F32);

// Interleaved output: one element per word, in word order. `Convert` turns (word, channel index)
// into an f64 value; a float output rounds that value once, when it is stored.
template <class Value, class Convert>
struct TranslationSink {
    static constexpr bool kChecksChannel = true;
    Value* values;
    Convert convertWord;

    void skip(size_t slot) { storeUnaligned(values + slot, kSkipValue<Value>); }
    void convert(size_t slot, uint32_t word, int32_t channel) {
        storeUnaligned(values + slot, static_cast<Value>(convertWord(word, channel)));
    }
};

// Per-channel output: the caller's pointers are copied into private write cursors, each value goes
// to its channel's cursor, which then advances. Left-out positions, null channels and (for a sink
// that does not check channels) entries outside the channel numbers write nothing and move nothing.
template <int32_t ChannelCount, bool ChecksChannel, class Convert>
struct TranspositionSink {
    static constexpr bool kChecksChannel = ChecksChannel;
    double* cursor[ChannelCount];
    Convert convertWord;

    TranspositionSink(double* const* channelValues, Convert convert) : convertWord(convert) {
        for (int32_t c = 0; c < ChannelCount; ++c) cursor[c] = channelValues[c];
    }
    void skip(size_t) {}
    void convert(size_t, uint32_t word, int32_t channel) {
        if (channel < 0 || channel >= ChannelCount || cursor[channel] == nullptr) return;
        storeUnaligned(cursor[channel]++, convertWord(word, channel));
    }
};

}  // namespace ostrel
