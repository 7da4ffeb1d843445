// The block cases both benchmark drivers time (bench_run.h), each export with its references:
//   - the export's operation at every level this machine runs (the scalar walk, SSE2, AVX2,
//     AVX-512), through the libraries' internal entry point, so that hosts without the fastest
//     level have figures too (the export itself runs the fastest level, and small blocks the walk
//     from the records);
//   - the literal loop: one word at a time, every step as the operation describes it (list entry,
//     selection word, tag, gain by sign, product, difference; for the Lyra family the single-code
//     conversion with its breakpoint search, called for every word), nothing hoisted but what the
//     operation itself hoists;
//   - the floors, written with intrinsics: each word read and one f64 (or f32) per word written,
//     with ordinary stores and with non-temporal ones, so that their time is what the memory
//     traffic alone costs; for the Lyra family also the division floor, the three IEEE divisions a
//     word its rule needs (code by codeScale, the interpolation, the value by the divisor),
//     vectorised, with the same loads and stores and nothing else.
// A case is an export and a block: one frame (32 words, timed a call, each call the next of a run
// of different frames, as a host converts each new frame), a cache-resident one (about 8 Ki words)
// or a memory-sized one (about 32 Mi words), with or without a selection.
#pragma once

#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "avx2_reference_kernels.h"
#include "caller_records.h"
#include "ostrel_math.h"
#include "ostrel_math_at_level.h"
#include "ostrelm_math.h"
#include "ostrelm_math_at_level.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace bench {

// The exports as a driver binds them: linked natively, by name from the DLLs under Wine.
#define OSTREL_BENCH_EXPORTS(X)                          \
    X(ostrel_math, ostrelMath_translateResults)          \
    X(ostrel_math, ostrelMath_translateResultsFloat)     \
    X(ostrel_math, ostrelMath_transposeResults)          \
    X(ostrel_math, ostrelMath_LYRAtranslateResults)      \
    X(ostrel_math, ostrelMath_LYRAtranslateResultsFloat) \
    X(ostrel_math, ostrelMath_LYRAtransposeResults)      \
    X(ostrelm_math, ostrelmMath_translateResults)        \
    X(ostrelm_math, ostrelmMath_translateResultsFloat)   \
    X(ostrelm_math, ostrelmMath_transposeResults)

struct Exports {
#define OSTREL_BENCH_MEMBER(library, name) decltype(&::name) name;
    OSTREL_BENCH_EXPORTS(OSTREL_BENCH_MEMBER)
#undef OSTREL_BENCH_MEMBER
};

// Which word layout a block holds.
enum class Family { Main, Lyra, Range };

inline constexpr int32_t kMainListLength = 16;   // 32 positions a frame: every channel once
inline constexpr int32_t kLyraListLength = 16;   // every Lyra channel once
inline constexpr int32_t kRangeListLength = 16;  // 32 positions a frame: every channel once
inline constexpr int32_t kFrameWords = 32;       // the frame length both paired lists give

// The allocation of a block's words and values: on a cache line's boundary in every build, so that
// the native and the 32-bit timings see their arrays at the same offsets (the allocators differ:
// glibc's gave the values a line's boundary here, the 32-bit Windows heap 16 bytes past one, which
// splits every 64-byte store in two lines). A block of 2 MiB or more lies on a 2 MiB boundary and,
// natively, is asked for huge pages, as NumPy asks for its large arrays: on the system's 4 KiB
// pages a transposition's 32 output streams each cross a page every 512 values, and its time went
// on the address translations (the main family 1.18-1.22 times the NT floor at 32 Mi words on
// 4 KiB pages, 1.03-1.04 on 2 MiB ones, whose single stream the floor hardly notices).
template <class T>
struct BlockMemory {
    using value_type = T;
    static constexpr size_t kHugePage = size_t{2} << 20;
    BlockMemory() = default;
    template <class U>
    BlockMemory(const BlockMemory<U>&) {}
    static std::align_val_t alignmentOf(size_t n) {
        return std::align_val_t{n * sizeof(T) >= kHugePage ? kHugePage : 64};
    }
    T* allocate(size_t n) {
        void* block = ::operator new(n * sizeof(T), alignmentOf(n));
#if defined(__linux__)
        if (n * sizeof(T) >= kHugePage) (void)madvise(block, n * sizeof(T), MADV_HUGEPAGE);
#endif
        return static_cast<T*>(block);
    }
    void deallocate(T* p, size_t n) {
        ::operator delete(p, alignmentOf(n));
    }
    template <class U>
    bool operator==(const BlockMemory<U>&) const {
        return true;
    }
};

// Records and buffers of one block size. The words carry the tags the list expects; the selection
// marks every other position. One output area serves every case: interleaved, or cut into the
// channel arrays of a transposition. The words are laid out for one family at a time (prepare).
struct Block {
    size_t words;
    // Blocks of words that take turns, one a call (the words of a block the caller converts again
    // and again would let the branch predictors learn their codes' signs, as no signal does).
    size_t wordSets;
    size_t nextSet = 0;
    int32_t pairedFrames, lyraFrames;
    Family family = Family::Main;

    caller_records::MainBlockRecords main;
    caller_records::LyraBlockRecords lyra;
    caller_records::RangeBlockRecords range;
    // The same calibrations with selectedOnly set.
    CalibrationSet selectedCalibration{};
    LyraCalibrationSet selectedLyra{};
    RangeOffsetTable selectedOffsets{};

    std::vector<uint32_t, BlockMemory<uint32_t>> raw;
    std::vector<double, BlockMemory<double>> out;
    double* channel[32];
    char errorText[64];

    explicit Block(size_t approximateWords, size_t sets = 1)
        : words(approximateWords / kFrameWords * kFrameWords),
          wordSets(sets),
          pairedFrames(static_cast<int32_t>(words / kFrameWords)),
          lyraFrames(static_cast<int32_t>(words / kLyraListLength)) {
        for (int32_t c = 0; c < 32; ++c) {
            main.setChannel(c, {1e-6 * (c + 1), 1.1e-6 * (c + 1), 0.001 * c});
            lyra.calibration.offset[c] = 0.002 * c;
            for (int32_t r = 0; r < 3; ++r)
                range.setChannel(r, c, {1e-5 * (c + 1 + r), 1.2e-5 * (c + 1 + r), 0.001 * c + r});
        }
        for (int32_t c = 0; c < 16; ++c) {
            lyra.setChannel(c, {2e-6 * (c + 1), 0.0, 0.002 * c});
            // An ascending row of six breakpoints over the levels the codes reach.
            int32_t breakpoints[6];
            double coefficients[6];
            for (int32_t k = 0; k < 6; ++k) {
                breakpoints[k] = -6000 + 2400 * k + c;
                coefficients[k] = 1.0 + 0.01 * k + 0.001 * c;
            }
            caller_records::setLinearityRow(lyra.linearity, c, breakpoints, coefficients, 6);
        }
        lyra.calibration.codeScale = 1000.0;
        selectedCalibration = main.calibration;
        selectedCalibration.selectedOnly = 1;
        selectedLyra = lyra.calibration;
        selectedLyra.selectedOnly = 1;
        selectedOffsets = range.offsets;
        selectedOffsets.selectedOnly = 1;
        main.list.listLength = kMainListLength;
        range.list.listLength = kRangeListLength;
        for (int32_t j = 0; j < kFrameWords; ++j) {
            // Channels 1..16 in listA, 17..32 in listB; listA's positions selected.
            const int32_t channel = j % 2 != 0 ? 17 + j / 2 : 1 + j / 2;
            caller_records::pairedPosition(main.list, j) = channel;
            caller_records::pairedPosition(range.list, j) = channel;
            caller_records::pairedPosition(main.selection, j) = j % 2 == 0 ? 1 : 0;
            caller_records::pairedPosition(range.selection, j) = j % 2 == 0 ? 1 : 0;
        }
        for (int32_t g = 0; g < 4; ++g) range.list.groupRange[g] = g % 3;
        lyra.list.listLength = kLyraListLength;
        for (int32_t i = 0; i < kLyraListLength; ++i) {
            lyra.list.listA[i] = i + 1;
            lyra.selection.listA[i] = i % 2;
        }
        raw.resize(words * wordSets);
        prepare(Family::Main, true);
        out.assign(words, 0.0);  // touched once, so that no case pays for the first page faults
    }

    // Lays the words out for `f`: each word carries the tag its position expects and a code from a
    // fixed sequence spread over the whole code range.
    void prepare(Family f, bool force = false) {
        using caller_records::wordOf;
        if (f == family && !force) return;
        family = f;
        uint32_t state = 12345;
        for (size_t slot = 0; slot < raw.size(); ++slot) {
            state = state * 1103515245u + 12345u;
            const int32_t position = static_cast<int32_t>(slot % kFrameWords);
            const auto tag =
                static_cast<uint32_t>(caller_records::pairedPosition(main.list, position) - 1);
            switch (f) {
                case Family::Main:
                    raw[slot] =
                        wordOf<caller_records::Word24Form>(tag, static_cast<int32_t>(state >> 8));
                    break;
                case Family::Lyra:
                    raw[slot] = wordOf<caller_records::Word24Form>(
                        static_cast<uint32_t>(slot % kLyraListLength),
                        static_cast<int32_t>(state >> 8));
                    break;
                case Family::Range:
                    raw[slot] =
                        wordOf<caller_records::Word18Form>(tag, static_cast<int32_t>(state >> 14));
                    break;
            }
        }
    }
    // The words of the next call, and the turn started again (so that two runs convert the same).
    const uint32_t* callWords() {
        const uint32_t* first = raw.data() + nextSet * words;
        nextSet = nextSet + 1 == wordSets ? 0 : nextSet + 1;
        return first;
    }
    void rewind() { nextSet = 0; }
    float* outFloat() { return reinterpret_cast<float*>(out.data()); }
    void cutChannels(int32_t count) {
        const size_t each = words / static_cast<size_t>(count);
        for (int32_t c = 0; c < count; ++c) channel[c] = out.data() + static_cast<size_t>(c) * each;
    }
};

// ---- literal loops ----
// Called as the exports are (stdcall on 32-bit Windows), so that the call costs the same.

void literalMismatch(char* errorText, int32_t expected, int32_t received);

inline int32_t code24(uint32_t word) {
    return static_cast<int32_t>(word << 8) >> 8;
}
inline int32_t code18(uint32_t word) {
    return (word & 0x20000u) ? static_cast<int32_t>(word | 0xFFFC0000u)
                             : static_cast<int32_t>(word & 0x3FFFFu);
}

// The paired frame walk of the main and range families, literally: per word the entry, the
// selection word and (when `Checks`) the tag, then `store`. `TagShift`: where the word's five tag
// bits start.
template <int TagShift, bool Checks, class List, class Store>
inline int32_t literalPairedWalk(const List* scanList, const List* selection, bool selectedOnly,
                                 const uint32_t* rawWords, int32_t frameCount, char* errorText,
                                 Store& store) {
    const int32_t length = 2 * scanList->listLength;
    if (length <= 0 || frameCount <= 0) return 0;
    size_t slot = 0;
    for (int32_t f = 0; f < frameCount; ++f) {
        for (int32_t j = 0; j < length; ++j, ++slot) {
            const uint32_t w = rawWords[slot];
            const int32_t entry = j % 2 ? scanList->listB[j / 2] : scanList->listA[j / 2];
            if (selectedOnly) {
                const int32_t marked = j % 2 ? selection->listB[j / 2] : selection->listA[j / 2];
                if (marked == 0) {
                    store.skip(slot);
                    continue;
                }
            }
            const int32_t tag = static_cast<int32_t>((w >> TagShift) & 31);
            if (Checks && tag != entry - 1) {
                literalMismatch(errorText, entry, tag + 1);
                return ChannelMismatchError;
            }
            store.value(slot, entry - 1, w);
        }
    }
    return 0;
}

template <class Value>
struct InterleavedStore {
    Value* values;
    void skip(size_t slot) { values[slot] = static_cast<Value>(1e32); }
    void put(size_t slot, double v) { values[slot] = static_cast<Value>(v); }
};

struct ChannelStore {
    double* cursor[32];
    explicit ChannelStore(double* const* channelValues) {
        for (int32_t c = 0; c < 32; ++c) cursor[c] = channelValues[c];
    }
    void skip(size_t) {}
    void put(int32_t c, double v) {
        if (cursor[c] != nullptr) *cursor[c]++ = v;
    }
};

template <class Value, bool Narrow>
__attribute__((noinline)) int32_t OSTREL_CALL literalTranslate(
    const CalibrationSet* calibration, const ScanList* scanList, const ScanList* selection,
    const uint32_t* rawWords, Value* values, int32_t frameCount, char* errorText) {
    // The single-precision table of the Float variant, built on every call; the f64 variant reads
    // the calibration record at every word.
    struct Store : InterleavedStore<Value> {
        const CalibrationSet* calibration;
        float offset[32], positive[32], negative[32];
        void value(size_t slot, int32_t c, uint32_t w) {
            const int32_t code = code24(w);
            if (Narrow) {
                const double gain = (w & 0x800000u) ? negative[c] : positive[c];
                this->put(slot, code * gain - static_cast<double>(offset[c]));
            } else {
                const GainPair pair = calibration->gains[c];
                const double gain = (w & 0x800000u) ? pair.negativeGain : pair.positiveGain;
                this->put(slot, code * gain - calibration->offset[c]);
            }
        }
    } store{{values}, calibration, {}, {}, {}};
    if (Narrow) {
        for (int32_t c = 0; c < 32; ++c) {
            store.offset[c] = static_cast<float>(calibration->offset[c]);
            store.positive[c] = static_cast<float>(calibration->gains[c].positiveGain);
            store.negative[c] = static_cast<float>(calibration->gains[c].negativeGain);
        }
    }
    return literalPairedWalk<27, true>(scanList, selection, calibration->selectedOnly != 0,
                                       rawWords, frameCount, errorText, store);
}

__attribute__((noinline)) inline int32_t OSTREL_CALL literalTranspose(
    const CalibrationSet* calibration, const ScanList* scanList, const ScanList* selection,
    const uint32_t* rawWords, double* const* channelValues, int32_t frameCount, char* errorText) {
    struct Store : ChannelStore {
        const CalibrationSet* calibration;
        void value(size_t, int32_t c, uint32_t w) {
            const GainPair pair = calibration->gains[c];
            const double gain = (w & 0x800000u) ? pair.negativeGain : pair.positiveGain;
            put(c, code24(w) * gain - calibration->offset[c]);
        }
    } store{ChannelStore(channelValues), calibration};
    return literalPairedWalk<27, false>(scanList, selection, calibration->selectedOnly != 0,
                                        rawWords, frameCount, errorText, store);
}

// The single-code Lyra conversion, called for every converted word as the Lyra operations
// call theirs.
__attribute__((noinline)) inline int32_t OSTREL_CALL
literalLyraValue(const LyraCalibrationSet* calibration, const LinearityTable* table,
                 uint32_t codeWord, int32_t c, double* value) {
    const int32_t code = code24(codeWord);
    const double v = code * calibration->gains[c] - calibration->offset[c];
    if (calibration->linearityOff != 0) {
        *value = v;
        return 0;
    }
    const int32_t level = static_cast<int32_t>(code / calibration->codeScale);
    int32_t i = 0;
    bool found = false;
    while (i < 10) {
        const int32_t b = table->breakpoint[c][i];
        if (b == 0) break;
        if (level < b) {
            found = true;
            break;
        }
        ++i;
    }
    double d;
    if (i == 0) {
        d = table->coefficient[c][0];
    } else if (found) {
        const double p = level - table->breakpoint[c][i - 1];
        const double q = table->breakpoint[c][i] - table->breakpoint[c][i - 1];
        d = (p * (table->coefficient[c][i] - table->coefficient[c][i - 1])) / q +
            table->coefficient[c][i - 1];
    } else {
        d = table->coefficient[c][i - 1];
    }
    *value = v / d;
    return 0;
}

// Both Lyra operations, literally: per word the entry, the selection word, the tag, then the
// single-code conversion; `Sink` decides where the value goes.
template <class Store>
inline int32_t literalLyraWalk(const LinearityTable* table, const LyraCalibrationSet* calibration,
                               const ScanList* scanList, const ScanList* selection,
                               const uint32_t* rawWords, int32_t frameCount, char* errorText,
                               Store store) {
    const int32_t length = scanList->listLength;
    if (length <= 0 || frameCount <= 0) return 0;
    size_t slot = 0;
    for (int32_t f = 0; f < frameCount; ++f) {
        for (int32_t i = 0; i < length; ++i, ++slot) {
            const uint32_t w = rawWords[slot];
            const int32_t entry = scanList->listA[i];
            if (calibration->selectedOnly != 0 && selection->listA[i] == 0) {
                store.skip(slot);
                continue;
            }
            const int32_t tag = static_cast<int32_t>(w >> 27);
            if (tag != entry - 1) {
                literalMismatch(errorText, entry, tag + 1);
                return ChannelMismatchError;
            }
            store.value(slot, entry - 1, calibration, table, w);
        }
    }
    return 0;
}

template <class Value>
__attribute__((noinline)) int32_t OSTREL_CALL
literalLyraTranslate(const LinearityTable* table, const LyraCalibrationSet* calibration,
                     const ScanList* scanList, const ScanList* selection, const uint32_t* rawWords,
                     Value* values, int32_t frameCount, char* errorText) {
    struct Store {
        Value* values;
        void skip(size_t slot) { values[slot] = static_cast<Value>(1e32); }
        void value(size_t slot, int32_t c, const LyraCalibrationSet* calibration,
                   const LinearityTable* table, uint32_t w) {
            double v;
            (void)literalLyraValue(calibration, table, w, c, &v);
            values[slot] = static_cast<Value>(v);
        }
    };
    return literalLyraWalk(table, calibration, scanList, selection, rawWords, frameCount, errorText,
                           Store{values});
}

__attribute__((noinline)) inline int32_t OSTREL_CALL
literalLyraTranspose(const LinearityTable* table, const LyraCalibrationSet* calibration,
                     const ScanList* scanList, const ScanList* selection, const uint32_t* rawWords,
                     double* const* channelValues, int32_t frameCount, char* errorText) {
    struct Store {
        double* cursor[16];
        void skip(size_t) {}
        void value(size_t, int32_t c, const LyraCalibrationSet* calibration,
                   const LinearityTable* table, uint32_t w) {
            if (cursor[c] == nullptr) return;
            (void)literalLyraValue(calibration, table, w, c, cursor[c]++);
        }
    } store;
    for (int32_t c = 0; c < 16; ++c) store.cursor[c] = channelValues[c];
    return literalLyraWalk(table, calibration, scanList, selection, rawWords, frameCount, errorText,
                           store);
}

// The range family, literally: the effective table built once, then per word the entry, the
// selection word, the tag, the gain by bit 17.
template <class Number>
struct LiteralRangeTable {
    Number offset[32], positive[32], negative[32];
    explicit LiteralRangeTable(const RangeOffsetTable* offsets, const RangeGainTable* gains,
                               const RangeScanList* scanList) {
        for (int32_t c = 0; c < 32; ++c) {
            const int32_t r = scanList->groupRange[c % 4];
            offset[c] = static_cast<Number>(offsets->offset[r][c]);
            positive[c] = static_cast<Number>(gains->pair[r][c].positiveGain);
            negative[c] = static_cast<Number>(gains->pair[r][c].negativeGain);
        }
    }
    double value(uint32_t w, int32_t c) const {
        const double gain = (w & 0x20000u) ? negative[c] : positive[c];
        return code18(w) * gain - static_cast<double>(offset[c]);
    }
};

template <class Value>
__attribute__((noinline)) int32_t OSTREL_CALL literalRangeTranslate(
    const RangeOffsetTable* offsets, const RangeGainTable* gains, const RangeScanList* scanList,
    const RangeScanList* selection, const uint32_t* rawWords, Value* values, int32_t frameCount,
    char* errorText) {
    struct Store : InterleavedStore<Value> {
        LiteralRangeTable<Value> table;
        void value(size_t slot, int32_t c, uint32_t w) { this->put(slot, table.value(w, c)); }
    } store{{values}, LiteralRangeTable<Value>(offsets, gains, scanList)};
    return literalPairedWalk<18, true>(scanList, selection, offsets->selectedOnly != 0, rawWords,
                                       frameCount, errorText, store);
}

__attribute__((noinline)) inline int32_t OSTREL_CALL literalRangeTranspose(
    const RangeOffsetTable* offsets, const RangeGainTable* gains, const RangeScanList* scanList,
    const RangeScanList* selection, const uint32_t* rawWords, double* const* channelValues,
    int32_t frameCount, char* errorText) {
    struct Store : ChannelStore {
        LiteralRangeTable<double> table;
        void value(size_t, int32_t c, uint32_t w) { put(c, table.value(w, c)); }
    } store{ChannelStore(channelValues), LiteralRangeTable<double>(offsets, gains, scanList)};
    return literalPairedWalk<18, true>(scanList, selection, offsets->selectedOnly != 0, rawWords,
                                       frameCount, errorText, store);
}

// ---- floors ----

#if defined(__i386__) || defined(__x86_64__)
// Words converted to f64 or f32 eight at a time (AVX2) or four at a time (SSE2), the last ones one
// at a time. `Streaming` first takes the elements up to a 32-byte boundary (16 for SSE2) one at a
// time, so that it can use the aligned non-temporal stores, which are fenced at the end; the
// ordinary stores need no boundary and start with the intrinsic loop.
template <bool Streaming>
__attribute__((target("avx2"), noinline)) void floorAvx2(const uint32_t* words, double* out,
                                                         size_t count) {
    size_t i = 0;
    for (; Streaming && i < count && reinterpret_cast<uintptr_t>(out + i) % 32 != 0; ++i)
        out[i] = static_cast<int32_t>(words[i]);
    for (; i + 8 <= count; i += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i));
        const __m256d low = _mm256_cvtepi32_pd(_mm256_castsi256_si128(w));
        const __m256d high = _mm256_cvtepi32_pd(_mm256_extracti128_si256(w, 1));
        if (Streaming) {
            _mm256_stream_pd(out + i, low);
            _mm256_stream_pd(out + i + 4, high);
        } else {
            _mm256_storeu_pd(out + i, low);
            _mm256_storeu_pd(out + i + 4, high);
        }
    }
    for (; i < count; ++i) out[i] = static_cast<int32_t>(words[i]);
    if (Streaming) _mm_sfence();
}
template <bool Streaming>
__attribute__((target("avx2"), noinline)) void floorAvx2(const uint32_t* words, float* out,
                                                         size_t count) {
    size_t i = 0;
    for (; Streaming && i < count && reinterpret_cast<uintptr_t>(out + i) % 32 != 0; ++i)
        out[i] = static_cast<float>(static_cast<int32_t>(words[i]));
    for (; i + 8 <= count; i += 8) {
        const __m256 v =
            _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i)));
        if (Streaming)
            _mm256_stream_ps(out + i, v);
        else
            _mm256_storeu_ps(out + i, v);
    }
    for (; i < count; ++i) out[i] = static_cast<float>(static_cast<int32_t>(words[i]));
    if (Streaming) _mm_sfence();
}
template <bool Streaming>
__attribute__((noinline)) void floorSse2(const uint32_t* words, double* out, size_t count) {
    size_t i = 0;
    for (; Streaming && i < count && reinterpret_cast<uintptr_t>(out + i) % 16 != 0; ++i)
        out[i] = static_cast<int32_t>(words[i]);
    for (; i + 4 <= count; i += 4) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
        const __m128d low = _mm_cvtepi32_pd(w);
        const __m128d high = _mm_cvtepi32_pd(_mm_shuffle_epi32(w, _MM_SHUFFLE(3, 2, 3, 2)));
        if (Streaming) {
            _mm_stream_pd(out + i, low);
            _mm_stream_pd(out + i + 2, high);
        } else {
            _mm_storeu_pd(out + i, low);
            _mm_storeu_pd(out + i + 2, high);
        }
    }
    for (; i < count; ++i) out[i] = static_cast<int32_t>(words[i]);
    if (Streaming) _mm_sfence();
}
template <bool Streaming>
__attribute__((noinline)) void floorSse2(const uint32_t* words, float* out, size_t count) {
    size_t i = 0;
    for (; Streaming && i < count && reinterpret_cast<uintptr_t>(out + i) % 16 != 0; ++i)
        out[i] = static_cast<float>(static_cast<int32_t>(words[i]));
    for (; i + 4 <= count; i += 4) {
        const __m128 v =
            _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i)));
        if (Streaming)
            _mm_stream_ps(out + i, v);
        else
            _mm_storeu_ps(out + i, v);
    }
    for (; i < count; ++i) out[i] = static_cast<float>(static_cast<int32_t>(words[i]));
    if (Streaming) _mm_sfence();
}

// The division floor: per word its 24-bit code, code / codeScale, that quotient / a breakpoint
// width (plus 1, so that the third divisor stays away from zero), then code / that: three
// dependent IEEE divisions, as the Lyra rule's are, with the loads and stores of a translation.
inline constexpr double kFloorScale = 1000.0, kFloorWidth = 2400.0;
template <class Value>
__attribute__((target("avx2"), noinline)) void divisionFloorAvx2(const uint32_t* words, Value* out,
                                                                 size_t count) {
    const __m256d scale = _mm256_set1_pd(kFloorScale), width = _mm256_set1_pd(kFloorWidth);
    const __m256d one = _mm256_set1_pd(1.0);
    for (size_t i = 0; i + 4 <= count; i += 4) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
        const __m256d code = _mm256_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(w, 8), 8));
        const __m256d divisor =
            _mm256_add_pd(_mm256_div_pd(_mm256_div_pd(code, scale), width), one);
        const __m256d v = _mm256_div_pd(code, divisor);
        if constexpr (sizeof(Value) == sizeof(double))
            _mm256_storeu_pd(out + i, v);
        else
            _mm_storeu_ps(out + i, _mm256_cvtpd_ps(v));
    }
}
template <class Value>
__attribute__((noinline)) void divisionFloorSse2(const uint32_t* words, Value* out, size_t count) {
    const __m128d scale = _mm_set1_pd(kFloorScale), width = _mm_set1_pd(kFloorWidth);
    const __m128d one = _mm_set1_pd(1.0);
    for (size_t i = 0; i + 2 <= count; i += 2) {
        const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(words + i));
        const __m128d code = _mm_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(w, 8), 8));
        const __m128d divisor = _mm_add_pd(_mm_div_pd(_mm_div_pd(code, scale), width), one);
        const __m128d v = _mm_div_pd(code, divisor);
        if constexpr (sizeof(Value) == sizeof(double))
            _mm_storeu_pd(out + i, v);
        else
            _mm_storel_pi(reinterpret_cast<__m64*>(out + i), _mm_cvtpd_ps(v));
    }
}

inline bool machineHasAvx2() {
    return __builtin_cpu_supports("avx2");
}
template <class Value>
void ordinaryFloor(const uint32_t* words, Value* out, size_t count) {
    machineHasAvx2() ? floorAvx2<false>(words, out, count) : floorSse2<false>(words, out, count);
}
template <class Value>
void streamingFloor(const uint32_t* words, Value* out, size_t count) {
    machineHasAvx2() ? floorAvx2<true>(words, out, count) : floorSse2<true>(words, out, count);
}
template <class Value>
void divisionFloor(const uint32_t* words, Value* out, size_t count) {
    machineHasAvx2() ? divisionFloorAvx2(words, out, count) : divisionFloorSse2(words, out, count);
}
#else
template <class Value>
void ordinaryFloor(const uint32_t* words, Value* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<Value>(static_cast<int32_t>(words[i]));
}
template <class Value>
void streamingFloor(const uint32_t* words, Value* out, size_t count) {
    ordinaryFloor(words, out, count);
}
template <class Value>
void divisionFloor(const uint32_t* words, Value* out, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const double code = code24(words[i]);
        out[i] = static_cast<Value>(code / (code / 1000.0 / 2400.0 + 1.0));
    }
}
#endif

// ---- the cases ----

// Who runs a case: the export, its operation at each level (the walk, SSE2, AVX2, AVX-512), its
// literal loop, the AVX-512 and AVX2 references (reference_kernels.h, avx2_reference_kernels.h; the
// main and range families, where the machine has the level), or one of the floors of its output.
enum class Runner {
    Export,
    Scalar,
    Sse2,
    Avx2,
    Avx512,
    Literal,
    Reference,
    Avx2Reference,
    Floor,
    StreamingFloor,
    DivisionFloor
};
inline constexpr Runner kRunners[] = {
    Runner::Export, Runner::Scalar,         Runner::Sse2,         Runner::Avx2,
    Runner::Avx512, Runner::Literal,        Runner::Reference,    Runner::Avx2Reference,
    Runner::Floor,  Runner::StreamingFloor, Runner::DivisionFloor};
inline constexpr size_t kRunnerCount = std::size(kRunners);
inline constexpr Runner kLevelRunners[] = {Runner::Scalar, Runner::Sse2, Runner::Avx2,
                                           Runner::Avx512};

// The level a level runner asks for; Export for any other runner.
inline bool isLevel(Runner r) {
    return r == Runner::Scalar || r == Runner::Sse2 || r == Runner::Avx2 || r == Runner::Avx512;
}
inline ostrel::VectorLevel levelOf(Runner r) {
    switch (r) {
        case Runner::Sse2:
            return ostrel::VectorLevel::Sse2;
        case Runner::Avx2:
            return ostrel::VectorLevel::Avx2;
        case Runner::Avx512:
            return ostrel::VectorLevel::Avx512;
        default:
            return ostrel::VectorLevel::Scalar;
    }
}

struct BlockCase {
    const char* exportName;
    Family family;
    bool floatOutput;  // its floors write f32
    int32_t (*run)(const Exports&, Block&, bool selected, Runner);
};

// The floors of a case: the same words, one f64 or f32 per word.
template <class Value>
int32_t runFloor(Runner r, Block& b, Value* out) {
    const uint32_t* words = b.callWords();
    if (r == Runner::Floor) ordinaryFloor(words, out, b.words);
    if (r == Runner::StreamingFloor) streamingFloor(words, out, b.words);
    if (r == Runner::DivisionFloor) divisionFloor(words, out, b.words);
    return 0;
}
inline bool isFloor(Runner r) {
    return r == Runner::Floor || r == Runner::StreamingFloor || r == Runner::DivisionFloor;
}

// Whether a case of `family` has the reference runner `r` (Reference, Avx2Reference) on this
// machine.
inline bool hasReference(Family family, Runner r) {
    const auto level =
        r == Runner::Reference ? ostrel::VectorLevel::Avx512 : ostrel::VectorLevel::Avx2;
    return OSTREL_X86_VECTORS && family != Family::Lyra && ostrel::machineRuns(level);
}

// The operation of a case by runner other than a floor: the export, the operation at a level (the
// internal entry point, which takes the level first), the literal loop (same signature as the
// export) or the references (one function of the runner and the arguments; nullptr for a family
// without them).
template <class Function, class Level, class Reference, class... Arguments>
int32_t runOperation(Runner r, Function exported, Level atLevel, Function literal,
                     Reference reference, Arguments... arguments) {
    if (isLevel(r)) return atLevel(levelOf(r), arguments...);
    if constexpr (!std::is_null_pointer_v<Reference>)
        if (r == Runner::Reference || r == Runner::Avx2Reference) return reference(r, arguments...);
    return (r == Runner::Export ? exported : literal)(arguments...);
}

// The internal entry points, overloaded on the output as the exports are not.
#define OSTREL_BENCH_AT(function)                      \
    [](ostrel::VectorLevel level, auto... arguments) { \
        return ostrel::function(level, arguments...);  \
    }

// The references of a case (`function` with its kernels and any further template arguments), or
// nullptr where the build has no x86 vectors.
#if OSTREL_X86_VECTORS
#define OSTREL_BENCH_REFERENCE(function, ...)                                                 \
    [](Runner r, auto... arguments) {                                                         \
        return r == Runner::Reference                                                         \
                   ? function<reference::Avx512 __VA_OPT__(, ) __VA_ARGS__>(arguments...)     \
                   : function<avx2_reference::Avx2 __VA_OPT__(, ) __VA_ARGS__>(arguments...); \
    }
#else
#define OSTREL_BENCH_REFERENCE(function, ...) nullptr
#endif

inline const BlockCase kCases[] = {
    {"ostrelMath_translateResults", Family::Main, false,
     [](const Exports& e, Block& b, bool selected, Runner r) {
         if (isFloor(r)) return runFloor(r, b, b.out.data());
         return runOperation(
             r, e.ostrelMath_translateResults, OSTREL_BENCH_AT(translateResultsAt),
             literalTranslate<double, false>, OSTREL_BENCH_REFERENCE(referenceTranslate, double),
             selected ? &b.selectedCalibration : &b.main.calibration, &b.main.list,
             &b.main.selection, b.callWords(), b.out.data(), b.pairedFrames, b.errorText);
     }},
    {"ostrelMath_translateResultsFloat", Family::Main, true,
     [](const Exports& e, Block& b, bool selected, Runner r) {
         if (isFloor(r)) return runFloor(r, b, b.outFloat());
         return runOperation(
             r, e.ostrelMath_translateResultsFloat, OSTREL_BENCH_AT(translateResultsAt),
             literalTranslate<float, true>, OSTREL_BENCH_REFERENCE(referenceTranslate, float),
             selected ? &b.selectedCalibration : &b.main.calibration, &b.main.list,
             &b.main.selection, b.callWords(), b.outFloat(), b.pairedFrames, b.errorText);
     }},
    {"ostrelMath_transposeResults", Family::Main, false,
     [](const Exports& e, Block& b, bool selected, Runner r) {
         if (isFloor(r)) return runFloor(r, b, b.out.data());
         b.cutChannels(32);
         // The internal entry point takes no errorText, which the export ignores.
         const auto atLevel = [](ostrel::VectorLevel level, const CalibrationSet* calibration,
                                 const ScanList* list, const ScanList* selection,
                                 const uint32_t* words, double* const* channels, int32_t frames,
                                 char*) {
             return ostrel::transposeResultsAt(level, calibration, list, selection, words, channels,
                                               frames);
         };
         return runOperation(r, e.ostrelMath_transposeResults, atLevel, literalTranspose,
                             OSTREL_BENCH_REFERENCE(referenceTranspose),
                             selected ? &b.selectedCalibration : &b.main.calibration, &b.main.list,
                             &b.main.selection, b.callWords(),
                             static_cast<double* const*>(b.channel), b.pairedFrames, b.errorText);
     }},
    {"ostrelMath_LYRAtranslateResults", Family::Lyra, false,
     [](const Exports& e, Block& b, bool selected, Runner r) {
         if (isFloor(r)) return runFloor(r, b, b.out.data());
         return runOperation(
             r, e.ostrelMath_LYRAtranslateResults, OSTREL_BENCH_AT(lyraTranslateResultsAt),
             literalLyraTranslate<double>, nullptr, &b.lyra.linearity,
             selected ? &b.selectedLyra : &b.lyra.calibration, &b.lyra.list, &b.lyra.selection,
             b.callWords(), b.out.data(), b.lyraFrames, b.errorText);
     }},
    {"ostrelMath_LYRAtranslateResultsFloat", Family::Lyra, true,
     [](const Exports& e, Block& b, bool selected, Runner r) {
         if (isFloor(r)) return runFloor(r, b, b.outFloat());
         return runOperation(
             r, e.ostrelMath_LYRAtranslateResultsFloat, OSTREL_BENCH_AT(lyraTranslateResultsAt),
             literalLyraTranslate<float>, nullptr, &b.lyra.linearity,
             selected ? &b.selectedLyra : &b.lyra.calibration, &b.lyra.list, &b.lyra.selection,
             b.callWords(), b.outFloat(), b.lyraFrames, b.errorText);
     }},
    {"ostrelMath_LYRAtransposeResults", Family::Lyra, false,
     [](const Exports& e, Block& b, bool selected, Runner r) {
         if (isFloor(r)) return runFloor(r, b, b.out.data());
         b.cutChannels(16);
         return runOperation(r, e.ostrelMath_LYRAtransposeResults,
                             OSTREL_BENCH_AT(lyraTransposeResultsAt), literalLyraTranspose, nullptr,
                             &b.lyra.linearity, selected ? &b.selectedLyra : &b.lyra.calibration,
                             &b.lyra.list, &b.lyra.selection, b.callWords(),
                             static_cast<double* const*>(b.channel), b.lyraFrames, b.errorText);
     }},
    {"ostrelmMath_translateResults", Family::Range, false,
     [](const Exports& e, Block& b, bool selected, Runner r) {
         if (isFloor(r)) return runFloor(r, b, b.out.data());
         return runOperation(
             r, e.ostrelmMath_translateResults, OSTREL_BENCH_AT(rangeTranslateResultsAt),
             literalRangeTranslate<double>, OSTREL_BENCH_REFERENCE(referenceRangeTranslate, double),
             selected ? &b.selectedOffsets : &b.range.offsets, &b.range.gains, &b.range.list,
             &b.range.selection, b.callWords(), b.out.data(), b.pairedFrames, b.errorText);
     }},
    {"ostrelmMath_translateResultsFloat", Family::Range, true,
     [](const Exports& e, Block& b, bool selected, Runner r) {
         if (isFloor(r)) return runFloor(r, b, b.outFloat());
         return runOperation(
             r, e.ostrelmMath_translateResultsFloat, OSTREL_BENCH_AT(rangeTranslateResultsAt),
             literalRangeTranslate<float>, OSTREL_BENCH_REFERENCE(referenceRangeTranslate, float),
             selected ? &b.selectedOffsets : &b.range.offsets, &b.range.gains, &b.range.list,
             &b.range.selection, b.callWords(), b.outFloat(), b.pairedFrames, b.errorText);
     }},
    {"ostrelmMath_transposeResults", Family::Range, false,
     [](const Exports& e, Block& b, bool selected, Runner r) {
         if (isFloor(r)) return runFloor(r, b, b.out.data());
         b.cutChannels(32);
         return runOperation(r, e.ostrelmMath_transposeResults,
                             OSTREL_BENCH_AT(rangeTransposeResultsAt), literalRangeTranspose,
                             OSTREL_BENCH_REFERENCE(referenceRangeTranspose),
                             selected ? &b.selectedOffsets : &b.range.offsets, &b.range.gains,
                             &b.range.list, &b.range.selection, b.callWords(),
                             static_cast<double* const*>(b.channel), b.pairedFrames, b.errorText);
     }},
};

// The small call: one frame of the main and range families (two of the Lyra family's), each call
// the next of 1024 (128 KiB of words, from the second-level cache: a predictor learns the signs
// of 64 frames taking turns, as no signal lets it).
inline constexpr size_t kFrameBlockWords = kFrameWords;
inline constexpr size_t kFrameWordSets = 1024;
inline constexpr size_t kCacheWords = 8 * 1024;
inline constexpr size_t kMemoryWords = 32 * 1024 * 1024;

// One row of the report: an export at one size, with or without selection, and nanoseconds a word
// of each runner (by Runner; 0 for a level the machine does not run, for the division floor
// outside the Lyra family's rows and for the reference in them); `perCall`: nanoseconds a call
// instead.
struct Row {
    std::string exportName;
    const char* size;
    bool selected;
    bool perCall;
    double ns[kRunnerCount];
    double of(Runner r) const { return ns[static_cast<size_t>(r)]; }
};

std::string formatTable(const std::vector<Row>& rows);

}  // namespace bench
