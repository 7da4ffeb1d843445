// The frame walk that every block operation of both libraries runs: the frame shapes, the selection
// rule, the channel check with its stop-at-once rule, and the two kinds of output (interleaved
// translation, per-channel transposition). What differs between the operations is the word form,
// the per-word conversion and the output; those come in as template arguments.
#pragma once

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

// Module path: a frame is listLength positions of listA; listB is never read.
struct SingleFrame {
    static constexpr int32_t kPositionsPerEntry = 1;
    template <class List>
    static int32_t entryAt(const List& list, int32_t position) {
        return list.listA[position];
    }
};

// What one frame position does, fixed for the whole call by the scan list and the selection.
struct FramePosition {
    int32_t entry;   // the expected channel number, exactly as read from the list
    bool converted;  // false: the selection leaves the position out
};

// The scan list and the selection read once per call into the call's own storage, so the per-word
// loop touches neither record again.
template <class Shape, class List>
struct FramePlan {
    static constexpr int32_t kMaxPositions = Shape::kPositionsPerEntry * kListCapacity<List>;
    int32_t length = 0;  // positions per frame
    FramePosition position[kMaxPositions];
};

enum class PlanResult { Ready, EmptyBlock, ListTooLong };

// Reads listLength and, for a non-empty block, the list entries and (only when selectedOnly) the
// selection words at the same offsets. A list length beyond the lists' capacity is refused before
// anything else is read. A zero or negative list length or frame count is an empty block.
template <class Shape, class List>
PlanResult makeFramePlan(FramePlan<Shape, List>& plan, const List& scanList, const List* selection,
                         bool selectedOnly, int32_t frameCount) {
    const int32_t listLength = scanList.listLength;
    if (listLength > kListCapacity<List>) return PlanResult::ListTooLong;
    if (listLength <= 0 || frameCount <= 0) return PlanResult::EmptyBlock;
    plan.length = Shape::kPositionsPerEntry * listLength;
    for (int32_t j = 0; j < plan.length; ++j) {
        const bool converted = !selectedOnly || Shape::entryAt(*selection, j) != 0;
        plan.position[j] = {Shape::entryAt(scanList, j), converted};
    }
    return PlanResult::Ready;
}

// The status an operation returns for a plan that is not Ready.
inline int32_t statusOf(PlanResult result) {
    return result == PlanResult::ListTooLong ? InvalidArgumentError : OSTREL_SUCCESS;
}

// The channel check: a converted word must carry the tag entry − 1. An entry outside the channel
// numbers never passes. Compared as tag + 1 == entry so that no entry value can overflow.
template <class Word>
inline bool channelMatches(uint32_t word, int32_t entry) {
    return static_cast<int32_t>(Word::tag(word)) + 1 == entry;
}

// The channel index of a list entry, entry − 1; entries of zero or less name no channel and give
// −1 (INT32_MIN − 1 would overflow), which no table accepts.
inline int32_t channelIndexOf(int32_t entry) {
    return entry > 0 ? entry - 1 : -1;
}

// A failed channel check: the message with the list entry as read and the channel the word carries.
template <class Word>
inline int32_t reportMismatch(char* errorText, int32_t entry, uint32_t word) {
    formatChannelMismatch(errorText, entry, static_cast<int32_t>(Word::tag(word)) + 1);
    return ChannelMismatchError;
}

// Walks `frameCount` frames of `words` (the plan is Ready, so both counts are positive). Every
// position consumes one word and one output slot. A left-out position goes to `sink.skip`; a
// converted one has its channel checked (when the sink asks for it) and goes to `sink.convert` with
// the channel index entry − 1. On a mismatch the message goes into `errorText` and the walk returns
// ChannelMismatchError at once: nothing at or after that position is touched.
template <class Word, class Plan, class Sink>
int32_t walkFrames(const Plan& plan, const uint32_t* words, int32_t frameCount, char* errorText,
                   Sink& sink) {
    size_t slot = 0;
    for (int32_t frame = 0; frame < frameCount; ++frame) {
        for (int32_t j = 0; j < plan.length; ++j, ++slot) {
            const FramePosition& position = plan.position[j];
            if (!position.converted) {
                sink.skip(slot);
                continue;
            }
            const uint32_t word = words[slot];
            if (Sink::kChecksChannel && !channelMatches<Word>(word, position.entry))
                return reportMismatch<Word>(errorText, position.entry, word);
            sink.convert(slot, word, channelIndexOf(position.entry));
        }
    }
    return OSTREL_SUCCESS;
}

// The fill value of left-out positions in a translation.
template <class Value>
inline constexpr Value kSkipValue = static_cast<Value>(OSTREL_SKIP_VALUE);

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
