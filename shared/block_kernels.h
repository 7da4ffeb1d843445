// The vector form of the frame walk (frame_walk.h), for the word forms of both libraries and the
// conversion rule of conversion.h. The scalar walk stays the definition; these kernels take the
// same steps eight words at a time:
//   - the call's plan is spread into per-position tables (entry, tag to expect, calibration),
//     repeated past the end of the frame so that a step of eight words never wraps inside a load;
//   - a left-out position carries gains 0 and offset −SkipValue, so the conversion yields SkipValue
//     there with no branch, and a zero check mask so that its tag always passes;
//   - tags are compared a step at a time; a step with a failing word is converted into a local
//     buffer, the words before the first failing one are copied out and the message is written, so
//     nothing at or after that position is touched;
//   - the gain is picked by the code's sign with a mask (SSE2) or a sign blend (AVX2);
//   - products and differences in double, one rounding each, no fused multiply-add: the same
//     numbers as the scalar rule, bit for bit.
// Caller arrays are loaded and stored unaligned. Everything lives on the call's stack.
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
#define OSTREL_AVX2_ENTRY __attribute__((target("avx2"), flatten))
#endif

namespace ostrel {

// Words one vector step takes: two AVX2 registers of words, four SSE2 ones. Two registers a step
// keep the loop's own bookkeeping (frame position, tail test, one branch on the check) small
// against the work.
inline constexpr int32_t kStepWords = 16;

// The per-position tables of one call. Index k holds frame position k mod length, for k up to
// length + kStepWords − 2, so the step that starts at any position reads its eight entries in a
// row.
template <int32_t MaxPositions>
struct PositionTable {
    static constexpr int32_t kMaxPositions = MaxPositions;
    static constexpr int32_t kSpan = MaxPositions + kStepWords - 1;
    int32_t length;        // positions per frame
    int32_t step;          // kStepWords mod length: how far one step moves the frame position
    int32_t entry[kSpan];  // the list entry as read, for the message
    // The channel check of a word w is (w & tagMask) == tagBits. Checked position: the tag field
    // and entry − 1 in it; left-out position: 0 and 0, always passes; converted position whose
    // entry is no channel: 0 and 1, never passes. Aligned so that no load straddles cache lines.
    alignas(32) uint32_t tagMask[kSpan];
    alignas(32) uint32_t tagBits[kSpan];
    alignas(32) double offset[kSpan];
    alignas(32) double positiveGain[kSpan];
    alignas(32) double negativeGain[kSpan];
};

// Fills the tables from the call's plan. `calibrationOf(c)` gives the numbers of channel index c,
// 0 ≤ c < channelCount; a converted position whose entry is no channel gets zeros (a translation
// fails there, a transposition writes nothing for it).
template <class Word, class Plan, class Table, class CalibrationOf>
void fillPositionTable(Table& table, const Plan& plan, int32_t channelCount,
                       CalibrationOf calibrationOf) {
    constexpr uint32_t kTagField = 31u << Word::kTagShift;
    table.length = plan.length;
    table.step = kStepWords % plan.length;
    for (int32_t k = 0, j = 0; k < plan.length + kStepWords - 1;
         ++k, j = j + 1 == plan.length ? 0 : j + 1) {
        const FramePosition& position = plan.position[j];
        const uint32_t tag = static_cast<uint32_t>(position.entry) - 1u;
        ChannelCalibration calibration{-kSkipValue<double>, 0.0, 0.0};
        table.tagMask[k] = 0u;
        table.tagBits[k] = 0u;
        if (position.converted) {
            const bool isChannel = position.entry >= 1 && position.entry <= channelCount;
            calibration = isChannel ? calibrationOf(position.entry - 1) : ChannelCalibration{};
            const bool isTag = tag <= 31u;
            table.tagMask[k] = isTag ? kTagField : 0u;
            table.tagBits[k] = isTag ? tag << Word::kTagShift : 1u;
        }
        table.entry[k] = position.entry;
        table.offset[k] = calibration.offset;
        table.positiveGain[k] = calibration.positiveGain;
        table.negativeGain[k] = calibration.negativeGain;
    }
}

// Where each frame position's value goes in a transposition: the channel (−1: nowhere) and its
// rank among that channel's positions in the frame; perFrame[c] is how many values channel c
// receives per frame.
template <int32_t MaxPositions, int32_t ChannelCount>
struct ScatterPlan {
    int32_t channel[MaxPositions];
    int32_t rank[MaxPositions];
    int32_t perFrame[ChannelCount];
    bool oncePerFrame;  // no channel is delivered at two positions of a frame
};

// A position is delivered when it is converted, its entry is a channel number and that channel's
// array is wanted; the others consume their word and write nothing.
template <class Plan, int32_t MaxPositions, int32_t ChannelCount>
void fillScatterPlan(ScatterPlan<MaxPositions, ChannelCount>& scatter, const Plan& plan,
                     double* const* cursor) {
    std::fill(scatter.perFrame, scatter.perFrame + ChannelCount, 0);
    for (int32_t j = 0; j < plan.length; ++j) {
        const FramePosition& position = plan.position[j];
        const bool delivered = position.converted && position.entry >= 1 &&
                               position.entry <= ChannelCount &&
                               cursor[position.entry - 1] != nullptr;
        const int32_t c = delivered ? position.entry - 1 : -1;
        scatter.channel[j] = c;
        scatter.rank[j] = delivered ? scatter.perFrame[c]++ : 0;
    }
    scatter.oncePerFrame = std::all_of(scatter.perFrame, scatter.perFrame + ChannelCount,
                                       [](int32_t count) { return count <= 1; });
}

// The scalar rule with a position's numbers from the table: for the few words a vector kernel
// leaves over.
template <class Word, class Table>
inline double convertAtPosition(const Table& t, int32_t position, uint32_t word) {
    return convertCode(
        Word::code(word),
        ChannelCalibration{t.offset[position], t.positiveGain[position], t.negativeGain[position]});
}

#if OSTREL_X86_VECTORS

// SSE2: a step is registers of four words, each converted as two pairs of doubles.
struct Sse2Steps {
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
// fails) are copied out. Returns the number copied; on a mismatch the message is written.
template <class Steps, class Word, class Table, class Value>
size_t finishStep(const Table& t, int32_t p, const uint32_t* words, Value* out, int32_t lanes,
                  uint32_t failing, char* errorText, int32_t& status) {
    Value converted[kStepWords];
    Steps::template convert<Word>(t, p, words, converted);
    const int32_t good = failing == 0 ? lanes : std::countr_zero(failing);
    std::memcpy(static_cast<void*>(out), converted, static_cast<size_t>(good) * sizeof(Value));
    status = failing == 0 ? OSTREL_SUCCESS
                          : reportMismatch<Word>(errorText, t.entry[p + good], words[good]);
    return static_cast<size_t>(good);
}

// Converts `count` words that start at frame position 0 into `out`, one element per word, checking
// tags when `Checks`. Returns the status; `written` is the number of elements stored, all of them
// unless a word failed its check.
template <class Steps, class Word, bool Checks, class Table, class Value>
int32_t convertRun(const Table& t, const uint32_t* words, Value* out, size_t count, char* errorText,
                   size_t& written) {
    constexpr uint32_t kAllLanes = (1u << kStepWords) - 1;
    size_t slot = 0;
    int32_t p = 0;
    int32_t status = OSTREL_SUCCESS;
    const int32_t length = t.length, step = t.step;  // kept in registers across the stores
    for (; count - slot >= kStepWords; slot += kStepWords) {
        if (Checks) {
            const uint32_t failing = Steps::mismatches(t, p, words + slot);
            if (failing != 0) {
                written = slot + finishStep<Steps, Word>(t, p, words + slot, out + slot, kStepWords,
                                                         failing, errorText, status);
                return status;
            }
        }
        Steps::template convert<Word>(t, p, words + slot, out + slot);
        p += step;
        if (p >= length) p -= length;
    }
    written = slot;
    if (slot == count) return status;
    // The ragged tail: its words copied into a full step, the lanes past the block ignored.
    const int32_t lanes = static_cast<int32_t>(count - slot);
    uint32_t tail[kStepWords] = {};
    std::memcpy(tail, words + slot, static_cast<size_t>(lanes) * sizeof(uint32_t));
    const uint32_t inBlock = kAllLanes >> (kStepWords - lanes);
    const uint32_t failing = Checks ? Steps::mismatches(t, p, tail) & inBlock : 0u;
    written += finishStep<Steps, Word>(t, p, tail, out + slot, lanes, failing, errorText, status);
    return status;
}

// Words a transposition converts at a time before handing the values out to the channels: whole
// frames, at least one.
template <class Table>
inline constexpr int32_t kChunkWords = std::max<int32_t>(2048, Table::kMaxPositions);

// Hands the first `count` values of a chunk (which starts at frame position 0) out to the channels'
// cursors. Position by position, so that each channel's values are written in a row; each channel's
// values keep their block order. The cursors advance past whole frames only: a partial frame is
// written only when the call ends after it.
template <class Table, class Scatter, int32_t ChannelCount>
void scatterChunk(const Table& t, const Scatter& s, const double* values, size_t count,
                  double** cursor) {
    const int32_t length = t.length;
    const size_t frames = count / static_cast<size_t>(length);
    const int32_t rest = static_cast<int32_t>(count % static_cast<size_t>(length));
    for (int32_t j = 0; j < length; ++j) {
        const int32_t c = s.channel[j];
        if (c < 0) continue;
        const size_t stride = static_cast<size_t>(s.perFrame[c]);
        double* destination = cursor[c] + s.rank[j];
        const double* source = values + j;
        for (size_t f = 0; f < frames; ++f)
            storeUnaligned(destination + f * stride, source[f * length]);
        if (j < rest) storeUnaligned(destination + frames * stride, source[frames * length]);
    }
    for (int32_t c = 0; c < ChannelCount; ++c)
        if (cursor[c] != nullptr) cursor[c] += frames * static_cast<size_t>(s.perFrame[c]);
}

template <class Steps, class Word, bool Checks, class Table, class Scatter, int32_t ChannelCount>
int32_t transposeRun(const Table& t, const Scatter& s, const uint32_t* words, int32_t frameCount,
                     double* (&cursor)[ChannelCount], char* errorText) {
    double chunk[kChunkWords<Table>];
    const int32_t framesPerChunk = kChunkWords<Table> / t.length;
    for (int32_t first = 0; first < frameCount; first += framesPerChunk) {
        const int32_t frames = std::min(framesPerChunk, frameCount - first);
        const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(t.length);
        size_t written = 0;
        const int32_t status = convertRun<Steps, Word, Checks>(
            t, words + static_cast<size_t>(first) * static_cast<size_t>(t.length), chunk, count,
            errorText, written);
        scatterChunk<Table, Scatter, ChannelCount>(t, s, chunk, written, cursor);
        if (status != OSTREL_SUCCESS) return status;
    }
    return OSTREL_SUCCESS;
}

template <class Word, bool Checks, class Table, class Value>
int32_t translateSse2(const Table& t, const uint32_t* words, Value* values, size_t count,
                      char* errorText) {
    size_t written;
    return convertRun<Sse2Steps, Word, Checks>(t, words, values, count, errorText, written);
}

template <class Word, bool Checks, class Table, class Value>
OSTREL_AVX2_ENTRY int32_t translateAvx2(const Table& t, const uint32_t* words, Value* values,
                                        size_t count, char* errorText) {
    size_t written;
    return convertRun<Avx2Steps, Word, Checks>(t, words, values, count, errorText, written);
}

template <class Word, bool Checks, class Table, class Scatter, int32_t ChannelCount>
int32_t transposeSse2(const Table& t, const Scatter& s, const uint32_t* words, int32_t frameCount,
                      double* (&cursor)[ChannelCount], char* errorText) {
    return transposeRun<Sse2Steps, Word, Checks>(t, s, words, frameCount, cursor, errorText);
}

// Whether every word of `count` (starting at frame position 0) passes its channel check.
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

// Transposition of whole frames when every channel is delivered at most once a frame: four
// positions at a time, each group through all the frames in fours, so that the group's numbers are
// loaded once and each channel receives a long run of stores. Four frames of four positions are
// converted, then turned in registers so that each position's four values go to its channel as one
// store. The frames past the last four and the positions past the last group go one word at a time.
// Every word has passed its check (or none is checked); the cursors advance past the frames.
template <class Word, class Table, class Scatter, int32_t ChannelCount>
OSTREL_TARGET_AVX2 void transposeFrameQuads(const Table& t, const Scatter& s, const uint32_t* words,
                                            int32_t frames, double* (&cursor)[ChannelCount]) {
    constexpr int kUnused = 32 - Word::kCodeBits;
    const int32_t length = t.length;
    const int32_t grouped = length / 4 * 4;
    const int32_t quads = frames / 4 * 4;
    const size_t row = static_cast<size_t>(length);
    for (int32_t j = 0; j < grouped; j += 4) {
        const int32_t* channel = s.channel + j;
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
    for (int32_t c = 0; c < ChannelCount; ++c)
        if (s.perFrame[c] != 0) cursor[c] += frames;
}

// Words the frame quads take at a time: few enough that a chunk's words stay in the second-level
// cache between the check and the conversion, many enough that each channel gets long runs.
inline constexpr int32_t kQuadChunkWords = 16384;

// A chunk whose words all pass their checks goes through the frame quads; the chunk that holds a
// failing word goes through the ordered walk, which writes everything before that word and stops.
template <class Word, bool Checks, class Table, class Scatter, int32_t ChannelCount>
OSTREL_AVX2_ENTRY int32_t transposeAvx2(const Table& t, const Scatter& s, const uint32_t* words,
                                        int32_t frameCount, double* (&cursor)[ChannelCount],
                                        char* errorText) {
    if (!s.oncePerFrame)
        return transposeRun<Avx2Steps, Word, Checks>(t, s, words, frameCount, cursor, errorText);
    const int32_t framesPerChunk = std::max(4, kQuadChunkWords / t.length / 4 * 4);
    for (int32_t first = 0; first < frameCount; first += framesPerChunk) {
        const int32_t frames = std::min(framesPerChunk, frameCount - first);
        const uint32_t* chunk = words + static_cast<size_t>(first) * static_cast<size_t>(t.length);
        if (Checks && !allTagsPass<Avx2Steps>(
                          t, chunk, static_cast<size_t>(frames) * static_cast<size_t>(t.length)))
            return transposeRun<Avx2Steps, Word, Checks>(t, s, chunk, frames, cursor, errorText);
        transposeFrameQuads<Word>(t, s, chunk, frames, cursor);
    }
    return OSTREL_SUCCESS;
}

#endif  // OSTREL_X86_VECTORS

// The kernel set that runs a request for `level`: the level itself wherever the build has it (the
// caller asks only for a level the machine runs); Scalar on a build without x86 vectors.
inline constexpr VectorLevel kernelLevel(VectorLevel level) {
    return OSTREL_X86_VECTORS ? level : VectorLevel::Scalar;
}

// The interleaved output of `frameCount` frames (a Ready plan) at a vector level: one element per
// word, SkipValue at left-out positions, the channel checked at converted ones.
template <class Word, class Table, class Value>
int32_t translateAtLevel(VectorLevel level, const Table& t, const uint32_t* words, Value* values,
                         int32_t frameCount, char* errorText) {
    const size_t count = static_cast<size_t>(frameCount) * static_cast<size_t>(t.length);
#if OSTREL_X86_VECTORS
    if (kernelLevel(level) == VectorLevel::Avx2)
        return translateAvx2<Word, true>(t, words, values, count, errorText);
    return translateSse2<Word, true>(t, words, values, count, errorText);
#else
    (void)level, (void)t, (void)words, (void)values, (void)count, (void)errorText;
    return OSTREL_SUCCESS;  // not reached: kernelLevel() sends every call to the scalar walk
#endif
}

// The per-channel output of `frameCount` frames (a Ready plan) at a vector level, `cursor` holding
// the copies of the caller's channel pointers.
template <class Word, bool Checks, class Table, class Scatter, int32_t ChannelCount>
int32_t transposeAtLevel(VectorLevel level, const Table& t, const Scatter& s, const uint32_t* words,
                         int32_t frameCount, double* (&cursor)[ChannelCount], char* errorText) {
#if OSTREL_X86_VECTORS
    if (kernelLevel(level) == VectorLevel::Avx2)
        return transposeAvx2<Word, Checks>(t, s, words, frameCount, cursor, errorText);
    return transposeSse2<Word, Checks>(t, s, words, frameCount, cursor, errorText);
#else
    (void)level, (void)t, (void)s, (void)words, (void)frameCount, (void)cursor, (void)errorText;
    return OSTREL_SUCCESS;  // not reached: kernelLevel() sends every call to the scalar walk
#endif
}

// The block operations of both libraries through a per-call channel table: at Scalar the frame walk
// itself, at a vector level its vector form. `plan` is Ready.

template <class Word, class Plan, class Number>
void fillPositionTableFrom(PositionTable<Plan::kMaxPositions>& positions, const Plan& plan,
                           const ChannelTable<Number>& table) {
    fillPositionTable<Word>(positions, plan, kChannelCount, [&](int32_t c) {
        const Calibration<Number>& n = table.channel[c];
        return ChannelCalibration{n.offset, n.positiveGain, n.negativeGain};
    });
}

// Interleaved output, the channel checked at every converted position.
template <class Word, class Plan, class Number, class Value>
int32_t translateBlock(VectorLevel level, const Plan& plan, const ChannelTable<Number>& table,
                       const uint32_t* words, Value* values, int32_t frameCount, char* errorText) {
    using Convert = TableConversion<Word, Number>;
    if (kernelLevel(level) == VectorLevel::Scalar) {
        TranslationSink<Value, Convert> sink{values, Convert{&table}};
        return walkFrames<Word>(plan, words, frameCount, errorText, sink);
    }
    PositionTable<Plan::kMaxPositions> positions;
    fillPositionTableFrom<Word>(positions, plan, table);
    return translateAtLevel<Word>(level, positions, words, values, frameCount, errorText);
}

// Per-channel output; the channel checked at every converted position when `Checks`.
template <class Word, bool Checks, class Plan, class Number>
int32_t transposeBlock(VectorLevel level, const Plan& plan, const ChannelTable<Number>& table,
                       const uint32_t* words, double* const* channelValues, int32_t frameCount,
                       char* errorText) {
    using Convert = TableConversion<Word, Number>;
    TranspositionSink<kChannelCount, Checks, Convert> sink(channelValues, Convert{&table});
    if (kernelLevel(level) == VectorLevel::Scalar)
        return walkFrames<Word>(plan, words, frameCount, errorText, sink);
    PositionTable<Plan::kMaxPositions> positions;
    fillPositionTableFrom<Word>(positions, plan, table);
    ScatterPlan<Plan::kMaxPositions, kChannelCount> scatter;
    fillScatterPlan(scatter, plan, sink.cursor);
    return transposeAtLevel<Word, Checks>(level, positions, scatter, words, frameCount, sink.cursor,
                                          errorText);
}

}  // namespace ostrel
