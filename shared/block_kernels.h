// The vector form of the frame walk (frame_walk.h), for the word forms of both libraries and the
// conversion rule of conversion.h. The scalar walk stays the definition; these kernels take the
// same steps sixteen words at a time:
//   - the call's plan is spread into per-position tables (tag to expect, calibration) for up to
//     kWindowPositions positions: a whole frame, repeated past its end so that a step never wraps
//     inside a load, or one window of a longer frame;
//   - a left-out position carries gains 0 and offset −SkipValue, so the conversion yields SkipValue
//     there with no branch, and a zero check mask so that its tag always passes;
//   - tags are compared a step at a time; a step with a failing word is converted into a local
//     buffer and only the words before the first failing one are copied out, so nothing at or after
//     that position is touched. Where the output is written out of word order (long frames window
//     by window, transpositions), a chunk of frames has all its tags checked first, and a chunk
//     with a failing word goes through the scalar walk, which writes everything before that word
//     and stops;
//   - the gain is picked by the code's sign with a mask (SSE2) or a sign blend (AVX2);
//   - products and differences in double, one rounding each, no fused multiply-add: the same
//     numbers as the scalar rule, bit for bit.
// Caller arrays are loaded and stored unaligned. The tables live on the call's stack, a few KiB;
// each level runs in a function of its own, so that a call pays only its own level's frame.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "channel_table.h"
#include "conversion.h"
#include "frame_walk.h"
#include "vector_level.h"

#if OSTREL_X86_VECTORS
#include <immintrin.h>
#define OSTREL_TARGET_AVX2 __attribute__((target("avx2")))
// An entry point of the AVX2 kernels: everything it calls is inlined into it, so that the AVX2
// steps compile as part of one AVX2 function.
#define OSTREL_AVX2_ENTRY __attribute__((target("avx2"), flatten, noinline))
#endif

namespace ostrel {

// Words one vector step takes: two AVX2 registers of words, four SSE2 ones. Two registers a step
// keep the loop's own bookkeeping (frame position, tail test, one branch on the check) small
// against the work.
inline constexpr int32_t kStepWords = 16;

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
    alignas(32) uint32_t tagMask[kSpan];
    alignas(32) uint32_t tagBits[kSpan];
};

// The checks and the calibration of a window of positions.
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
template <class Word, class Plan, class Number>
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
        t.negativeGain[k] = numbers.negativeGain;
    });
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

// The scalar rule with a position's numbers from the table: for the few words a vector kernel
// leaves over.
template <class Word>
inline double convertAtPosition(const PositionTable& t, int32_t position, uint32_t word) {
    return convertCode(
        Word::code(word),
        ChannelCalibration{t.offset[position], t.positiveGain[position], t.negativeGain[position]});
}

// Frames a chunk holds: about 16 Ki words for a frame described whole, so that a chunk's words stay
// in the second-level cache between the check and the conversion; 64 Ki words for longer frames,
// whose tables are filled again for every chunk. At least four frames, and a multiple of four for
// the frame quads.
inline int32_t framesPerChunk(int32_t length) {
    const int32_t words = length <= kWindowPositions ? 16384 : 65536;
    return std::max(4, words / length / 4 * 4);
}

#if OSTREL_X86_VECTORS

// SSE2: a step is registers of four words, each converted as two pairs of doubles.
struct Sse2Steps {
    static constexpr bool kTurnsFrameQuads = false;
    template <class Word>
    static __m128i codes(__m128i words) {
        constexpr int kUnused = 32 - Word::kCodeBits;
        return _mm_srai_epi32(_mm_slli_epi32(words, kUnused), kUnused);
    }
    static __m128i load(const uint32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }

    // Bit i set: word i of the step fails its position's channel check.
    template <class Table>
    static uint32_t mismatches(const Table& t, int32_t p, const uint32_t* words) {
        uint32_t lanes = 0;
        for (int32_t h = 0; h < kStepWords / 4; ++h) {
            const int32_t q = p + 4 * h;
            const __m128i field = _mm_and_si128(load(words + 4 * h), load(t.tagMask + q));
            const __m128i agree = _mm_cmpeq_epi32(field, load(t.tagBits + q));
            lanes |= static_cast<uint32_t>(~_mm_movemask_ps(_mm_castsi128_ps(agree)) & 0xF)
                     << (4 * h);
        }
        return lanes;
    }

    template <class Table>
    static __m128d convertPair(const Table& t, int32_t q, __m128d code) {
        const __m128d negative = _mm_cmplt_pd(code, _mm_setzero_pd());
        const __m128d gain = _mm_or_pd(_mm_and_pd(negative, _mm_loadu_pd(t.negativeGain + q)),
                                       _mm_andnot_pd(negative, _mm_loadu_pd(t.positiveGain + q)));
        return _mm_sub_pd(_mm_mul_pd(code, gain), _mm_loadu_pd(t.offset + q));
    }

    template <class Word, class Table, class Value>
    static void convert(const Table& t, int32_t p, const uint32_t* words, Value* out) {
        for (int32_t h = 0; h < kStepWords / 4; ++h) {
            const int32_t q = p + 4 * h;
            const __m128i code = codes<Word>(load(words + 4 * h));
            const __m128d low = convertPair(t, q, _mm_cvtepi32_pd(code));
            const __m128d high = convertPair(
                t, q + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(code, _MM_SHUFFLE(3, 2, 3, 2))));
            if constexpr (std::is_same_v<Value, double>) {
                _mm_storeu_pd(out + 4 * h, low);
                _mm_storeu_pd(out + 4 * h + 2, high);
            } else {
                _mm_storeu_ps(out + 4 * h, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
            }
        }
    }
};

// AVX2: a step is registers of eight words, each converted as two quads of doubles.
struct Avx2Steps {
    // Transpositions of channels once a frame go through the frame quads.
    static constexpr bool kTurnsFrameQuads = true;
    OSTREL_TARGET_AVX2 static __m256i load(const uint32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }

    template <class Table>
    OSTREL_TARGET_AVX2 static uint32_t mismatches(const Table& t, int32_t p,
                                                  const uint32_t* words) {
        uint32_t lanes = 0;
        for (int32_t h = 0; h < kStepWords / 8; ++h) {
            const int32_t q = p + 8 * h;
            const __m256i field = _mm256_and_si256(load(words + 8 * h), load(t.tagMask + q));
            const __m256i agree = _mm256_cmpeq_epi32(field, load(t.tagBits + q));
            lanes |= static_cast<uint32_t>(~_mm256_movemask_ps(_mm256_castsi256_ps(agree)) & 0xFF)
                     << (8 * h);
        }
        return lanes;
    }

    // The sign bit of the code selects the negative gain: code 0 is +0.0 and takes the positive
    // one.
    template <class Table>
    OSTREL_TARGET_AVX2 static __m256d convertQuad(const Table& t, int32_t q, __m256d code) {
        const __m256d gain = _mm256_blendv_pd(_mm256_loadu_pd(t.positiveGain + q),
                                              _mm256_loadu_pd(t.negativeGain + q), code);
        return _mm256_sub_pd(_mm256_mul_pd(code, gain), _mm256_loadu_pd(t.offset + q));
    }

    template <class Word, class Table, class Value>
    OSTREL_TARGET_AVX2 static void convert(const Table& t, int32_t p, const uint32_t* words,
                                           Value* out) {
        constexpr int kUnused = 32 - Word::kCodeBits;
        for (int32_t h = 0; h < kStepWords / 8; ++h) {
            const int32_t q = p + 8 * h;
            const __m256i code =
                _mm256_srai_epi32(_mm256_slli_epi32(load(words + 8 * h), kUnused), kUnused);
            const __m256d low = convertQuad(t, q, _mm256_cvtepi32_pd(_mm256_castsi256_si128(code)));
            const __m256d high =
                convertQuad(t, q + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(code, 1)));
            if constexpr (std::is_same_v<Value, double>) {
                _mm256_storeu_pd(out + 8 * h, low);
                _mm256_storeu_pd(out + 8 * h + 4, high);
            } else {
                _mm256_storeu_ps(out + 8 * h,
                                 _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low)));
            }
        }
    }
};

// A step of `lanes` words (at most kStepWords) of which `failing` marks the mismatches: converted
// into a local buffer, of which the words before the first failing one (all of them when none
// fails) are copied out. Returns the number copied.
template <class Steps, class Word, class Table, class Value>
size_t finishStep(const Table& t, int32_t p, const uint32_t* words, Value* out, int32_t lanes,
                  uint32_t failing) {
    Value converted[kStepWords];
    Steps::template convert<Word>(t, p, words, converted);
    const int32_t good = failing == 0 ? lanes : std::countr_zero(failing);
    std::memcpy(static_cast<void*>(out), converted, static_cast<size_t>(good) * sizeof(Value));
    return static_cast<size_t>(good);
}

// Converts `count` words that start at the table's index 0 into `out`, one element per word,
// checking tags when `Checks`. Returns the number of elements stored: all of them, or those before
// the first word that fails its check.
template <class Steps, class Word, bool Checks, class Table, class Value>
size_t convertRun(const Table& t, const uint32_t* words, Value* out, size_t count) {
    constexpr uint32_t kAllLanes = (1u << kStepWords) - 1;
    size_t slot = 0;
    int32_t p = 0;
    const int32_t length = t.length, step = t.step;  // kept in registers across the stores
    for (; count - slot >= kStepWords; slot += kStepWords) {
        if (Checks) {
            const uint32_t failing = Steps::mismatches(t, p, words + slot);
            if (failing != 0)
                return slot +
                       finishStep<Steps, Word>(t, p, words + slot, out + slot, kStepWords, failing);
        }
        Steps::template convert<Word>(t, p, words + slot, out + slot);
        p += step;
        if (p >= length) p -= length;
    }
    if (slot == count) return slot;
    // The ragged tail: its words copied into a full step, the lanes past the block ignored.
    const int32_t lanes = static_cast<int32_t>(count - slot);
    uint32_t tail[kStepWords] = {};
    std::memcpy(tail, words + slot, static_cast<size_t>(lanes) * sizeof(uint32_t));
    const uint32_t inBlock = kAllLanes >> (kStepWords - lanes);
    const uint32_t failing = Checks ? Steps::mismatches(t, p, tail) & inBlock : 0u;
    return slot + finishStep<Steps, Word>(t, p, tail, out + slot, lanes, failing);
}

// Whether every word of `count` (starting at the table's index 0) passes its channel check.
template <class Steps, class Table>
bool allTagsPass(const Table& t, const uint32_t* words, size_t count) {
    constexpr uint32_t kAllLanes = (1u << kStepWords) - 1;
    const int32_t length = t.length, step = t.step;
    uint32_t failing = 0;
    size_t slot = 0;
    int32_t p = 0;
    for (; count - slot >= kStepWords; slot += kStepWords) {
        failing |= Steps::mismatches(t, p, words + slot);
        p += step;
        if (p >= length) p -= length;
    }
    if (slot < count) {
        const int32_t lanes = static_cast<int32_t>(count - slot);
        uint32_t tail[kStepWords] = {};
        std::memcpy(tail, words + slot, static_cast<size_t>(lanes) * sizeof(uint32_t));
        failing |= Steps::mismatches(t, p, tail) & (kAllLanes >> (kStepWords - lanes));
    }
    return failing == 0;
}

// Whether every word of a chunk of `frames` frames passes its check. A frame described whole is
// checked through `t` as it stands; a longer one window by window, `t` filled anew for each.
template <class Steps, class Word, class Plan>
bool chunkPasses(PositionTable& t, const Plan& plan, const uint32_t* chunk, int32_t frames) {
    const size_t row = static_cast<size_t>(plan.length);
    if (plan.length <= kWindowPositions)
        return allTagsPass<Steps>(t, chunk, static_cast<size_t>(frames) * row);
    for (int32_t first = 0; first < plan.length; first += kWindowPositions) {
        const int32_t length = std::min(kWindowPositions, plan.length - first);
        fillTagTable<Word>(t, plan, first, length);
        for (int32_t f = 0; f < frames; ++f)
            if (!allTagsPass<Steps>(t, chunk + f * row + first, static_cast<size_t>(length)))
                return false;
    }
    return true;
}

// The interleaved output of `frameCount` frames (a Ready plan): one element per word, SkipValue at
// left-out positions, the channel checked at converted ones. A frame described whole is one run
// through the block, checked as it goes; longer frames go window by window over chunks of frames.
template <class Steps, class Word, class Plan, class Number, class Value>
int32_t translateWithSteps(const Plan& plan, const ChannelTable<Number>& table,
                           const uint32_t* words, Value* values, int32_t frameCount,
                           char* errorText) {
    PositionTable t;
    const size_t row = static_cast<size_t>(plan.length);
    if (plan.length <= kWindowPositions) {
        describeWindow<Word>(t, plan, 0, plan.length, table);
        const size_t count = static_cast<size_t>(frameCount) * row;
        const size_t written = convertRun<Steps, Word, true>(t, words, values, count);
        if (written == count) return OSTREL_SUCCESS;
        return reportMismatch<Word>(errorText, plan, static_cast<int32_t>(written % row),
                                    words[written]);
    }
    const int32_t chunkFrames = framesPerChunk(plan.length);
    for (int32_t first = 0; first < frameCount; first += chunkFrames) {
        const int32_t frames = std::min(chunkFrames, frameCount - first);
        const uint32_t* chunk = words + static_cast<size_t>(first) * row;
        Value* out = values + static_cast<size_t>(first) * row;
        if (!chunkPasses<Steps, Word>(t, plan, chunk, frames)) {
            TranslationSink<Value, TableConversion<Word, Number>> sink{out, {&table}};
            return walkFrames<Word>(plan, chunk, frames, errorText, sink);
        }
        for (int32_t j = 0; j < plan.length; j += kWindowPositions) {
            const int32_t length = std::min(kWindowPositions, plan.length - j);
            describeWindow<Word>(t, plan, j, length, table);
            for (int32_t f = 0; f < frames; ++f)
                convertRun<Steps, Word, false>(t, chunk + f * row + j, out + f * row + j,
                                               static_cast<size_t>(length));
        }
    }
    return OSTREL_SUCCESS;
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

// The table's positions of `frames` frames `row` words apart delivered through the buffer: any
// number of values a frame for a channel.
template <class Steps, class Word, class Scatter, int32_t ChannelCount>
void transposeThroughBuffer(const PositionTable& t, const Scatter& s, const uint32_t* words,
                            size_t row, int32_t frames, double* const (&cursor)[ChannelCount]) {
    double buffer[kBufferWords];
    const int32_t length = t.length;
    const int32_t rowsPerPass = kBufferWords / length;
    for (int32_t first = 0; first < frames; first += rowsPerPass) {
        const int32_t rows = std::min(rowsPerPass, frames - first);
        const uint32_t* source = words + static_cast<size_t>(first) * row;
        if (row == static_cast<size_t>(length)) {
            // A whole frame: one run over the rows, the table wrapping from frame to frame.
            convertRun<Steps, Word, false>(t, source, buffer, static_cast<size_t>(rows) * row);
        } else {
            for (int32_t r = 0; r < rows; ++r)
                convertRun<Steps, Word, false>(t, source + r * row, buffer + r * length,
                                               static_cast<size_t>(length));
        }
        scatterRows(s, length, buffer, first, rows, cursor);
    }
}

// The table's positions (a frame, or a window of one) of `frames` frames `row` words apart, when
// every channel is delivered at most once a frame: four positions at a time, each group through all
// the frames in fours, so that the group's numbers are loaded once and each channel receives a long
// run of stores. Four frames of four positions are converted, then turned in registers so that each
// position's four values go to its channel as one store. The frames past the last four and the
// positions past the last group go one word at a time. Every word has passed its check (or none is
// checked); the cursors stay where they are.
template <class Word, class Scatter, int32_t ChannelCount>
OSTREL_TARGET_AVX2 void transposeFrameQuads(const PositionTable& t, const Scatter& s,
                                            const uint32_t* words, size_t row, int32_t frames,
                                            double* const (&cursor)[ChannelCount]) {
    constexpr int kUnused = 32 - Word::kCodeBits;
    const int32_t length = t.length;
    const int32_t grouped = length / 4 * 4;
    const int32_t quads = frames / 4 * 4;
    for (int32_t j = 0; j < grouped; j += 4) {
        const int8_t* channel = s.channel + j;
        if ((channel[0] & channel[1] & channel[2] & channel[3]) < 0) continue;  // all idle
        double* destination[4];
        for (int32_t k = 0; k < 4; ++k)
            destination[k] = channel[k] >= 0 ? cursor[channel[k]] : nullptr;
        const __m256d positive = _mm256_loadu_pd(t.positiveGain + j);
        const __m256d negative = _mm256_loadu_pd(t.negativeGain + j);
        const __m256d offset = _mm256_loadu_pd(t.offset + j);
        for (int32_t f = 0; f < quads; f += 4) {
            const uint32_t* block = words + static_cast<size_t>(f) * row + j;
            __m256d v[4];
            for (int32_t r = 0; r < 4; ++r) {
                const __m128i w =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + r * row));
                const __m256d code =
                    _mm256_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(w, kUnused), kUnused));
                const __m256d gain = _mm256_blendv_pd(positive, negative, code);
                v[r] = _mm256_sub_pd(_mm256_mul_pd(code, gain), offset);
            }
            const __m256d low01 = _mm256_unpacklo_pd(v[0], v[1]);
            const __m256d high01 = _mm256_unpackhi_pd(v[0], v[1]);
            const __m256d low23 = _mm256_unpacklo_pd(v[2], v[3]);
            const __m256d high23 = _mm256_unpackhi_pd(v[2], v[3]);
            const __m256d byPosition[4] = {_mm256_permute2f128_pd(low01, low23, 0x20),
                                           _mm256_permute2f128_pd(high01, high23, 0x20),
                                           _mm256_permute2f128_pd(low01, low23, 0x31),
                                           _mm256_permute2f128_pd(high01, high23, 0x31)};
            for (int32_t k = 0; k < 4; ++k)
                if (destination[k] != nullptr) _mm256_storeu_pd(destination[k] + f, byPosition[k]);
        }
        for (int32_t f = quads; f < frames; ++f)
            for (int32_t k = 0; k < 4; ++k)
                if (destination[k] != nullptr)
                    storeUnaligned(destination[k] + f,
                                   convertAtPosition<Word>(t, j + k, words[f * row + j + k]));
    }
    for (int32_t j = grouped; j < length; ++j) {
        if (s.channel[j] < 0) continue;
        double* destination = cursor[s.channel[j]];
        for (int32_t f = 0; f < frames; ++f)
            storeUnaligned(destination + f, convertAtPosition<Word>(t, j, words[f * row + j]));
    }
}

// The per-channel output of `frameCount` frames (a Ready plan), `sink` holding the cursors (the
// copies of the caller's channel pointers); the channel checked at every converted position when
// `Checks`. Chunk by chunk of frames: the chunk's tags checked first, then its values delivered
// window by window, and the cursors moved past it. A chunk with a failing word, and a block whose
// channel arrays overlap, go through the walk in position order.
template <class Steps, class Word, bool Checks, class Plan, class Number, class Sink>
int32_t transposeWithSteps(const Plan& plan, const ChannelTable<Number>& table,
                           const uint32_t* words, int32_t frameCount, Sink& sink, char* errorText) {
    ScatterPlan<kWindowPositions, kChannelCount> s;
    countDeliveries(s, plan, sink.cursor);
    if (outputsOverlap<kChannelCount>(sink.cursor, s.perFrame, frameCount))
        return walkFrames<Word>(plan, words, frameCount, errorText, sink);
    PositionTable t;
    int32_t seen[kChannelCount];
    const bool whole = plan.length <= kWindowPositions;
    if (whole) {
        describeWindow<Word>(t, plan, 0, plan.length, table);
        std::fill(seen, seen + kChannelCount, 0);
        fillScatterWindow(s, plan, 0, plan.length, sink.cursor, seen);
    }
    const size_t row = static_cast<size_t>(plan.length);
    const int32_t chunkFrames = framesPerChunk(plan.length);
    for (int32_t first = 0; first < frameCount; first += chunkFrames) {
        const int32_t frames = std::min(chunkFrames, frameCount - first);
        const uint32_t* chunk = words + static_cast<size_t>(first) * row;
        if (Checks && !chunkPasses<Steps, Word>(t, plan, chunk, frames))
            return walkFrames<Word>(plan, chunk, frames, errorText, sink);
        std::fill(seen, seen + kChannelCount, 0);
        for (int32_t j = 0; j < plan.length; j += kWindowPositions) {
            const int32_t length = std::min(kWindowPositions, plan.length - j);
            if (!whole) {
                describeWindow<Word>(t, plan, j, length, table);
                fillScatterWindow(s, plan, j, length, sink.cursor, seen);
            }
            if constexpr (Steps::kTurnsFrameQuads) {
                if (s.oncePerFrame) {
                    transposeFrameQuads<Word>(t, s, chunk + j, row, frames, sink.cursor);
                    continue;
                }
            }
            transposeThroughBuffer<Steps, Word>(t, s, chunk + j, row, frames, sink.cursor);
        }
        for (int32_t c = 0; c < kChannelCount; ++c)
            if (sink.cursor[c] != nullptr)
                sink.cursor[c] += static_cast<size_t>(frames) * static_cast<size_t>(s.perFrame[c]);
    }
    return OSTREL_SUCCESS;
}

// Each level in a function of its own.
template <class Word, class Plan, class Number, class Value>
[[gnu::noinline]] int32_t translateSse2(const Plan& plan, const ChannelTable<Number>& table,
                                        const uint32_t* words, Value* values, int32_t frameCount,
                                        char* errorText) {
    return translateWithSteps<Sse2Steps, Word>(plan, table, words, values, frameCount, errorText);
}

template <class Word, class Plan, class Number, class Value>
OSTREL_AVX2_ENTRY int32_t translateAvx2(const Plan& plan, const ChannelTable<Number>& table,
                                        const uint32_t* words, Value* values, int32_t frameCount,
                                        char* errorText) {
    return translateWithSteps<Avx2Steps, Word>(plan, table, words, values, frameCount, errorText);
}

template <class Word, bool Checks, class Plan, class Number, class Sink>
[[gnu::noinline]] int32_t transposeSse2(const Plan& plan, const ChannelTable<Number>& table,
                                        const uint32_t* words, int32_t frameCount, Sink& sink,
                                        char* errorText) {
    return transposeWithSteps<Sse2Steps, Word, Checks>(plan, table, words, frameCount, sink,
                                                       errorText);
}

template <class Word, bool Checks, class Plan, class Number, class Sink>
OSTREL_AVX2_ENTRY int32_t transposeAvx2(const Plan& plan, const ChannelTable<Number>& table,
                                        const uint32_t* words, int32_t frameCount, Sink& sink,
                                        char* errorText) {
    return transposeWithSteps<Avx2Steps, Word, Checks>(plan, table, words, frameCount, sink,
                                                       errorText);
}

#endif  // OSTREL_X86_VECTORS

// The kernel set that runs a request for `level`: the level itself wherever the build has it (the
// caller asks only for a level the machine runs); Scalar on a build without x86 vectors.
inline constexpr VectorLevel kernelLevel(VectorLevel level) {
    return OSTREL_X86_VECTORS ? level : VectorLevel::Scalar;
}

// The block operations of both libraries through a per-call channel table: at Scalar the frame walk
// itself, at a vector level its vector form. `plan` is Ready.

// Interleaved output, the channel checked at every converted position.
template <class Word, class Plan, class Number, class Value>
int32_t translateBlock(VectorLevel level, const Plan& plan, const ChannelTable<Number>& table,
                       const uint32_t* words, Value* values, int32_t frameCount, char* errorText) {
#if OSTREL_X86_VECTORS
    if (kernelLevel(level) == VectorLevel::Avx2)
        return translateAvx2<Word>(plan, table, words, values, frameCount, errorText);
    if (kernelLevel(level) == VectorLevel::Sse2)
        return translateSse2<Word>(plan, table, words, values, frameCount, errorText);
#endif
    TranslationSink<Value, TableConversion<Word, Number>> sink{values, {&table}};
    return walkFrames<Word>(plan, words, frameCount, errorText, sink);
}

// Per-channel output; the channel checked at every converted position when `Checks`.
template <class Word, bool Checks, class Plan, class Number>
int32_t transposeBlock(VectorLevel level, const Plan& plan, const ChannelTable<Number>& table,
                       const uint32_t* words, double* const* channelValues, int32_t frameCount,
                       char* errorText) {
    using Convert = TableConversion<Word, Number>;
    TranspositionSink<kChannelCount, Checks, Convert> sink(channelValues, Convert{&table});
#if OSTREL_X86_VECTORS
    if (kernelLevel(level) == VectorLevel::Avx2)
        return transposeAvx2<Word, Checks>(plan, table, words, frameCount, sink, errorText);
    if (kernelLevel(level) == VectorLevel::Sse2)
        return transposeSse2<Word, Checks>(plan, table, words, frameCount, sink, errorText);
#endif
    return walkFrames<Word>(plan, words, frameCount, errorText, sink);
}

}  // namespace ostrel
