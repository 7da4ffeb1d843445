// The vector form of the LYRA module's block operations (AVX2). The module walk and conversion of
// lyra_blocks.cpp and lyra_conversion.h stay the definition; this form takes four frames of one
// frame position at a time, so that the four words share one channel and its correction row:
//   - each chunk of frames has its tags checked a vector at a time first; a chunk with a failing
//     word goes through the scalar walk, which writes everything before that word and stops;
//   - the breakpoint search runs over the row's used breakpoints for all four lanes at once, from
//     the last to the first, so that each lane ends with the first breakpoint its level is below;
//     the segment's numbers are picked per lane with blends, no branches;
//   - products, quotients, differences and the interpolation in double, in the scalar rule's
//     order, with no fused multiply-add: the same numbers bit for bit;
//   - the translation turns four positions × four frames in registers and stores frame rows;
//     the transposition stores each position's four values to its channel's cursor.
// The frames past the last four of a chunk go through the scalar walk.
#pragma once

#include "block_kernels.h"
#include "lyra_conversion.h"

namespace ostrel {

using LyraPlan = FramePlan<SingleFrame, ScanList>;
// The channel checks of a whole module frame (the module's numbers come from LyraTables).
using LyraChecks = TagTable<LyraPlan::kMaxPositions>;
using LyraScatter = ScatterPlan<LyraPlan::kMaxPositions, kLyraChannelCount>;

// The per-call numbers of the module conversion, for the channels the block converts.
struct LyraTables {
    static constexpr int32_t kResults = kBreakpointsPerRow + 1;
    bool correcting;
    double codeScale;
    double gain[kLyraChannelCount];
    double offset[kLyraChannelCount];
    // One correction row: its used breakpoints, and for each result i of the search (the first
    // used breakpoint the level is below, or `used` for none) the divisor's numbers: the divisor
    // is base[i], or, where interpolates[i], (level − start[i]) × rise[i] / width[i] + base[i].
    struct Row {
        int32_t used;
        double breakpoint[kBreakpointsPerRow];
        double base[kResults], rise[kResults], width[kResults], start[kResults];
        double interpolates[kResults];  // all bits set or clear: a blend mask
    } row[kLyraChannelCount];
};

// Fills the tables for the channels `wanted` marks (bit c: channel index c); the gains of the
// others are not read, and the correction rows only when the correction is on.
inline void fillLyraTables(LyraTables& t, const LyraCalibrationSet& calibration,
                           const LinearityTable* linearity, uint32_t wanted) {
    t.correcting = calibration.linearityOff == 0;
    t.codeScale = t.correcting ? calibration.codeScale : 1.0;
    double allBits;
    std::memset(&allBits, 0xFF, sizeof allBits);
    for (int32_t c = 0; c < kLyraChannelCount; ++c) {
        if ((wanted >> c & 1) == 0) continue;
        t.gain[c] = loadUnaligned(calibration.gains + c);
        t.offset[c] = calibration.offset[c];
        if (!t.correcting) continue;
        LyraTables::Row& row = t.row[c];
        const int32_t* breakpoint = linearity->breakpoint[c];
        // The table is only 4-byte aligned: coefficients are read through the packed record.
        const auto coefficient = [&](int32_t k) { return linearity->coefficient[c][k]; };
        row.used = 0;
        while (row.used < kBreakpointsPerRow && breakpoint[row.used] != 0) ++row.used;
        for (int32_t i = 0; i <= row.used; ++i) {
            const bool interpolates = i >= 1 && i < row.used;
            if (i < row.used) row.breakpoint[i] = breakpoint[i];
            row.base[i] = i == 0 ? coefficient(0) : coefficient(i - 1);
            row.rise[i] = interpolates ? coefficient(i) - coefficient(i - 1) : 0.0;
            row.width[i] = interpolates ? exactDifference(breakpoint[i], breakpoint[i - 1]) : 1.0;
            row.start[i] = interpolates ? static_cast<double>(breakpoint[i - 1]) : 0.0;
            row.interpolates[i] = interpolates ? allBits : 0.0;
        }
    }
}

#if OSTREL_X86_VECTORS

// Four words of channel index c: the module conversion in four lanes.
OSTREL_TARGET_AVX2 inline __m256d lyraConvert(const LyraTables& t, int32_t c, __m128i words) {
    const __m256d code = _mm256_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(words, 8), 8));
    const __m256d value =
        _mm256_sub_pd(_mm256_mul_pd(code, _mm256_set1_pd(t.gain[c])), _mm256_set1_pd(t.offset[c]));
    if (!t.correcting) return value;
    const __m256d level =
        _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(_mm256_div_pd(code, _mm256_set1_pd(t.codeScale))));
    const LyraTables::Row& row = t.row[c];
    __m256d base = _mm256_set1_pd(row.base[row.used]);
    __m256d rise = _mm256_set1_pd(row.rise[row.used]);
    __m256d width = _mm256_set1_pd(row.width[row.used]);
    __m256d start = _mm256_set1_pd(row.start[row.used]);
    __m256d interpolates = _mm256_set1_pd(row.interpolates[row.used]);
    for (int32_t k = row.used - 1; k >= 0; --k) {
        const __m256d below = _mm256_cmp_pd(level, _mm256_set1_pd(row.breakpoint[k]), _CMP_LT_OQ);
        base = _mm256_blendv_pd(base, _mm256_set1_pd(row.base[k]), below);
        rise = _mm256_blendv_pd(rise, _mm256_set1_pd(row.rise[k]), below);
        width = _mm256_blendv_pd(width, _mm256_set1_pd(row.width[k]), below);
        start = _mm256_blendv_pd(start, _mm256_set1_pd(row.start[k]), below);
        interpolates = _mm256_blendv_pd(interpolates, _mm256_set1_pd(row.interpolates[k]), below);
    }
    const __m256d interpolated =
        _mm256_add_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_sub_pd(level, start), rise), width), base);
    return _mm256_div_pd(value, _mm256_blendv_pd(base, interpolated, interpolates));
}

// The words of position j in four frames `row` words apart.
OSTREL_TARGET_AVX2 inline __m128i lyraColumn(const uint32_t* words, size_t row) {
    return _mm_set_epi32(static_cast<int32_t>(words[3 * row]), static_cast<int32_t>(words[2 * row]),
                         static_cast<int32_t>(words[row]), static_cast<int32_t>(words[0]));
}

// Four registers of four doubles turned: lane r of result k is lane k of v[r].
OSTREL_TARGET_AVX2 inline void turn4x4(const __m256d (&v)[4], __m256d (&out)[4]) {
    const __m256d low01 = _mm256_unpacklo_pd(v[0], v[1]);
    const __m256d high01 = _mm256_unpackhi_pd(v[0], v[1]);
    const __m256d low23 = _mm256_unpacklo_pd(v[2], v[3]);
    const __m256d high23 = _mm256_unpackhi_pd(v[2], v[3]);
    out[0] = _mm256_permute2f128_pd(low01, low23, 0x20);
    out[1] = _mm256_permute2f128_pd(high01, high23, 0x20);
    out[2] = _mm256_permute2f128_pd(low01, low23, 0x31);
    out[3] = _mm256_permute2f128_pd(high01, high23, 0x31);
}

template <class Value>
OSTREL_TARGET_AVX2 inline void storeRow(Value* out, __m256d values) {
    if constexpr (std::is_same_v<Value, double>)
        _mm256_storeu_pd(out, values);
    else
        _mm_storeu_ps(out, _mm256_cvtpd_ps(values));
}

// The interleaved values of `quads` (a multiple of four) frames whose tags all pass. `channel[j]`:
// the channel index of position j, −1 where the selection leaves it out; those positions get
// `skip`, the output's SkipValue, exact in either precision.
OSTREL_TARGET_AVX2 inline __m256d lyraConvertAt(const LyraTables& t, int32_t channel,
                                                __m128i column, __m256d skip) {
    return channel < 0 ? skip : lyraConvert(t, channel, column);
}

template <class Value>
OSTREL_TARGET_AVX2 void lyraTranslateQuads(const LyraTables& t, const int8_t* channel,
                                           int32_t length, const uint32_t* words, Value* values,
                                           int32_t quads) {
    const size_t row = static_cast<size_t>(length);
    const __m256d skip = _mm256_set1_pd(static_cast<double>(kSkipValue<Value>));
    const int32_t grouped = length / 4 * 4;
    for (int32_t f = 0; f < quads; f += 4) {
        const uint32_t* block = words + static_cast<size_t>(f) * row;
        Value* out = values + static_cast<size_t>(f) * row;
        for (int32_t j = 0; j < grouped; j += 4) {
            __m128i w[4];
            for (int32_t r = 0; r < 4; ++r)
                w[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + r * row + j));
            // Rows of four positions turned into columns of four frames.
            const __m128i low01 = _mm_unpacklo_epi32(w[0], w[1]);
            const __m128i high01 = _mm_unpackhi_epi32(w[0], w[1]);
            const __m128i low23 = _mm_unpacklo_epi32(w[2], w[3]);
            const __m128i high23 = _mm_unpackhi_epi32(w[2], w[3]);
            const __m128i column[4] = {
                _mm_unpacklo_epi64(low01, low23), _mm_unpackhi_epi64(low01, low23),
                _mm_unpacklo_epi64(high01, high23), _mm_unpackhi_epi64(high01, high23)};
            __m256d byPosition[4], byFrame[4];
            for (int32_t k = 0; k < 4; ++k)
                byPosition[k] = lyraConvertAt(t, channel[j + k], column[k], skip);
            turn4x4(byPosition, byFrame);
            for (int32_t r = 0; r < 4; ++r) storeRow(out + r * row + j, byFrame[r]);
        }
        for (int32_t j = grouped; j < length; ++j) {
            alignas(32) double lane[4];
            _mm256_store_pd(lane, lyraConvertAt(t, channel[j], lyraColumn(block + j, row), skip));
            for (int32_t r = 0; r < 4; ++r)
                storeUnaligned(out + r * row + j, static_cast<Value>(lane[r]));
        }
    }
}

// The per-channel values of `quads` (a multiple of four) frames whose tags all pass, for the
// positions the scatter plan delivers. A channel at one position a frame gets its four values as
// one store; one at several positions, value by value at its rank.
template <class Scatter>
OSTREL_TARGET_AVX2 void lyraTransposeQuads(const LyraTables& t, const Scatter& s, int32_t length,
                                           const uint32_t* words, int32_t quads,
                                           double* (&cursor)[kLyraChannelCount]) {
    const size_t row = static_cast<size_t>(length);
    for (int32_t j = 0; j < length; ++j) {
        const int32_t c = s.channel[j];
        if (c < 0) continue;
        const size_t stride = static_cast<size_t>(s.perFrame[c]);
        double* destination = cursor[c] + s.rank[j];
        for (int32_t f = 0; f < quads; f += 4) {
            const __m256d v =
                lyraConvert(t, c, lyraColumn(words + static_cast<size_t>(f) * row + j, row));
            if (stride == 1) {
                _mm256_storeu_pd(destination + f, v);
            } else {
                alignas(32) double lane[4];
                _mm256_store_pd(lane, v);
                for (int32_t r = 0; r < 4; ++r)
                    storeUnaligned(destination + (static_cast<size_t>(f) + r) * stride, lane[r]);
            }
        }
    }
    for (int32_t c = 0; c < kLyraChannelCount; ++c)
        if (cursor[c] != nullptr) cursor[c] += static_cast<size_t>(quads) * s.perFrame[c];
}

// Chunks of whole frames: checked, then converted in frame quads; the chunk with a failing word
// and the frames past the last quad of each chunk go through `walk(firstFrame, frames)`, the
// scalar walk, which returns the status.
template <class Quads, class Walk>
OSTREL_TARGET_AVX2 int32_t lyraChunks(const LyraChecks& checks, const uint32_t* words,
                                      int32_t frameCount, Quads quads, Walk walk) {
    const int32_t length = checks.length;
    const int32_t chunkFrames = framesPerChunk(length);
    for (int32_t first = 0; first < frameCount; first += chunkFrames) {
        const int32_t frames = std::min(chunkFrames, frameCount - first);
        const uint32_t* chunk = words + static_cast<size_t>(first) * static_cast<size_t>(length);
        if (!allTagsPass<Avx2Steps>(checks, chunk,
                                    static_cast<size_t>(frames) * static_cast<size_t>(length)))
            return walk(first, frames);
        const int32_t grouped = frames / 4 * 4;
        quads(first, grouped);
        if (grouped < frames) {
            const int32_t status = walk(first + grouped, frames - grouped);
            if (status != OSTREL_SUCCESS) return status;
        }
    }
    return OSTREL_SUCCESS;
}

// The module translation at AVX2, for a Ready plan whose conversions are all accepted.
template <class Value>
OSTREL_AVX2_ENTRY int32_t lyraTranslateAvx2(const LyraPlan& plan,
                                            const LyraCalibrationSet& calibration,
                                            const LinearityTable* linearity,
                                            const LyraConversion& conversion, const uint32_t* words,
                                            Value* values, int32_t frameCount, char* errorText) {
    LyraChecks checks;
    fillTagTable<Word24>(checks, plan, 0, plan.length);
    int8_t channel[LyraPlan::kMaxPositions];
    uint32_t wanted = 0;
    for (int32_t j = 0; j < plan.length; ++j) {
        const bool module = plan.channel[j] < kLyraChannelCount;
        channel[j] = static_cast<int8_t>(module ? plan.channel[j] : -1);
        if (module) wanted |= 1u << plan.channel[j];
    }
    LyraTables tables;
    fillLyraTables(tables, calibration, linearity, wanted);
    const size_t row = static_cast<size_t>(plan.length);
    return lyraChunks(
        checks, words, frameCount,
        [&](int32_t first, int32_t quads) {
            lyraTranslateQuads(tables, channel, plan.length, words + first * row,
                               values + first * row, quads);
        },
        [&](int32_t first, int32_t frames) {
            TranslationSink<Value, LyraConversion> sink{values + first * row, conversion};
            return walkFrames<Word24>(plan, words + first * row, frames, errorText, sink);
        });
}

// The module transposition at AVX2, for a Ready plan whose conversions are all accepted; `sink`
// holds the cursors. Channel arrays that overlap take the walk in position order.
template <class Sink>
OSTREL_AVX2_ENTRY int32_t lyraTransposeAvx2(const LyraPlan& plan,
                                            const LyraCalibrationSet& calibration,
                                            const LinearityTable* linearity, Sink& sink,
                                            const uint32_t* words, int32_t frameCount,
                                            char* errorText) {
    LyraScatter scatter;
    countDeliveries(scatter, plan, sink.cursor);
    if (outputsOverlap<kLyraChannelCount>(sink.cursor, scatter.perFrame, frameCount))
        return walkFrames<Word24>(plan, words, frameCount, errorText, sink);
    int32_t seen[kLyraChannelCount] = {};
    fillScatterWindow(scatter, plan, 0, plan.length, sink.cursor, seen);
    LyraChecks checks;
    fillTagTable<Word24>(checks, plan, 0, plan.length);
    uint32_t wanted = 0;
    for (int32_t c = 0; c < kLyraChannelCount; ++c)
        if (scatter.perFrame[c] != 0) wanted |= 1u << c;
    LyraTables tables;
    fillLyraTables(tables, calibration, linearity, wanted);
    const size_t row = static_cast<size_t>(plan.length);
    return lyraChunks(
        checks, words, frameCount,
        [&](int32_t first, int32_t quads) {
            lyraTransposeQuads(tables, scatter, plan.length, words + first * row, quads,
                               sink.cursor);
        },
        [&](int32_t first, int32_t frames) {
            return walkFrames<Word24>(plan, words + first * row, frames, errorText, sink);
        });
}

#endif  // OSTREL_X86_VECTORS

}  // namespace ostrel
