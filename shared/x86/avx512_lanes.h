// The AVX-512 registers of the block kernels (F, BW, DQ and VL), taken where the CPU and the OS
// support them. Same names as the SSE2 and AVX2 Lanes (sse2_lanes.h, avx2_lanes.h), a register of
// words a whole step: sixteen words or eight doubles. The channel checks and the gain by sign go
// through the opmask registers. Compiled for AVX-512, as is all of the level's code
// (OSTREL_BEGIN_AVX512_CODE, lanes.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "x86/code_regions.h"
#include "x86/intrinsics.h"

OSTREL_BEGIN_AVX512_CODE
namespace ostrel::avx512 {

struct Lanes {
    static constexpr int32_t kWords = 16;
    static constexpr int32_t kDoubles = 8;
    // The vector registers of the build: eight in a 32-bit one.
    static constexpr int32_t kVectorRegisters = sizeof(void*) == 4 ? 8 : 32;
    using Words = __m512i;
    using Row = __m256i;
    using Doubles = __m512d;
    // Bit i set: word i passes its check.
    using Agreement = uint32_t;

    static Words loadWords(const uint32_t* p) { return _mm512_loadu_si512(p); }
    // Words not yet in the caches, in two halves: a 64-byte load that straddles two lines still
    // to come from memory took 60% longer a block (measured with bench/, 32 Mi words), though
    // from the first-level cache one load is faster.
    static Words loadUncachedWords(const uint32_t* p) {
        return _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8)), 1);
    }
    static Row loadRow(const uint32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    // The words of kDoubles frames `stride` words apart.
    static Row loadColumn(const uint32_t* p, size_t stride) {
        const __m256i index = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                                 _mm256_set1_epi32(static_cast<int32_t>(stride)));
        return _mm256_i32gather_epi32(reinterpret_cast<const int*>(p), index, 4);
    }

    template <class Word>
    static Words codes(Words words) {
        constexpr int kUnused = 32 - Word::kCodeBits;
        return _mm512_srai_epi32(_mm512_slli_epi32(words, kUnused), kUnused);
    }
    template <int Half>
    static Doubles widen(Words codes) {
        return _mm512_cvtepi32_pd(Half == 0 ? _mm512_castsi512_si256(codes)
                                            : _mm512_extracti64x4_epi64(codes, 1));
    }
    // Codes as doubles, with the mask of the negative ones (from the integers, one operation on a
    // 32-byte register instead of one on the 64-byte doubles).
    struct SignedCodes {
        Doubles value;
        __mmask8 negative;
    };
    static Doubles valueOf(const SignedCodes& codes) { return codes.value; }
    // The codes of the sixteen words at `p`, the first eight in `low`: each half read and
    // sign-extended in a 32-byte register of its own, which takes fewer operations than splitting
    // the 64-byte register `words` already loaded.
    template <class Word>
    static void signedCodes(Words, const uint32_t* p, SignedCodes& low, SignedCodes& high) {
        low = signedRowCodes<Word>(loadRow(p));
        high = signedRowCodes<Word>(loadRow(p + kDoubles));
    }
    // With `Scaled`, the codes left at the top of their words (times 2^(unused bits)).
    template <class Word, bool Scaled = false>
    static SignedCodes signedRowCodes(Row row) {
        constexpr int kUnused = 32 - Word::kCodeBits;
        const __m256i top = _mm256_slli_epi32(row, kUnused);
        const __m256i codes = Scaled ? top : _mm256_srai_epi32(top, kUnused);
        return {_mm512_cvtepi32_pd(codes), _mm256_movepi32_mask(codes)};
    }
    template <class Word>
    static Doubles rowCodes(Row row) {
        constexpr int kUnused = 32 - Word::kCodeBits;
        return _mm512_cvtepi32_pd(_mm256_srai_epi32(_mm256_slli_epi32(row, kUnused), kUnused));
    }

    static Doubles load(const double* p) { return _mm512_loadu_pd(p); }
    static Doubles broadcast(double x) { return _mm512_set1_pd(x); }
    static Doubles add(Doubles a, Doubles b) { return _mm512_add_pd(a, b); }
    static Doubles sub(Doubles a, Doubles b) { return _mm512_sub_pd(a, b); }
    static Doubles mul(Doubles a, Doubles b) { return _mm512_mul_pd(a, b); }
    static Doubles div(Doubles a, Doubles b) { return _mm512_div_pd(a, b); }

    // The module (lyra_steps-inl.h).
    static Doubles truncated(Doubles x) { return _mm512_cvtepi32_pd(_mm512_cvttpd_epi32(x)); }
    // The breakpoint search: lane masks in opmask registers, a count in each 64-bit lane.
    using Mask = __mmask8;
    using Counts = __m512i;
    static Mask below(Doubles a, Doubles b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
    static Mask notBelow(Doubles a, Doubles b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static Mask andNot(Mask a, Mask b) { return static_cast<Mask>(~a & b); }
    static Mask allSet() { return 0xFFu; }
    static Counts noCounts() { return _mm512_setzero_si512(); }
    static Counts countWhere(Counts counts, Mask mask) {
        return _mm512_mask_add_epi64(counts, mask, counts, _mm512_set1_epi64(1));
    }
    // The numbers of `Results` results, each lane's picked by a permute of its own count across
    // the first eight, and past them by a permute across two registers (of which the second is
    // read only as far as the slots go).
    template <int32_t Results, int32_t Numbers, int32_t Slots>
    static void pick(const double (&number)[Numbers][Slots], Counts counts,
                     Doubles (&picked)[Numbers]) {
        static_assert(Results <= Slots && Slots <= 2 * kDoubles);
        for (int32_t i = 0; i < Numbers; ++i) {
            const __m512d first = _mm512_loadu_pd(number[i]);
            if constexpr (Results <= kDoubles) {
                picked[i] = _mm512_permutexvar_pd(counts, first);
            } else {
                constexpr auto kRest = static_cast<__mmask8>((1u << (Slots - kDoubles)) - 1);
                const __m512d rest = _mm512_maskz_loadu_pd(kRest, number[i] + kDoubles);
                picked[i] = _mm512_permutex2var_pd(first, counts, rest);
            }
        }
    }

    // The sign bit of the code selects the negative gain: code 0 is +0.0 and takes the positive
    // one. The table keeps the negative gain as it is (no flip: block_tables.h, NegativeGain).
    static constexpr bool kKeepsGainFlip = false;
    static Doubles gainBySign(const SignedCodes& codes, Doubles positive, Doubles negative) {
        return _mm512_mask_blend_pd(codes.negative, positive, negative);
    }

    // The small blocks' vector form (small_translation-inl.h): a step of kDoubles positions, each
    // lane's calibration gathered from the records.
    static constexpr bool kGathers = true;
    // The entries of kDoubles paired positions from entry `a`'s and `b`'s on, alternately.
    static Row pairedEntries(const int32_t* a, const int32_t* b) {
        const __m128i fromA = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i fromB = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
        return _mm256_set_m128i(_mm_unpackhi_epi32(fromA, fromB), _mm_unpacklo_epi32(fromA, fromB));
    }
    template <class Word>
    static Row rowTags(Row words) {
        return _mm256_and_si256(_mm256_srli_epi32(words, Word::kTagShift), _mm256_set1_epi32(31));
    }
    // Whether every lane's tag is its entry − 1.
    static bool allMatch(Row tags, Row entries) {
        return _mm256_cmpeq_epi32_mask(tags, _mm256_sub_epi32(entries, _mm256_set1_epi32(1))) ==
               0xFFu;
    }
    // Four numbers, one a byte of `bytes`, in each half of a row.
    static Row groupRow(uint32_t bytes) {
        return _mm256_broadcastsi128_si256(
            _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(bytes))));
    }
    // Each lane's number of `groups` (a groupRow) by the lane's low two bits, plus the lane.
    static Row groupIndex(Row lanes, Row groups) {
        const __m256 picked = _mm256_permutevar_ps(_mm256_castsi256_ps(groups), lanes);
        return _mm256_add_epi32(_mm256_castps_si256(picked), lanes);
    }
    // 2 × index, plus 1 where the word's code is negative.
    template <class Word>
    static Row gainIndex(Row index, Row words) {
        const __m256i sign = _mm256_srli_epi32(_mm256_slli_epi32(words, 32 - Word::kCodeBits), 31);
        return _mm256_add_epi32(_mm256_add_epi32(index, index), sign);
    }
    // The double at byte 8 × index of `base` for each lane (no alignment asked).
    static Doubles gather(const unsigned char* base, Row index) {
        return _mm512_i32gather_pd(index, base, 8);
    }
    static Doubles roundedToFloat(Doubles v) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(v)); }

    static void store(double* p, Doubles v) { _mm512_storeu_pd(p, v); }
    static void store(float* p, Doubles v) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(v)); }
    static void storePair(double* p, Doubles low, Doubles high) {
        _mm512_storeu_pd(p, low);
        _mm512_storeu_pd(p + kDoubles, high);
    }
    static void storePair(float* p, Doubles low, Doubles high) {
        _mm512_storeu_ps(p, bothHalves(low, high));
    }
    static constexpr size_t kStreamAlignment = sizeof(Doubles);
    static void stream(double* p, Doubles v) { _mm512_stream_pd(p, v); }
    static void streamPieces(double* p, Doubles v) {
        _mm_stream_pd(p, _mm512_castpd512_pd128(v));
        _mm_stream_pd(p + 2, _mm512_extractf64x2_pd(v, 1));
        _mm_stream_pd(p + 4, _mm512_extractf64x2_pd(v, 2));
        _mm_stream_pd(p + 6, _mm512_extractf64x2_pd(v, 3));
    }
    static void streamPair(double* p, Doubles low, Doubles high) {
        _mm512_stream_pd(p, low);
        _mm512_stream_pd(p + kDoubles, high);
    }
    static void streamPair(float* p, Doubles low, Doubles high) {
        _mm512_stream_ps(p, bothHalves(low, high));
    }

    static Agreement agree(Words words, Words mask, Words bits) {
        return _mm512_cmpeq_epi32_mask(_mm512_and_si512(words, mask), bits);
    }
    static Agreement bothAgree(Agreement a, Agreement b) { return a & b; }
    static bool allAgree(Agreement agreement) { return agreement == 0xFFFFu; }
    static uint32_t disagreeing(Agreement agreement) { return ~agreement & 0xFFFFu; }

    // The 8×8 turn of the rows rowOf(0) .. rowOf(7) into v: lane k of row r becomes lane r of
    // v[k]. Pairs of rows first, then pairs of pairs by 128-bit blocks, then the halves. The
    // 32-bit build (eight vector registers) asks for each row as the turn needs it, so that while
    // the last four rows are computed only the first four's quarter turns are held: computing all
    // eight rows first spilled ten registers a group there (main transposition of 8 Ki words under
    // Wine, 0.161 against 0.152 ns a word); the 64-bit build, with registers for all, computes
    // them first, 1% faster.
    template <class RowOf>
    static void turnRows(const RowOf& rowOf, Doubles (&v)[kDoubles]) {
        constexpr bool kRowsFirst = kVectorRegisters > 8;
        Doubles computed[kDoubles];
        if constexpr (kRowsFirst)
            for (int32_t r = 0; r < kDoubles; ++r) computed[r] = rowOf(r);
        const auto rowAt = [&](int32_t r) { return kRowsFirst ? computed[r] : rowOf(r); };
        Doubles quad[kDoubles];
        for (int32_t r = 0; r < kDoubles; r += 4) {
            const Doubles row0 = rowAt(r), row1 = rowAt(r + 1);
            const Doubles low01 = _mm512_unpacklo_pd(row0, row1);   // lanes 0, 2, 4, 6 of both
            const Doubles high01 = _mm512_unpackhi_pd(row0, row1);  // lanes 1, 3, 5, 7
            const Doubles row2 = rowAt(r + 2), row3 = rowAt(r + 3);
            const Doubles low23 = _mm512_unpacklo_pd(row2, row3);
            const Doubles high23 = _mm512_unpackhi_pd(row2, row3);
            quad[r] = _mm512_shuffle_f64x2(low01, low23, 0x88);
            quad[r + 1] = _mm512_shuffle_f64x2(high01, high23, 0x88);
            quad[r + 2] = _mm512_shuffle_f64x2(low01, low23, 0xDD);
            quad[r + 3] = _mm512_shuffle_f64x2(high01, high23, 0xDD);
        }
        for (int32_t k = 0; k < 4; ++k) {
            v[k] = _mm512_shuffle_f64x2(quad[k], quad[4 + k], 0x88);
            v[4 + k] = _mm512_shuffle_f64x2(quad[k], quad[4 + k], 0xDD);
        }
    }
    static void turn(Doubles (&v)[kDoubles]) {
        turnRows([&](int32_t r) { return v[r]; }, v);
    }

    // The 8×8 turn of words: word k of r[i] becomes word i of r[k].
    static void turn(Row (&r)[kDoubles]) {
        __m256i a[kDoubles], b[kDoubles];
        for (int32_t i = 0; i < kDoubles; i += 2) {
            a[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
            a[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
        }
        for (int32_t i = 0; i < kDoubles; i += 4)
            for (int32_t k = 0; k < 2; ++k) {
                b[i + k] = _mm256_unpacklo_epi64(a[i + k], a[i + 2 + k]);
                b[i + 2 + k] = _mm256_unpackhi_epi64(a[i + k], a[i + 2 + k]);
            }
        // b[0]: words 0 of rows 0..3 | words 4 of rows 0..3; b[2]: words 1, 5; b[1]: 2, 6; b[3]:
        // 3, 7; b[4..7] the same for rows 4..7.
        const int32_t order[4] = {0, 2, 1, 3};
        for (int32_t k = 0; k < 4; ++k) {
            r[k] = _mm256_permute2x128_si256(b[order[k]], b[4 + order[k]], 0x20);
            r[4 + k] = _mm256_permute2x128_si256(b[order[k]], b[4 + order[k]], 0x31);
        }
    }

    // Registers of doubles written one after another from `start` (on an 8-byte boundary) on, with
    // non-temporal stores to 64-byte boundaries: whole cache lines. A start s doubles past a
    // boundary has every register turned by s lanes (lane L takes lane L − s, wrapping), and each
    // store takes lanes 0 .. s − 1 from the previous register, the rest from the new one. open()
    // writes the first register, put() each further one, finish() the last s doubles; the first
    // register and those go with ordinary stores.
    class Stream {
    public:
        Stream()
            : next_(nullptr),
              turn_(_mm512_setzero_si512()),
              fromNew_(0),
              carry_(_mm512_setzero_pd()) {}
        void open(double* start, Doubles first) {
            const auto address = reinterpret_cast<uintptr_t>(start);
            const int32_t s = static_cast<int32_t>(address >> 3 & 7);
            next_ = reinterpret_cast<double*>((address & ~uintptr_t{63}) + sizeof(Doubles));
            turn_ = _mm512_and_si512(
                _mm512_sub_epi64(_mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7), _mm512_set1_epi64(s)),
                _mm512_set1_epi64(7));
            fromNew_ = static_cast<__mmask8>(0xFFu << s);
            _mm512_storeu_pd(start, first);
            carry_ = turned(first);
        }
        void put(Doubles v) {
            const __m512d t = turned(v);
            _mm512_stream_pd(next_, _mm512_mask_blend_pd(fromNew_, carry_, t));
            next_ += kDoubles;
            carry_ = t;
        }
        void finish() { _mm512_mask_storeu_pd(next_, static_cast<__mmask8>(~fromNew_), carry_); }

    private:
        Doubles turned(Doubles v) const { return _mm512_permutexvar_pd(turn_, v); }
        double* next_;
        __m512i turn_;
        __mmask8 fromNew_;  // lanes s .. 7
        __m512d carry_;
    };

    static void fence() { _mm_sfence(); }
    // A hint to bring the line at `p` into the caches; never faults, changes nothing.
    static void prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }

private:
    // Sixteen values rounded to f32 once, in order: `low` the first eight.
    static __m512 bothHalves(Doubles low, Doubles high) {
        return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(low)),
                                  _mm512_cvtpd_ps(high), 1);
    }
};

}  // namespace ostrel::avx512
OSTREL_END_AVX512_CODE
