// The AVX-512 reference of the main and range block rule the exports are timed against: a plain,
// bit-exact kernel for the benchmark's blocks (frames of 32 positions, each channel at most once a
// frame), with nothing of the exports' generality. The frame's numbers are held in registers, the
// gains pre-scaled by 2^-(unused bits) when that is exact for every channel of the call (the code
// is then its word shifted to the top, no shift back), the tags checked in registers; a
// transposition converts groups of 8 frames × 8 positions and turns them, so that each channel
// receives whole cache lines. Outputs of kStreamingBytes or more are written with non-temporal
// stores. Any block it does not cover (another frame length, a mismatch, overlapping or unaligned
// channel arrays) goes to the scalar walk, so that every result is the rule's. It uses the
// library's AVX-512 register operations (x86/avx512_lanes.h) and its per-call records (the plan and
// the channel table), not its kernels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "channel_table.h"
#include "frame_walk.h"
#include "main_calibration.h"
#include "ostrel_math_at_level.h"
#include "ostrelm_math_at_level.h"
#include "output_streaming.h"
#include "range_block_preparation.h"
#include "word18.h"
#include "word24.h"
#include "x86/lanes.h"

#if OSTREL_X86_VECTORS
namespace bench::reference {

inline constexpr int32_t kPositions = 32;  // the benchmark's frame

// The numbers of the frame's 32 positions from position `first` on (wrapping), as the kernel holds
// them: a left-out position converts to SkipValue through gain 0 and offset −SkipValue and always
// passes its check; a converted position whose entry is no channel never passes.
struct FrameNumbers {
    alignas(64) uint32_t mask[kPositions];
    alignas(64) uint32_t bits[kPositions];
    alignas(64) double positive[kPositions];
    alignas(64) double negative[kPositions];
    alignas(64) double offset[kPositions];
    bool scaled;  // gains × 2^-(unused bits), exact for every channel
};

template <class Word, class Plan, class Number>
void describeFrame(FrameNumbers& n, const Plan& plan, const ostrel::ChannelTable<Number>& table,
                   int32_t first, double skipValue) {
    constexpr double kScale = 1.0 / (1 << (32 - Word::kCodeBits));
    const auto exactlyScaled = [&](double gain) {
        return std::isnan(gain) || gain * kScale / kScale == gain;
    };
    n.scaled = true;
    for (int32_t c = 0; c < ostrel::kChannelCount; ++c)
        n.scaled = n.scaled && exactlyScaled(table.channel[c].positiveGain) &&
                   exactlyScaled(table.channel[c].negativeGain);
    const double scale = n.scaled ? kScale : 1.0;
    for (int32_t k = 0; k < kPositions; ++k) {
        const uint8_t channel = plan.channel[(first + k) % kPositions];
        const bool converted = channel < ostrel::kNoChannel;
        n.mask[k] = channel == ostrel::kLeftOut ? 0u : 31u << Word::kTagShift;
        n.bits[k] = converted                     ? uint32_t{channel} << Word::kTagShift
                    : channel == ostrel::kLeftOut ? 0u
                                                  : 1u;
        if (converted) {
            const ostrel::Calibration<Number>& c = table.channel[channel];
            n.positive[k] = static_cast<double>(c.positiveGain) * scale;
            n.negative[k] = static_cast<double>(c.negativeGain) * scale;
            n.offset[k] = c.offset;
        } else {
            n.positive[k] = n.negative[k] = 0.0;
            n.offset[k] = channel == ostrel::kLeftOut ? -skipValue : 0.0;
        }
    }
}

OSTREL_BEGIN_AVX512_CODE
using ostrel::avx512::Lanes;
using Doubles = Lanes::Doubles;

// The codes of 8 words as doubles (scaled by 2^(unused bits) when the gains are scaled) with their
// signs.
template <class Word>
inline Lanes::SignedCodes codesOf(__m256i words, bool scaled) {
    constexpr int kUnused = 32 - Word::kCodeBits;
    const __m256i top = _mm256_slli_epi32(words, kUnused);
    const __m256i codes = scaled ? top : _mm256_srai_epi32(top, kUnused);
    return {_mm512_cvtepi32_pd(codes), _mm256_movepi32_mask(codes)};
}

inline Doubles valuesOf(const Lanes::SignedCodes& codes, Doubles positive, Doubles negative,
                        Doubles offset) {
    return Lanes::sub(Lanes::mul(codes.value, Lanes::gainBySign(codes, positive, negative)),
                      offset);
}

// Blocks of 32 words (a frame from the numbers' first position on) into `out`; returns the blocks
// done, fewer when a word fails its check. With `Streaming`, `out` lies on a 64-byte boundary.
template <class Word, bool Scaled, bool Streaming, class Value>
[[gnu::noinline]] size_t translateFrames(const FrameNumbers& n, const uint32_t* words, Value* out,
                                         size_t frames) {
    __m512i mask[2], bits[2];
    Doubles positive[4], negative[4], offset[4];
    for (int32_t g = 0; g < 2; ++g) {
        mask[g] = _mm512_loadu_si512(n.mask + 16 * g);
        bits[g] = _mm512_loadu_si512(n.bits + 16 * g);
    }
    for (int32_t h = 0; h < 4; ++h) {
        positive[h] = _mm512_loadu_pd(n.positive + 8 * h);
        negative[h] = _mm512_loadu_pd(n.negative + 8 * h);
        offset[h] = _mm512_loadu_pd(n.offset + 8 * h);
    }
    for (size_t f = 0; f < frames; ++f) {
        for (int32_t g = 0; g < 2; ++g) {
            const uint32_t* w = words + f * kPositions + 16 * g;
            Value* o = out + f * kPositions + 16 * g;
            const __m512i x = _mm512_loadu_si512(w);
            if (_mm512_cmpneq_epi32_mask(_mm512_and_si512(x, mask[g]), bits[g]) != 0) return f;
            const auto low = codesOf<Word>(_mm512_castsi512_si256(x), Scaled);
            const auto high = codesOf<Word>(_mm512_extracti64x4_epi64(x, 1), Scaled);
            const Doubles a = valuesOf(low, positive[2 * g], negative[2 * g], offset[2 * g]);
            const Doubles b =
                valuesOf(high, positive[2 * g + 1], negative[2 * g + 1], offset[2 * g + 1]);
            if (Streaming)
                Lanes::streamPair(o, a, b);
            else
                Lanes::storePair(o, a, b);
        }
    }
    return frames;
}
OSTREL_END_AVX512_CODE

// The interleaved output: a head up to the streams' boundary and a tail word by word, the frames
// between them through the kernels' translateFrames. False when the scalar walk must take the
// block.
template <class Kernels, class Word, class Plan, class Number, class Value>
bool translate(const Plan& plan, const ostrel::ChannelTable<Number>& table, const uint32_t* words,
               Value* values, int32_t frameCount) {
    if (plan.length != kPositions) return false;
    const size_t count = static_cast<size_t>(frameCount) * kPositions;
    const auto address = reinterpret_cast<uintptr_t>(values);
    const bool streaming =
        count * sizeof(Value) >= ostrel::kStreamingBytes && address % sizeof(Value) == 0;
    const size_t head = streaming ? (64 - address % 64) % 64 / sizeof(Value) : 0;
    const double skip = static_cast<double>(ostrel::kSkipValue<Number>);
    const auto one = [&](size_t slot) {
        const uint8_t channel = plan.channel[slot % kPositions];
        if (channel == ostrel::kLeftOut) {
            values[slot] = ostrel::kSkipValue<Value>;
            return true;
        }
        if (!ostrel::channelMatches<Word>(words[slot], channel)) return false;
        values[slot] = static_cast<Value>(
            ostrel::convertCode(Word::code(words[slot]), table.channel[channel]));
        return true;
    };
    for (size_t slot = 0; slot < head && slot < count; ++slot)
        if (!one(slot)) return false;
    if (head >= count) return true;
    FrameNumbers n;
    describeFrame<Word>(n, plan, table, static_cast<int32_t>(head), skip);
    const size_t frames = (count - head) / kPositions;
    const uint32_t* w = words + head;
    Value* o = values + head;
    const auto run = [&](auto scaled, auto streamed) {
        return Kernels::template translateFrames<Word, decltype(scaled)::value,
                                                 decltype(streamed)::value>(n, w, o, frames);
    };
    using Yes = std::true_type;
    using No = std::false_type;
    const size_t done = n.scaled ? (streaming ? run(Yes{}, Yes{}) : run(Yes{}, No{}))
                                 : (streaming ? run(No{}, Yes{}) : run(No{}, No{}));
    if (streaming) _mm_sfence();
    if (done < frames) return false;
    for (size_t slot = head + frames * kPositions; slot < count; ++slot)
        if (!one(slot)) return false;
    return true;
}

OSTREL_BEGIN_AVX512_CODE
// Whether every word of `frames` frames passes its check, the frame's checks in registers.
inline bool framesPass(const FrameNumbers& n, const uint32_t* words, int32_t frames) {
    const __m512i mask0 = _mm512_loadu_si512(n.mask), mask1 = _mm512_loadu_si512(n.mask + 16);
    const __m512i bits0 = _mm512_loadu_si512(n.bits), bits1 = _mm512_loadu_si512(n.bits + 16);
    __mmask16 failing = 0;
    for (int32_t f = 0; f < frames; ++f) {
        const uint32_t* w = words + static_cast<size_t>(f) * kPositions;
        failing |= _mm512_cmpneq_epi32_mask(_mm512_and_si512(_mm512_loadu_si512(w), mask0), bits0);
        failing |=
            _mm512_cmpneq_epi32_mask(_mm512_and_si512(_mm512_loadu_si512(w + 16), mask1), bits1);
    }
    return failing == 0;
}

OSTREL_END_AVX512_CODE

// Frames a chunk holds: its tags are checked (when `Checks`) before any of its values is written,
// and its 64 KiB of words stay in the second-level cache between the two.
inline constexpr int32_t kChunkFrames = 512;

// Chunk by chunk of frames, each quarter of the frame through the chunk's frames 8 at a time: its 8
// positions of 8 frames converted row by row, turned, and each position's 8 values stored at its
// channel's cursor (aligned streams when `Streaming`), so that 8 channels at a time receive long
// runs. Returns the frames done: all whole groups of 8, or fewer when a chunk holds a word that
// fails its check (nothing of that chunk is written).
OSTREL_BEGIN_AVX512_CODE
template <class Word, bool Checks, bool Scaled, bool Streaming>
[[gnu::noinline]] int32_t transposeGroups(const FrameNumbers& n, const uint32_t* words,
                                          int32_t frames, double* const* destination) {
    Doubles positive[4], negative[4], offset[4];
    for (int32_t q = 0; q < 4; ++q) {
        positive[q] = _mm512_loadu_pd(n.positive + 8 * q);
        negative[q] = _mm512_loadu_pd(n.negative + 8 * q);
        offset[q] = _mm512_loadu_pd(n.offset + 8 * q);
    }
    const int32_t grouped = frames - frames % 8;
    for (int32_t first = 0; first < grouped; first += kChunkFrames) {
        const int32_t last = std::min(grouped, first + kChunkFrames);
        if (Checks && !framesPass(n, words + static_cast<size_t>(first) * kPositions, last - first))
            return first;
        for (int32_t q = 0; q < 4; ++q) {
            for (int32_t f = first; f < last; f += 8) {
                Doubles v[8];
                for (int32_t r = 0; r < 8; ++r) {
                    const __m256i row = Lanes::loadRow(words + (f + r) * kPositions + 8 * q);
                    v[r] =
                        valuesOf(codesOf<Word>(row, Scaled), positive[q], negative[q], offset[q]);
                }
                Lanes::turn(v);
                for (int32_t k = 0; k < 8; ++k) {
                    double* d = destination[8 * q + k];
                    if (d == nullptr) continue;
                    if (Streaming)
                        Lanes::stream(d + f, v[k]);
                    else
                        Lanes::store(d + f, v[k]);
                }
            }
        }
    }
    return grouped;
}

// The AVX-512 kernels, as the drivers below take them.
struct Avx512 {
    static constexpr int32_t kGroupFrames = 8;
    template <class Word, bool Scaled, bool Streaming, class Value>
    static size_t translateFrames(const FrameNumbers& n, const uint32_t* words, Value* out,
                                  size_t frames) {
        return reference::translateFrames<Word, Scaled, Streaming>(n, words, out, frames);
    }
    template <class Word, bool Checks, bool Scaled, bool Streaming>
    static int32_t transposeGroups(const FrameNumbers& n, const uint32_t* words, int32_t frames,
                                   double* const* destination) {
        return reference::transposeGroups<Word, Checks, Scaled, Streaming>(n, words, frames,
                                                                           destination);
    }
};
OSTREL_END_AVX512_CODE

// The per-channel output, each channel at most once a frame: head frames word by word up to the
// channels' common boundary (when streamed; a 64-byte one, which serves both kernels), groups of
// the kernels' frames, tail frames word by word. False when the scalar walk must take the block.
template <class Kernels, class Word, bool Checks, class Plan>
bool transpose(const Plan& plan, const ostrel::ChannelTable<double>& table, const uint32_t* words,
               double* const* channelValues, int32_t frameCount) {
    if (plan.length != kPositions) return false;
    double* destination[kPositions];
    int32_t perFrame[ostrel::kChannelCount] = {};
    uint64_t bytes = 0;
    for (int32_t j = 0; j < kPositions; ++j) {
        const uint8_t channel = plan.channel[j];
        destination[j] = channel < ostrel::kChannelCount ? channelValues[channel] : nullptr;
        if (destination[j] == nullptr) continue;
        if (++perFrame[channel] > 1) return false;
        bytes += static_cast<uint64_t>(frameCount) * sizeof(double);
    }
    // Arrays in channel order, each after the one before: no overlap to watch for.
    uintptr_t end = 0;
    for (int32_t c = 0; c < ostrel::kChannelCount; ++c) {
        if (perFrame[c] == 0) continue;
        const auto start = reinterpret_cast<uintptr_t>(channelValues[c]);
        if (start < end || start % sizeof(double) != 0) return false;
        end = start + static_cast<uintptr_t>(frameCount) * sizeof(double);
    }
    int32_t shift = -1;
    bool sameShift = true;
    for (double* d : destination) {
        if (d == nullptr) continue;
        const auto s = static_cast<int32_t>(reinterpret_cast<uintptr_t>(d) / sizeof(double) % 8);
        sameShift = sameShift && (shift < 0 || s == shift);
        shift = s;
    }
    const bool streaming = bytes >= ostrel::kStreamingBytes && sameShift;
    const int32_t head = streaming ? std::min(frameCount, (8 - shift) % 8) : 0;
    const auto frameByFrame = [&](int32_t first, int32_t last) {
        for (int32_t f = first; f < last; ++f)
            for (int32_t j = 0; j < kPositions; ++j) {
                const uint32_t word = words[static_cast<size_t>(f) * kPositions + j];
                const uint8_t channel = plan.channel[j];
                if (Checks && channel != ostrel::kLeftOut &&
                    !ostrel::channelMatches<Word>(word, channel))
                    return false;
                if (destination[j] != nullptr)
                    destination[j][f] =
                        ostrel::convertCode(Word::code(word), table.channel[channel]);
            }
        return true;
    };
    if (!frameByFrame(0, head)) return false;
    FrameNumbers n;
    describeFrame<Word>(n, plan, table, 0, 0.0);
    double* shifted[kPositions];
    for (int32_t j = 0; j < kPositions; ++j)
        shifted[j] = destination[j] == nullptr ? nullptr : destination[j] + head;
    const uint32_t* w = words + static_cast<size_t>(head) * kPositions;
    const int32_t frames = frameCount - head;
    const auto run = [&](auto scaled, auto streamed) {
        return Kernels::template transposeGroups<Word, Checks, decltype(scaled)::value,
                                                 decltype(streamed)::value>(n, w, frames, shifted);
    };
    using Yes = std::true_type;
    using No = std::false_type;
    const int32_t done = n.scaled ? (streaming ? run(Yes{}, Yes{}) : run(Yes{}, No{}))
                                  : (streaming ? run(No{}, Yes{}) : run(No{}, No{}));
    if (streaming) _mm_sfence();
    if (done < frames - frames % Kernels::kGroupFrames) return false;
    return frameByFrame(head + done, frameCount);
}

}  // namespace bench::reference

namespace bench {

// The reference's form of each block export (same arguments, as the internal entry points take
// them) through `Kernels` (reference::Avx512, avx2_reference::Avx2); a block it does not cover runs
// the scalar walk, whose results are the rule's.
template <class Kernels, class Value>
int32_t referenceTranslate(const CalibrationSet* calibration, const ScanList* scanList,
                           const ScanList* selection, const uint32_t* rawWords, Value* values,
                           int32_t frameCount, char* errorText) {
    ostrel::FramePlan<ostrel::PairedFrame, ScanList> plan;
    if (ostrel::makeFramePlan(plan, *scanList, selection, calibration->selectedOnly != 0,
                              frameCount) == ostrel::PlanResult::Ready &&
        reference::translate<Kernels, ostrel::Word24>(
            plan, ostrel::channelTableOf<Value>(*calibration), rawWords, values, frameCount))
        return 0;
    return ostrel::translateResultsAt(ostrel::VectorLevel::Scalar, calibration, scanList, selection,
                                      rawWords, values, frameCount, errorText);
}

template <class Kernels>
int32_t referenceTranspose(const CalibrationSet* calibration, const ScanList* scanList,
                           const ScanList* selection, const uint32_t* rawWords,
                           double* const* channelValues, int32_t frameCount, char*) {
    ostrel::FramePlan<ostrel::PairedFrame, ScanList> plan;
    if (ostrel::makeFramePlan(plan, *scanList, selection, calibration->selectedOnly != 0,
                              frameCount) == ostrel::PlanResult::Ready &&
        reference::transpose<Kernels, ostrel::Word24, false>(
            plan, ostrel::channelTableOf<double>(*calibration), rawWords, channelValues,
            frameCount))
        return 0;
    return ostrel::transposeResultsAt(ostrel::VectorLevel::Scalar, calibration, scanList, selection,
                                      rawWords, channelValues, frameCount);
}

template <class Kernels, class Value>
int32_t referenceRangeTranslate(const RangeOffsetTable* offsets, const RangeGainTable* gains,
                                const RangeScanList* scanList, const RangeScanList* selection,
                                const uint32_t* rawWords, Value* values, int32_t frameCount,
                                char* errorText) {
    bool done = false;
    ostrel::runRangeBlock<Value>(*offsets, *gains, *scanList, selection, frameCount,
                                 [&](const auto& plan, const auto& table) {
                                     done = reference::translate<Kernels, ostrel::Word18>(
                                         plan, table, rawWords, values, frameCount);
                                     return 0;
                                 });
    if (done) return 0;
    return ostrel::rangeTranslateResultsAt(ostrel::VectorLevel::Scalar, offsets, gains, scanList,
                                           selection, rawWords, values, frameCount, errorText);
}

template <class Kernels>
int32_t referenceRangeTranspose(const RangeOffsetTable* offsets, const RangeGainTable* gains,
                                const RangeScanList* scanList, const RangeScanList* selection,
                                const uint32_t* rawWords, double* const* channelValues,
                                int32_t frameCount, char* errorText) {
    bool done = false;
    ostrel::runRangeBlock<double>(*offsets, *gains, *scanList, selection, frameCount,
                                  [&](const auto& plan, const auto& table) {
                                      done = reference::transpose<Kernels, ostrel::Word18, true>(
                                          plan, table, rawWords, channelValues, frameCount);
                                      return 0;
                                  });
    if (done) return 0;
    return ostrel::rangeTransposeResultsAt(ostrel::VectorLevel::Scalar, offsets, gains, scanList,
                                           selection, rawWords, channelValues, frameCount,
                                           errorText);
}

}  // namespace bench
#endif
