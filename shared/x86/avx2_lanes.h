// The AVX2 registers of the block kernels, taken where the CPU and the OS support them. Same names
// as the SSE2 Lanes (sse2_lanes.h), twice the width: a register holds eight words or four doubles.
// Compiled for AVX2, as is all of the AVX2 level's code (OSTREL_BEGIN_AVX2_CODE, lanes.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "x86/code_regions.h"
#include "x86/intrinsics.h"

OSTREL_BEGIN_AVX2_CODE
namespace ostrel::avx2 {

struct Lanes {
    static constexpr int32_t kWords = 8;
    static constexpr int32_t kDoubles = 4;
    using Words = __m256i;
    using Row = __m128i;
    using Doubles = __m256d;

    static Words loadWords(const uint32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    // Words not yet in the caches (a streamed block's): the same loads.
    static Words loadUncachedWords(const uint32_t* p) { return loadWords(p); }
    static Row loadRow(const uint32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static Row loadColumn(const uint32_t* p, size_t stride) {
        return _mm_set_epi32(static_cast<int32_t>(p[3 * stride]),
                             static_cast<int32_t>(p[2 * stride]), static_cast<int32_t>(p[stride]),
                             static_cast<int32_t>(p[0]));
    }

    template <class Word>
    static Words codes(Words words) {
        constexpr int kUnused = 32 - Word::kCodeBits;
        return _mm256_srai_epi32(_mm256_slli_epi32(words, kUnused), kUnused);
    }
    template <int Half>
    static Doubles widen(Words codes) {
        return _mm256_cvtepi32_pd(Half == 0 ? _mm256_castsi256_si128(codes)
                                            : _mm256_extracti128_si256(codes, 1));
    }
    // Codes as doubles, with what the gain is picked by (gainBySign): here the doubles themselves.
    using SignedCodes = Doubles;
    static Doubles valueOf(SignedCodes codes) { return codes; }
    // The codes of a register of words (`words`, read from `p`), the first kDoubles in `low`.
    template <class Word>
    static void signedCodes(Words words, const uint32_t*, SignedCodes& low, SignedCodes& high) {
        const Words c = codes<Word>(words);
        low = widen<0>(c);
        high = widen<1>(c);
    }
    // With `Scaled`, the codes left at the top of their words (times 2^(unused bits)).
    template <class Word, bool Scaled = false>
    static SignedCodes signedRowCodes(Row row) {
        if (Scaled) return _mm256_cvtepi32_pd(_mm_slli_epi32(row, 32 - Word::kCodeBits));
        return rowCodes<Word>(row);
    }
    template <class Word>
    static Doubles rowCodes(Row row) {
        constexpr int kUnused = 32 - Word::kCodeBits;
        return _mm256_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(row, kUnused), kUnused));
    }

    static Doubles load(const double* p) { return _mm256_loadu_pd(p); }
    static Doubles broadcast(double x) { return _mm256_set1_pd(x); }
    static Doubles add(Doubles a, Doubles b) { return _mm256_add_pd(a, b); }
    static Doubles sub(Doubles a, Doubles b) { return _mm256_sub_pd(a, b); }
    static Doubles mul(Doubles a, Doubles b) { return _mm256_mul_pd(a, b); }
    static Doubles div(Doubles a, Doubles b) { return _mm256_div_pd(a, b); }
    static Doubles truncated(Doubles x) { return _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(x)); }

    using Counts = __m256i;
    static Doubles below(Doubles a, Doubles b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
    static Doubles notBelow(Doubles a, Doubles b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static Doubles andNot(Doubles a, Doubles b) { return _mm256_andnot_pd(a, b); }
    static Doubles allSet() { return _mm256_castsi256_pd(_mm256_set1_epi32(-1)); }
    static Counts noCounts() { return _mm256_setzero_si256(); }
    static Counts countWhere(Counts counts, Doubles mask) {
        return _mm256_sub_epi32(counts, _mm256_castpd_si256(mask));
    }
    // The numbers of `Results` results in registers of four, each lane's picked by a permute of
    // its own and, past four and eight results, the register its count falls in.
    template <int32_t Results, int32_t Numbers, int32_t Slots>
    static void pick(const double (&number)[Numbers][Slots], Counts counts,
                     Doubles (&picked)[Numbers]) {
        static_assert(Results <= Slots && Slots % kDoubles == 0);
        // Double lane L takes double count[L] mod 4: its dwords 2 × count and 2 × count + 1.
        const __m256i index = _mm256_or_si256(_mm256_slli_epi32(counts, 1),
                                              _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1));
        const __m256d pastFour =
            _mm256_castsi256_pd(_mm256_cmpgt_epi32(counts, _mm256_set1_epi32(3)));
        const __m256d pastEight =
            _mm256_castsi256_pd(_mm256_cmpgt_epi32(counts, _mm256_set1_epi32(7)));
        const auto slot = [&](const double* four) {
            return _mm256_castps_pd(
                _mm256_permutevar8x32_ps(_mm256_castpd_ps(_mm256_load_pd(four)), index));
        };
        for (int32_t i = 0; i < Numbers; ++i) {
            __m256d v = slot(number[i]);
            if constexpr (Results > 4) v = _mm256_blendv_pd(v, slot(number[i] + 4), pastFour);
            if constexpr (Results > 8) v = _mm256_blendv_pd(v, slot(number[i] + 8), pastEight);
            picked[i] = v;
        }
    }

    // The sign bit of the code selects the negative gain: code 0 is +0.0 and takes the positive
    // one. The table keeps the negative gain as it is (no flip: block_tables.h, NegativeGain).
    static constexpr bool kKeepsGainFlip = false;
    static Doubles gainBySign(Doubles code, Doubles positive, Doubles negative) {
        return _mm256_blendv_pd(positive, negative, code);
    }

    // The small blocks' vector form (small_translation-inl.h): a step of kDoubles positions, each
    // lane's calibration gathered from the records.
    static constexpr bool kGathers = true;
    // The entries of kDoubles paired positions from entry `a`'s and `b`'s on, alternately.
    static Row pairedEntries(const int32_t* a, const int32_t* b) {
        return _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
    }
    template <class Word>
    static Row rowTags(Row words) {
        return _mm_and_si128(_mm_srli_epi32(words, Word::kTagShift), _mm_set1_epi32(31));
    }
    // Whether every lane's tag is its entry − 1.
    static bool allMatch(Row tags, Row entries) {
        const __m128i match = _mm_cmpeq_epi32(tags, _mm_sub_epi32(entries, _mm_set1_epi32(1)));
        return _mm_movemask_ps(_mm_castsi128_ps(match)) == 0xF;
    }
    // Four numbers, one a byte of `bytes`.
    static Row groupRow(uint32_t bytes) {
        return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(bytes)));
    }
    // Each lane's number of `groups` (a groupRow) by the lane's low two bits, plus the lane.
    static Row groupIndex(Row lanes, Row groups) {
        const __m128 picked = _mm_permutevar_ps(_mm_castsi128_ps(groups), lanes);
        return _mm_add_epi32(_mm_castps_si128(picked), lanes);
    }
    // 2 × index, plus 1 where the word's code is negative.
    template <class Word>
    static Row gainIndex(Row index, Row words) {
        const __m128i sign = _mm_srli_epi32(_mm_slli_epi32(words, 32 - Word::kCodeBits), 31);
        return _mm_add_epi32(_mm_add_epi32(index, index), sign);
    }
    // The double at byte 8 × index of `base` for each lane (no alignment asked).
    static Doubles gather(const unsigned char* base, Row index) {
        return _mm256_i32gather_pd(reinterpret_cast<const double*>(base), index, 8);
    }
    static Doubles roundedToFloat(Doubles v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }

    static void store(double* p, Doubles v) { _mm256_storeu_pd(p, v); }
    static void store(float* p, Doubles v) { _mm_storeu_ps(p, _mm256_cvtpd_ps(v)); }
    static void storePair(double* p, Doubles low, Doubles high) {
        _mm256_storeu_pd(p, low);
        _mm256_storeu_pd(p + kDoubles, high);
    }
    static void storePair(float* p, Doubles low, Doubles high) {
        _mm_storeu_ps(p, _mm256_cvtpd_ps(low));
        _mm_storeu_ps(p + kDoubles, _mm256_cvtpd_ps(high));
    }
    static constexpr size_t kStreamAlignment = sizeof(Doubles);
    static void stream(double* p, Doubles v) { _mm256_stream_pd(p, v); }
    static void streamPieces(double* p, Doubles v) {
        _mm_stream_pd(p, _mm256_castpd256_pd128(v));
        _mm_stream_pd(p + 2, _mm256_extractf128_pd(v, 1));
    }
    static void streamPair(double* p, Doubles low, Doubles high) {
        _mm256_stream_pd(p, low);
        _mm256_stream_pd(p + kDoubles, high);
    }
    static void streamPair(float* p, Doubles low, Doubles high) {
        _mm256_stream_ps(p, _mm256_set_m128(_mm256_cvtpd_ps(high), _mm256_cvtpd_ps(low)));
    }

    static Words agree(Words words, Words mask, Words bits) {
        return _mm256_cmpeq_epi32(_mm256_and_si256(words, mask), bits);
    }
    static Words bothAgree(Words a, Words b) { return _mm256_and_si256(a, b); }
    static bool allAgree(Words agreement) { return _mm256_movemask_epi8(agreement) == -1; }
    static uint32_t disagreeing(Words agreement) {
        return ~static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(agreement))) & 0xFFu;
    }

    // The 4×4 turn of the rows rowOf(0) .. rowOf(3) into v: lane k of row r becomes lane r of
    // v[k]. All four rows first: taken pair by pair, as AVX-512 takes them in a 32-bit build, the
    // transpositions at AVX2 measured 2% slower in both builds.
    template <class RowOf>
    static void turnRows(const RowOf& rowOf, Doubles (&v)[kDoubles]) {
        for (int32_t r = 0; r < kDoubles; ++r) v[r] = rowOf(r);
        turn(v);
    }
    // The 4×4 turn: lane k of v[r] becomes lane r of v[k].
    static void turn(Doubles (&v)[kDoubles]) {
        const __m256d low01 = _mm256_unpacklo_pd(v[0], v[1]);
        const __m256d high01 = _mm256_unpackhi_pd(v[0], v[1]);
        const __m256d low23 = _mm256_unpacklo_pd(v[2], v[3]);
        const __m256d high23 = _mm256_unpackhi_pd(v[2], v[3]);
        v[0] = _mm256_permute2f128_pd(low01, low23, 0x20);
        v[1] = _mm256_permute2f128_pd(high01, high23, 0x20);
        v[2] = _mm256_permute2f128_pd(low01, low23, 0x31);
        v[3] = _mm256_permute2f128_pd(high01, high23, 0x31);
    }
    static void turn(Row (&r)[kDoubles]) {
        const __m128i low01 = _mm_unpacklo_epi32(r[0], r[1]);
        const __m128i high01 = _mm_unpackhi_epi32(r[0], r[1]);
        const __m128i low23 = _mm_unpacklo_epi32(r[2], r[3]);
        const __m128i high23 = _mm_unpackhi_epi32(r[2], r[3]);
        r[0] = _mm_unpacklo_epi64(low01, low23);
        r[1] = _mm_unpackhi_epi64(low01, low23);
        r[2] = _mm_unpacklo_epi64(high01, high23);
        r[3] = _mm_unpackhi_epi64(high01, high23);
    }

    // Registers of doubles written one after another from `start` (on an 8-byte boundary) on, with
    // non-temporal stores to 32-byte boundaries. A start s doubles past a boundary has every
    // register turned by s lanes (lane L takes lane L − s, wrapping), and each store takes lanes
    // 0 .. s − 1 from the previous register, the rest from the new one. open() writes the first
    // register, put() each further one, finish() the last s doubles; the first register and those
    // go with ordinary stores.
    class Stream {
    public:
        Stream()
            : next_(nullptr),
              turn_(_mm256_setzero_si256()),
              fromNew_(_mm256_setzero_pd()),
              carry_(_mm256_setzero_pd()) {}
        void open(double* start, Doubles first) {
            const auto address = reinterpret_cast<uintptr_t>(start);
            const int32_t s = static_cast<int32_t>(address >> 3 & 3);
            next_ = reinterpret_cast<double*>((address & ~uintptr_t{31}) + sizeof(Doubles));
            turn_ = _mm256_and_si256(_mm256_sub_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                                      _mm256_set1_epi32(2 * s)),
                                     _mm256_set1_epi32(7));
            fromNew_ = _mm256_castsi256_pd(
                _mm256_cmpgt_epi64(_mm256_setr_epi64x(0, 1, 2, 3), _mm256_set1_epi64x(s - 1)));
            _mm256_storeu_pd(start, first);
            carry_ = turned(first);
        }
        void put(Doubles v) {
            const __m256d t = turned(v);
            _mm256_stream_pd(next_, _mm256_blendv_pd(carry_, t, fromNew_));
            next_ += kDoubles;
            carry_ = t;
        }
        void finish() {
            const __m256i fromCarry =
                _mm256_xor_si256(_mm256_castpd_si256(fromNew_), _mm256_set1_epi64x(-1));
            _mm256_maskstore_pd(next_, fromCarry, carry_);
        }

    private:
        Doubles turned(Doubles v) const {
            return _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(v), turn_));
        }
        double* next_;
        __m256i turn_;
        __m256d fromNew_;  // all bits set in lanes s .. 3
        __m256d carry_;
    };

    static void fence() { _mm_sfence(); }
    // A hint to bring the line at `p` into the caches; never faults, changes nothing.
    static void prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }
};

}  // namespace ostrel::avx2
OSTREL_END_AVX2_CODE
