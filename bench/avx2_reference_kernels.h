// The AVX2 reference of the main and range block rule, for the exports forced to their AVX2 level:
// the AVX-512 reference's kernels (reference_kernels.h) written plainly with AVX2 intrinsics, in
// the same order of operations (the code times the gain picked by its sign, less the offset, no
// fused multiply-add; an f32 rounded once, in the store), so that its results are the same bits. A
// frame goes 8 words a step; a transposition converts groups of 4 frames × 4 positions and turns
// them. Its frame numbers are read from the frame's tables (16 registers hold too few to keep
// them).
#pragma once

#include "reference_kernels.h"

#if OSTREL_X86_VECTORS
OSTREL_BEGIN_AVX2_CODE
namespace bench::avx2_reference {

using reference::FrameNumbers;
using reference::kPositions;

// The codes of 4 words as doubles, scaled by 2^(unused bits) when the gains are scaled.
template <class Word, bool Scaled>
inline __m256d codesOf(__m128i words) {
    constexpr int kUnused = 32 - Word::kCodeBits;
    const __m128i top = _mm_slli_epi32(words, kUnused);
    return _mm256_cvtepi32_pd(Scaled ? top : _mm_srai_epi32(top, kUnused));
}

// The values of 4 codes at the frame's positions from `k` on: the gain by the code's sign (a
// code's double has its sign; 0 is +0), times the code, less the offset.
inline __m256d valuesOf(__m256d codes, const FrameNumbers& n, int32_t k) {
    const __m256d gain =
        _mm256_blendv_pd(_mm256_load_pd(n.positive + k), _mm256_load_pd(n.negative + k), codes);
    return _mm256_sub_pd(_mm256_mul_pd(codes, gain), _mm256_load_pd(n.offset + k));
}

// Whether 8 words at the frame's positions from `k` on pass their checks.
inline bool pass(__m256i words, const FrameNumbers& n, int32_t k) {
    const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(n.mask + k));
    const __m256i bits = _mm256_load_si256(reinterpret_cast<const __m256i*>(n.bits + k));
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(words, mask), bits)) == -1;
}

template <bool Streaming>
inline void put(double* p, __m256d low, __m256d high) {
    if (Streaming) {
        _mm256_stream_pd(p, low);
        _mm256_stream_pd(p + 4, high);
    } else {
        _mm256_storeu_pd(p, low);
        _mm256_storeu_pd(p + 4, high);
    }
}
template <bool Streaming>
inline void put(float* p, __m256d low, __m256d high) {
    const __m256 both = _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low));
    if (Streaming)
        _mm256_stream_ps(p, both);
    else
        _mm256_storeu_ps(p, both);
}

// Blocks of 32 words into `out`, 8 words a step; returns the blocks done, fewer when a word fails
// its check. With `Streaming`, `out` lies on a 64-byte boundary.
template <class Word, bool Scaled, bool Streaming, class Value>
[[gnu::noinline]] size_t translateFrames(const FrameNumbers& n, const uint32_t* words, Value* out,
                                         size_t frames) {
    for (size_t f = 0; f < frames; ++f) {
        for (int32_t k = 0; k < kPositions; k += 8) {
            const __m256i x =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + f * kPositions + k));
            if (!pass(x, n, k)) return f;
            const __m256d low = valuesOf(codesOf<Word, Scaled>(_mm256_castsi256_si128(x)), n, k);
            const __m256d high =
                valuesOf(codesOf<Word, Scaled>(_mm256_extracti128_si256(x, 1)), n, k + 4);
            put<Streaming>(out + f * kPositions + k, low, high);
        }
    }
    return frames;
}

// Whether every word of `frames` frames passes its check.
inline bool framesPass(const FrameNumbers& n, const uint32_t* words, int32_t frames) {
    bool passing = true;
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t k = 0; k < kPositions; k += 8)
            passing &= pass(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(
                                words + static_cast<size_t>(f) * kPositions + k)),
                            n, k);
    return passing;
}

// Rows of 4 values (one frame each) turned into columns (one position each).
inline void turn(__m256d v[4]) {
    const __m256d a = _mm256_unpacklo_pd(v[0], v[1]), b = _mm256_unpackhi_pd(v[0], v[1]);
    const __m256d c = _mm256_unpacklo_pd(v[2], v[3]), d = _mm256_unpackhi_pd(v[2], v[3]);
    v[0] = _mm256_permute2f128_pd(a, c, 0x20);
    v[1] = _mm256_permute2f128_pd(b, d, 0x20);
    v[2] = _mm256_permute2f128_pd(a, c, 0x31);
    v[3] = _mm256_permute2f128_pd(b, d, 0x31);
}

// Chunk by chunk of frames, each eighth of the frame through the chunk's frames 4 at a time: its 4
// positions of 4 frames converted row by row, turned, and each position's 4 values stored at its
// channel's cursor. Returns the frames done: all whole groups of 4, or fewer when a chunk holds a
// word that fails its check (nothing of that chunk is written).
template <class Word, bool Checks, bool Scaled, bool Streaming>
[[gnu::noinline]] int32_t transposeGroups(const FrameNumbers& n, const uint32_t* words,
                                          int32_t frames, double* const* destination) {
    const int32_t grouped = frames - frames % 4;
    for (int32_t first = 0; first < grouped; first += reference::kChunkFrames) {
        const int32_t last = std::min(grouped, first + reference::kChunkFrames);
        if (Checks && !avx2_reference::framesPass(
                          n, words + static_cast<size_t>(first) * kPositions, last - first))
            return first;
        for (int32_t k = 0; k < kPositions; k += 4) {
            for (int32_t f = first; f < last; f += 4) {
                __m256d v[4];
                for (int32_t r = 0; r < 4; ++r) {
                    const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                        words + static_cast<size_t>(f + r) * kPositions + k));
                    v[r] = valuesOf(codesOf<Word, Scaled>(row), n, k);
                }
                turn(v);
                for (int32_t j = 0; j < 4; ++j) {
                    double* d = destination[k + j];
                    if (d == nullptr) continue;
                    if (Streaming)
                        _mm256_stream_pd(d + f, v[j]);
                    else
                        _mm256_storeu_pd(d + f, v[j]);
                }
            }
        }
    }
    return grouped;
}

// The AVX2 kernels, as the drivers of reference_kernels.h take them.
struct Avx2 {
    static constexpr int32_t kGroupFrames = 4;
    template <class Word, bool Scaled, bool Streaming, class Value>
    static size_t translateFrames(const FrameNumbers& n, const uint32_t* words, Value* out,
                                  size_t frames) {
        return avx2_reference::translateFrames<Word, Scaled, Streaming>(n, words, out, frames);
    }
    template <class Word, bool Checks, bool Scaled, bool Streaming>
    static int32_t transposeGroups(const FrameNumbers& n, const uint32_t* words, int32_t frames,
                                   double* const* destination) {
        return avx2_reference::transposeGroups<Word, Checks, Scaled, Streaming>(n, words, frames,
                                                                                destination);
    }
};

}  // namespace bench::avx2_reference
OSTREL_END_AVX2_CODE
#endif
