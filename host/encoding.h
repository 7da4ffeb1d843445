// Values back to words: for one channel of a family, the code whose conversion by the library is
// nearest to a value, found with the library's own forward conversion, so converting an encoded
// value gives the nearest value the channel can produce.
//
// The rule, the same for every family and channel:
//   - The code whose value (by the library) is nearest; of codes whose values are equally near
//     (one value that several codes give, or a value just midway between two), the code nearer
//     zero, and of c and -c the positive one.
//   - A value beyond the span of the channel's values (below the least or above the greatest a
//     code gives) is clipped to the code of that extreme and counted, or refused on request.
//     NaN is always refused.
//   - Main and range families: the map is linear on each sign of the code, so any pair of gains
//     (negative, zero, of opposite signs) is encoded exactly: each sign's codes are searched and
//     the nearer kept.
//   - LYRA with the linearity correction on: within one level (the codes of one truncated
//     code / codeScale) the divisor is fixed and the map linear, but where the divisor steps up
//     from one level to the next the values can turn back: the last code of a level can give
//     more than the first of the next, so a value can have near codes in two levels. The encoder
//     keeps each level's first code and end values, and searches every level whose values could
//     hold the nearest one (found through the running greatest and least of the ends), so the
//     nearest value is found wherever the map turns back. With a code scale under 16 (more than
//     2^20 levels) the values are swept once instead, and a channel whose values turn back is
//     then refused when its encoder is made, naming the code where they turn. Channels with a
//     code that converts to infinity or NaN, or that the library leaves without a level, are
//     refused too.
//
// The search: a first guess (the inverse of the linear map; for a corrected LYRA channel the
// point between the ends of each level that could hold the value, or with a code scale under 16
// a few rounds of the divisor at the guessed level), then two forward passes through the
// family's block translation, on a private one-channel scan list: the guess, and its neighbour
// on the value's side. A value between the two is resolved; otherwise (a guess more than one code
// off, rare) a binary search with the single-code export. Channels where neighbouring codes can
// give the same value (a gain tiny beside its offset) then look along equal values for the code
// nearer zero, also with the single-code export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "family_traits.h"
#include "host_error.h"
#include "ostrel_math.h"
#include "ostrelm_math.h"

namespace ostrel::host {

// A channel that cannot be encoded, or a value refused; the message names the channel. A refused
// argument to a host that catches HostError.
class EncodingError : public HostError {
public:
    explicit EncodingError(const std::string& message)
        : HostError(ErrorKind::RefusedArgument, message) {}
};

// What happens to a value beyond the span of the channel's values.
enum class OutOfSpan { Clip, Refuse };

struct EncodingCounts {
    uint64_t clipped = 0;  // values beyond the span, encoded as the code of its nearer end
};

// One channel's forward map as the library computes it; holds copies of the records it needs.
class ChannelForward;
// The levels of a LYRA channel with the correction on.
struct LevelTable;

class ChannelEncoder {
public:
    // Channel index c (0-based) of each family; range family in range `range`.
    static ChannelEncoder main(const CalibrationSet& calibration, int channelIndex);
    static ChannelEncoder lyra(const LyraCalibrationSet& calibration,
                               const LinearityTable* linearityTable, int channelIndex);
    static ChannelEncoder range(const RangeOffsetTable& offsets, const RangeGainTable& gains,
                                int range, int channelIndex);

    const FamilyTraits& traits() const;
    int channel() const;  // the channel number, 1-based
    int32_t lowestCode() const;
    int32_t highestCode() const;
    // The span of the channel's values: the least and the greatest any code gives.
    double leastValue() const { return least_; }
    double greatestValue() const { return greatest_; }

    // The library's value of `code`, by the single-code export.
    double value(int32_t code) const;
    // The library's values of `count` codes, by the block translation.
    void values(const int32_t* codes, size_t count, double* out) const;

    // codes[i]: the code of values[i] by the rule above. Throws EncodingError naming the index for
    // NaN, and with OutOfSpan::Refuse for a value beyond the span.
    void encode(const double* values, size_t count, int32_t* codes, OutOfSpan outOfSpan,
                EncodingCounts& counts) const;
    // The same, straight into words with the channel's tag: values `valueStride` and words
    // `wordStride` elements apart (one position of interleaved frames).
    void encodeWords(const double* values, size_t valueStride, size_t count, uint32_t* words,
                     size_t wordStride, OutOfSpan outOfSpan, EncodingCounts& counts) const;

    // The word of `code` with this channel's tag.
    uint32_t wordOf(int32_t code) const;

    // Codes of one sign (or of both) over which the map is monotone; public for the sweep.
    struct Branch {
        int32_t lo, hi;
        int direction;         // +1 rising, -1 falling, 0 one value for every code
        bool strict;           // neighbouring codes never give the same value
        double gain;           // of the first guess: code ≈ (value + offset) / gain
        double gainBelowZero;  // the same for negative codes
    };

private:
    ChannelEncoder(std::shared_ptr<const ChannelForward> forward, std::vector<Branch> branches,
                   std::shared_ptr<const LevelTable> levels = nullptr);
    void settleSpan();
    void encodeByLevels(const double* values, int count, int32_t* codes) const;
    void encodeBlock(const double* values, int count, int32_t* codes, OutOfSpan outOfSpan,
                     EncodingCounts& counts, size_t firstIndex) const;
    int32_t searchBranch(const Branch& branch, double value) const;
    int32_t nearerZeroAmongTies(const Branch& branch, double value, int32_t code) const;

    std::shared_ptr<const ChannelForward> forward_;
    std::vector<Branch> branches_;
    std::shared_ptr<const LevelTable> levels_;
    double least_ = 0, greatest_ = 0;
    int32_t leastCode_ = 0, greatestCode_ = 0;
};

// Whole frames: position p of every frame takes the word of `positions[p]` (one encoder a frame
// position, in capture order; the same encoder may stand at several).
class FrameEncoder {
public:
    explicit FrameEncoder(std::vector<ChannelEncoder> positions);
    int frameLength() const { return static_cast<int>(positions_.size()); }
    const ChannelEncoder& position(int p) const { return positions_[p]; }

    // values: `frames` rows of frameLength() values; words: the same shape.
    void encode(const double* values, size_t frames, uint32_t* words, OutOfSpan outOfSpan,
                EncodingCounts& counts) const;

private:
    std::vector<ChannelEncoder> positions_;
};

}  // namespace ostrel::host
