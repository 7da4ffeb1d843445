// The SSE2 registers of the block kernels: the baseline of every x86 build, the 32-bit DLLs
// included. Same names as the AVX2 Lanes (avx2_lanes.h), half the width: a register holds four
// words or two doubles.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace ostrel::sse2 {

struct Lanes {
    static constexpr int32_t kWords = 4;    // words in a Words register
    static constexpr int32_t kDoubles = 2;  // doubles in a Doubles register, words in a Row
    using Words = __m128i;
    using Row = __m128i;  // kDoubles words in its low lanes
    using Doubles = __m128d;

    static Words loadWords(const uint32_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    // Words not yet in the caches (a streamed block's): the same loads.
    static Words loadUncachedWords(const uint32_t* p) { return loadWords(p); }
    static Row loadRow(const uint32_t* p) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    }
    // The words of kDoubles frames `stride` words apart.
    static Row loadColumn(const uint32_t* p, size_t stride) {
        return _mm_set_epi32(0, 0, static_cast<int32_t>(p[stride]), static_cast<int32_t>(p[0]));
    }

    // The codes of the words, sign-extended from the top of the code field.
    template <class Word>
    static Words codes(Words words) {
        constexpr int kUnused = 32 - Word::kCodeBits;
        return _mm_srai_epi32(_mm_slli_epi32(words, kUnused), kUnused);
    }
    // Half 0: the codes of words 0 and 1 as doubles; half 1: those of words 2 and 3.
    template <int Half>
    static Doubles widen(Words codes) {
        return _mm_cvtepi32_pd(Half == 0 ? codes : _mm_unpackhi_epi64(codes, codes));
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
    // No scaled form: the gain flip of scaled gains is not the table's.
    template <class Word, bool Scaled = false>
    static SignedCodes signedRowCodes(Row row) {
        static_assert(!Scaled);
        return rowCodes<Word>(row);
    }
    template <class Word>
    static Doubles rowCodes(Row row) {
        return widen<0>(codes<Word>(row));
    }

    static Doubles load(const double* p) { return _mm_loadu_pd(p); }
    static Doubles broadcast(double x) { return _mm_set1_pd(x); }
    static Doubles add(Doubles a, Doubles b) { return _mm_add_pd(a, b); }
    static Doubles sub(Doubles a, Doubles b) { return _mm_sub_pd(a, b); }
    static Doubles mul(Doubles a, Doubles b) { return _mm_mul_pd(a, b); }
    static Doubles div(Doubles a, Doubles b) { return _mm_div_pd(a, b); }
    // Each lane truncated toward zero to an i32 and back: the lane's level. Only for quotients
    // that fit the i32 range.
    static Doubles truncated(Doubles x) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(x)); }

    // The module's breakpoint search (lyra_kernels.h): lane masks (levels are never NaN), and a
    // count in each lane, held in both halves of the lane.
    using Counts = __m128i;
    static Doubles below(Doubles a, Doubles b) { return _mm_cmplt_pd(a, b); }
    static Doubles notBelow(Doubles a, Doubles b) { return _mm_cmpge_pd(a, b); }
    static Doubles andNot(Doubles a, Doubles b) { return _mm_andnot_pd(a, b); }
    static Doubles allSet() { return _mm_castsi128_pd(_mm_set1_epi32(-1)); }
    static Counts noCounts() { return _mm_setzero_si128(); }
    // One more in each lane whose mask is set.
    static Counts countWhere(Counts counts, Doubles mask) {
        return _mm_sub_epi32(counts, _mm_castpd_si128(mask));
    }
    // In each lane, number[i][count]: the numbers of each lane's result, `Results` of them a row.
    template <int32_t Results, int32_t Numbers, int32_t Slots>
    static void pick(const double (&number)[Numbers][Slots], Counts counts,
                     Doubles (&picked)[Numbers]) {
        const int32_t first = _mm_cvtsi128_si32(counts);
        const int32_t second = _mm_cvtsi128_si32(_mm_unpackhi_epi64(counts, counts));
        for (int32_t i = 0; i < Numbers; ++i)
            picked[i] = _mm_loadh_pd(_mm_load_sd(&number[i][first]), &number[i][second]);
    }

    // No gathers: small blocks take the walk from the records (small_blocks.h).
    static constexpr bool kGathers = false;

    // The negative gain where the code is below zero, the positive one elsewhere (code 0 is +0.0),
    // with SSE2's bit operations: the table keeps the flip from the positive gain to the negative
    // one (block_tables.h, NegativeGain::AsFlip), applied where the code is below zero.
    static constexpr bool kKeepsGainFlip = true;
    static Doubles gainBySign(Doubles code, Doubles positive, Doubles flip) {
        return _mm_xor_pd(positive, _mm_and_pd(_mm_cmplt_pd(code, _mm_setzero_pd()), flip));
    }

    static void store(double* p, Doubles v) { _mm_storeu_pd(p, v); }
    static void store(float* p, Doubles v) {
        _mm_storel_pi(reinterpret_cast<__m64*>(p), _mm_cvtpd_ps(v));
    }
    // The values of one register of words: 2 × kDoubles elements, f32 rounded once on the way.
    static void storePair(double* p, Doubles low, Doubles high) {
        _mm_storeu_pd(p, low);
        _mm_storeu_pd(p + kDoubles, high);
    }
    static void storePair(float* p, Doubles low, Doubles high) {
        _mm_storeu_ps(p, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
    }
    // The same with non-temporal stores, to `p` on a boundary of kStreamAlignment bytes.
    static constexpr size_t kStreamAlignment = sizeof(Doubles);
    static void stream(double* p, Doubles v) { _mm_stream_pd(p, v); }
    // Non-temporal stores of a register in 16-byte pieces, to `p` on a 16-byte boundary: the
    // module's streamed translation, whose stores need no wider boundary.
    static void streamPieces(double* p, Doubles v) { _mm_stream_pd(p, v); }
    static void streamPair(double* p, Doubles low, Doubles high) {
        _mm_stream_pd(p, low);
        _mm_stream_pd(p + kDoubles, high);
    }
    static void streamPair(float* p, Doubles low, Doubles high) {
        _mm_stream_ps(p, _mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
    }

    // The channel check of a register of words: all bits set in the lanes where
    // (word & mask) == bits.
    static Words agree(Words words, Words mask, Words bits) {
        return _mm_cmpeq_epi32(_mm_and_si128(words, mask), bits);
    }
    static Words bothAgree(Words a, Words b) { return _mm_and_si128(a, b); }
    static bool allAgree(Words agreement) { return _mm_movemask_epi8(agreement) == 0xFFFF; }
    // Bit i set: word i disagrees.
    static uint32_t disagreeing(Words agreement) {
        return ~static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(agreement))) & 0xFu;
    }

    // Lane k of row r becomes lane r of v[k]: rows of positions into columns of frames.
    template <class RowOf>
    static void turnRows(const RowOf& rowOf, Doubles (&v)[kDoubles]) {
        const __m128d row0 = rowOf(0), row1 = rowOf(1);
        v[0] = _mm_unpacklo_pd(row0, row1);
        v[1] = _mm_unpackhi_pd(row0, row1);
    }
    static void turn(Doubles (&v)[kDoubles]) {
        turnRows([&](int32_t r) { return v[r]; }, v);
    }
    static void turn(Row (&r)[kDoubles]) {
        const __m128i both = _mm_unpacklo_epi32(r[0], r[1]);
        r[0] = both;
        r[1] = _mm_unpackhi_epi64(both, both);
    }

    // Registers of doubles written one after another from `start` (on an 8-byte boundary) on, with
    // non-temporal stores to 16-byte boundaries: a start a double past a boundary has each store
    // take the previous register's last double and the new one's first. open() writes the first
    // register, put() each further one, finish() what is left of the last; the first register and
    // that rest go with ordinary stores.
    class Stream {
    public:
        Stream() : next_(nullptr), shifted_(false), carry_(_mm_setzero_pd()) {}
        void open(double* start, Doubles first) {
            next_ = alignedAfter(start);
            shifted_ = (reinterpret_cast<uintptr_t>(start) & 8) != 0;
            carry_ = first;
            _mm_storeu_pd(start, first);
        }
        void put(Doubles v) {
            _mm_stream_pd(next_, shifted_ ? _mm_shuffle_pd(carry_, v, 1) : v);
            next_ += kDoubles;
            carry_ = v;
        }
        void finish() {
            if (shifted_) _mm_storeh_pd(next_, carry_);
        }

    private:
        static double* alignedAfter(double* p) {
            return reinterpret_cast<double*>((reinterpret_cast<uintptr_t>(p) & ~uintptr_t{15}) +
                                             sizeof(Doubles));
        }
        double* next_;
        bool shifted_;
        Doubles carry_;
    };

    // Puts the stores of a call's streams in order with everything after them.
    static void fence() { _mm_sfence(); }
    // A hint to bring the line at `p` into the caches; never faults, changes nothing.
    static void prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }
};

}  // namespace ostrel::sse2
