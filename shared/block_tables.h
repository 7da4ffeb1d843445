// The per-call tables of the vector form of the frame walk (frame_walk.h): the call's plan spread
// into per-position checks and calibration for up to kWindowPositions positions at a time, the
// delivery plan of a transposition and the overlap test of its channel arrays. No instruction set
// is named here; the steps over these tables are in block_steps-inl.h.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <numeric>

#include "channel_table.h"
#include "conversion.h"
#include "frame_walk.h"

namespace ostrel {

// Words one vector step takes: one AVX-512 register of words, two AVX2 ones, four SSE2 ones. Two
// registers a step keep the loop's own bookkeeping (frame position, tail test, one branch on the
// check) small against the work.
inline constexpr int32_t kStepWords = 16;

// The bytes of a cache line, the unit in which words are read ahead.
inline constexpr size_t kCacheLine = 64;

// Frame positions a vector table describes at a time. A frame of up to this many positions is
// described whole; a longer one window by window, each window over a chunk of frames. Sized for
// the caller's stack: the table of a window is under 5 KiB.
inline constexpr int32_t kWindowPositions = 128;

// The channel checks of `length` consecutive frame positions (a frame, or one window of a frame):
// index k holds position k mod length, for k up to length + kStepWords − 2, so the step that
// starts at any position reads its entries in a row. The check of a word w is
// (w & tagMask) == tagBits. Checked position: the tag field and entry − 1 in it; left-out position:
// 0 and 0, always passes; converted position whose entry is no channel: 0 and 1, never passes.
// Aligned so that no load straddles cache lines.
template <int32_t Positions>
struct TagTable {
    static constexpr int32_t kSpan = Positions + kStepWords - 1;
    int32_t length;  // positions described
    int32_t step;    // kStepWords mod length: how far one step moves the position
    int32_t repeat;  // steps until a run is back at the position it started from
    alignas(32) uint32_t tagMask[kSpan];
    alignas(32) uint32_t tagBits[kSpan];
};

// How a level keeps a position's negative gain in its table: as it is (for a level that blends the
// two gains by the code's sign), or as the bits that turn the positive gain into it, positive XOR
// negative (for one that picks with bit operations: positive XOR (flip AND sign mask)).
enum class NegativeGain { AsIs, AsFlip };

template <NegativeGain Form>
inline double keptNegativeGain(double positive, double negative) {
    if (Form == NegativeGain::AsIs) return negative;
    return std::bit_cast<double>(std::bit_cast<uint64_t>(positive) ^
                                 std::bit_cast<uint64_t>(negative));
}
template <NegativeGain Form>
inline double negativeGainOf(double positive, double kept) {
    return keptNegativeGain<Form>(positive, kept);  // the flip is its own inverse
}

// The checks and the calibration of a window of positions; `negativeGain` in the level's form.
struct PositionTable : TagTable<kWindowPositions> {
    alignas(32) double offset[kSpan];
    alignas(32) double positiveGain[kSpan];
    alignas(32) double negativeGain[kSpan];
};

// Calls `describe(k, channel)` for k = 0 .. length + kStepWords − 2 with the plan byte of
// position first + k mod length.
template <class Plan, class Describe>
void forWindowPositions(const Plan& plan, int32_t first, int32_t length, Describe describe) {
    for (int32_t k = 0, j = first; k < length + kStepWords - 1;
         ++k, j = j + 1 == first + length ? first : j + 1)
        describe(k, plan.channel[j]);
}

template <class Word, class Plan, class Table>
void fillTagTable(Table& t, const Plan& plan, int32_t first, int32_t length) {
    constexpr uint32_t kTagField = 31u << Word::kTagShift;
    t.length = length;
    t.step = kStepWords % length;
    t.repeat = length / std::gcd(length, kStepWords);
    forWindowPositions(plan, first, length, [&](int32_t k, uint8_t channel) {
        const bool checked = channel < kNoChannel;
        t.tagMask[k] = checked ? kTagField : 0u;
        t.tagBits[k] = checked ? uint32_t{channel} << Word::kTagShift : channel == kNoChannel;
    });
}

// The checks and numbers of positions first .. first + length − 1 from the call's channel table. A
// left-out position converts to `skipValue` (the output precision's SkipValue, exactly
// representable in it, so that the final rounding leaves it as it is); a converted position whose
// entry is no channel gets zeros (a translation fails there, a transposition writes nothing).
template <class Word, NegativeGain Form, class Plan, class Number>
void describeWindow(PositionTable& t, const Plan& plan, int32_t first, int32_t length,
                    const ChannelTable<Number>& table) {
    fillTagTable<Word>(t, plan, first, length);
    const double skipValue = static_cast<double>(kSkipValue<Number>);
    forWindowPositions(plan, first, length, [&](int32_t k, uint8_t channel) {
        ChannelCalibration numbers{};
        if (channel == kLeftOut) {
            numbers = {-skipValue, 0.0, 0.0};
        } else if (channel < kNoChannel) {
            const Calibration<Number>& n = table.channel[channel];
            numbers = {n.offset, n.positiveGain, n.negativeGain};
        }
        t.offset[k] = numbers.offset;
        t.positiveGain[k] = numbers.positiveGain;
        t.negativeGain[k] = keptNegativeGain<Form>(numbers.positiveGain, numbers.negativeGain);
    });
}

// The scalar rule with a position's numbers from the table: for the few words a vector kernel
// leaves over.
template <class Word, NegativeGain Form>
inline double convertAtPosition(const PositionTable& t, int32_t position, uint32_t word) {
    const double positive = t.positiveGain[position];
    return convertCode(
        Word::code(word),
        ChannelCalibration{t.offset[position], positive,
                           negativeGainOf<Form>(positive, t.negativeGain[position])});
}

// Where a transposition delivers each frame position's value: perFrame[c] values a frame go to
// channel c; for the positions of one window (or the whole frame), the channel (−1: nowhere) and
// the position's rank among that channel's positions in the frame.
template <int32_t Positions, int32_t ChannelCount>
struct ScatterPlan {
    int32_t perFrame[ChannelCount];
    bool oncePerFrame;  // no channel is delivered at two positions of a frame
    int8_t channel[Positions];
    int16_t rank[Positions];
};

// A position is delivered when it is converted, its entry is a channel of the output and that
// channel's array is wanted; the others consume their word and write nothing.
inline int32_t deliveredChannel(uint8_t channel, int32_t channelCount, double* const* cursor) {
    return channel < channelCount && cursor[channel] != nullptr ? channel : -1;
}

template <class Plan, int32_t Positions, int32_t ChannelCount>
void countDeliveries(ScatterPlan<Positions, ChannelCount>& s, const Plan& plan,
                     double* const* cursor) {
    std::fill(s.perFrame, s.perFrame + ChannelCount, 0);
    for (int32_t j = 0; j < plan.length; ++j) {
        const int32_t c = deliveredChannel(plan.channel[j], ChannelCount, cursor);
        if (c >= 0) ++s.perFrame[c];
    }
    s.oncePerFrame =
        std::all_of(s.perFrame, s.perFrame + ChannelCount, [](int32_t n) { return n <= 1; });
}

// The window part of the plan for positions first .. first + length − 1; `seen[c]` counts channel
// c's deliveries before `first` (all zero for the first window) and is advanced past the window.
template <class Plan, int32_t Positions, int32_t ChannelCount>
void fillScatterWindow(ScatterPlan<Positions, ChannelCount>& s, const Plan& plan, int32_t first,
                       int32_t length, double* const* cursor, int32_t (&seen)[ChannelCount]) {
    for (int32_t k = 0; k < length; ++k) {
        const int32_t c = deliveredChannel(plan.channel[first + k], ChannelCount, cursor);
        s.channel[k] = static_cast<int8_t>(c);
        s.rank[k] = static_cast<int16_t>(c >= 0 ? seen[c]++ : 0);
    }
}

// The bytes the channel arrays receive over `frameCount` frames.
template <int32_t ChannelCount>
uint64_t deliveredBytes(const int32_t* perFrame, int32_t frameCount) {
    uint64_t values = 0;
    for (int32_t c = 0; c < ChannelCount; ++c) values += static_cast<uint32_t>(perFrame[c]);
    return values * static_cast<uint32_t>(frameCount) * sizeof(double);
}

// Whether two channels' arrays, each as long as the values it receives in the block, share a byte.
// Then the values must land in position order, the last written winning, which only the walk in
// position order gives; otherwise the order between arrays cannot be seen. Arrays that follow one
// another in channel order (the usual layout) are settled in one pass; otherwise the ranges are
// sorted by start, and two overlapping ranges show in a neighbouring pair.
template <int32_t ChannelCount>
bool outputsOverlap(double* const* cursor, const int32_t* perFrame, int32_t frameCount) {
    const auto bytesOf = [&](int32_t c) {
        return uint64_t{static_cast<uint32_t>(frameCount)} * static_cast<uint32_t>(perFrame[c]) *
               sizeof(double);
    };
    uint64_t end = 0;
    int32_t c = 0;
    for (; c < ChannelCount; ++c) {
        if (perFrame[c] == 0 || cursor[c] == nullptr) continue;
        const uint64_t start = reinterpret_cast<uintptr_t>(cursor[c]);
        if (start < end) break;
        end = start + bytesOf(c);
    }
    if (c == ChannelCount) return false;
    struct Range {
        uint64_t start, end;
    } range[ChannelCount];
    int32_t count = 0;
    for (c = 0; c < ChannelCount; ++c) {
        if (perFrame[c] == 0 || cursor[c] == nullptr) continue;
        const uint64_t start = reinterpret_cast<uintptr_t>(cursor[c]);
        int32_t i = count++;
        for (; i > 0 && range[i - 1].start > start; --i) range[i] = range[i - 1];
        range[i] = {start, start + bytesOf(c)};
    }
    for (int32_t i = 1; i < count; ++i)
        if (range[i].start < range[i - 1].end) return true;
    return false;
}

// Words a transposition converts into its buffer at a time before handing the values out.
inline constexpr int32_t kBufferWords = 512;

// The values of `rows` frames of the window in `buffer` (row after row, the first being frame
// `firstRow` of the chunk) handed out to the channels' cursors, position by position, so that each
// channel's values are written in a row.
template <class Scatter, int32_t ChannelCount>
void scatterRows(const Scatter& s, int32_t length, const double* buffer, int32_t firstRow,
                 int32_t rows, double* const (&cursor)[ChannelCount]) {
    for (int32_t k = 0; k < length; ++k) {
        const int32_t c = s.channel[k];
        if (c < 0) continue;
        const size_t stride = static_cast<size_t>(s.perFrame[c]);
        double* destination = cursor[c] + static_cast<size_t>(firstRow) * stride + s.rank[k];
        for (int32_t r = 0; r < rows; ++r)
            storeUnaligned(destination + static_cast<size_t>(r) * stride, buffer[r * length + k]);
    }
}

// Frames a chunk holds: about 16 Ki words for a frame described whole, so that a chunk's words stay
// in the second-level cache between the check and the conversion; 64 Ki words for longer frames,
// whose tables are filled again for every chunk. At least four frames, and a multiple of four for
// the frame groups of either level.
inline int32_t framesPerChunk(int32_t length) {
    const int32_t words = length <= kWindowPositions ? 16384 : 65536;
    return std::max(4, words / length / 4 * 4);
}

}  // namespace ostrel
