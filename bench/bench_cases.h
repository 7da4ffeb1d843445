// The block cases both benchmark drivers time (Google Benchmark natively, the std::chrono harness
// for the 32-bit DLL), with their two references:
//   - the literal loop: one word at a time, every step as the operation describes it (list entry,
//     selection word, tag, gain by sign, product, difference), nothing hoisted but what the
//     operation itself hoists;
//   - the streaming floor: reads each word and writes one f64 (or f32) per word, vectorised, so its
//     time is what the memory traffic alone costs.
// A case is an export and a block: a cache-resident one (about 8 Ki words) or a memory-sized one
// (about 32 Mi words), with or without a selection.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ostrel_math.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>
#endif

namespace bench {

// The exports as a driver binds them: linked natively, by name from the DLL under Wine.
struct Exports {
    decltype(&::ostrelMath_translateResults) translateResults;
    decltype(&::ostrelMath_translateResultsFloat) translateResultsFloat;
    decltype(&::ostrelMath_transposeResults) transposeResults;
};

inline constexpr int32_t kListLength = 16;  // 32 positions a frame: every channel once
inline constexpr int32_t kFrameWords = 2 * kListLength;

// Records and buffers of one block size. The words carry the tags the list expects; the selection
// marks every other position. One output area serves every case: interleaved, or cut into the 32
// channel arrays of a transposition.
struct Block {
    int32_t frames;
    size_t words;
    GainPair pairs[32];
    CalibrationSet calibration{};
    CalibrationSet selectedCalibration{};
    ScanList list{}, selection{};
    std::vector<uint32_t> raw;
    std::vector<double> out;
    double* channel[32];
    char errorText[64];

    explicit Block(size_t approximateWords)
        : frames(static_cast<int32_t>(approximateWords / kFrameWords)),
          words(static_cast<size_t>(frames) * kFrameWords) {
        for (int32_t c = 0; c < 32; ++c) {
            calibration.offset[c] = 0.001 * c;
            pairs[c] = {1e-6 * (c + 1), 1.1e-6 * (c + 1)};
        }
        calibration.gains = pairs;
        selectedCalibration = calibration;
        selectedCalibration.selectedOnly = 1;
        list.listLength = kListLength;
        for (int32_t i = 0; i < kListLength; ++i) {
            list.listA[i] = i + 1;
            list.listB[i] = i + 17;
            selection.listA[i] = 1;
        }
        raw.resize(words);
        uint32_t code = 12345;
        for (size_t slot = 0; slot < words; ++slot) {
            const int32_t position = static_cast<int32_t>(slot % kFrameWords);
            const int32_t entry =
                position % 2 ? list.listB[position / 2] : list.listA[position / 2];
            code = code * 1103515245u + 12345u;
            raw[slot] = (static_cast<uint32_t>(entry - 1) << 27) | (code >> 8);
        }
        out.assign(words, 0.0);  // touched once, so that no case pays for the first page faults
        for (int32_t c = 0; c < 32; ++c) channel[c] = out.data() + static_cast<size_t>(c) * frames;
    }
    const CalibrationSet* calibrationFor(bool selected) const {
        return selected ? &selectedCalibration : &calibration;
    }
    float* outFloat() { return reinterpret_cast<float*>(out.data()); }
};

// ---- literal loops ----
// Called as the exports are (stdcall on 32-bit Windows), so that the call costs the same.

inline int32_t code24(uint32_t word) {
    return static_cast<int32_t>(word << 8) >> 8;
}

void literalMismatch(char* errorText, int32_t expected, int32_t received);

template <class Value, bool Narrow>
__attribute__((noinline)) int32_t OSTREL_CALL literalTranslate(
    const CalibrationSet* calibration, const ScanList* scanList, const ScanList* selection,
    const uint32_t* rawWords, Value* values, int32_t frameCount, char* errorText) {
    // The single-precision table of the Float variant, built on every call; the f64 variant reads
    // the calibration record at every word.
    float offset[32], positive[32], negative[32];
    if (Narrow) {
        for (int32_t c = 0; c < 32; ++c) {
            offset[c] = static_cast<float>(calibration->offset[c]);
            positive[c] = static_cast<float>(calibration->gains[c].positiveGain);
            negative[c] = static_cast<float>(calibration->gains[c].negativeGain);
        }
    }
    const int32_t length = 2 * scanList->listLength;
    if (length <= 0 || frameCount <= 0) return 0;
    size_t slot = 0;
    for (int32_t f = 0; f < frameCount; ++f) {
        for (int32_t j = 0; j < length; ++j, ++slot) {
            const uint32_t w = rawWords[slot];
            const int32_t entry = j % 2 ? scanList->listB[j / 2] : scanList->listA[j / 2];
            if (calibration->selectedOnly != 0) {
                const int32_t marked = j % 2 ? selection->listB[j / 2] : selection->listA[j / 2];
                if (marked == 0) {
                    values[slot] = static_cast<Value>(1e32);
                    continue;
                }
            }
            const int32_t tag = static_cast<int32_t>(w >> 27);
            if (tag != entry - 1) {
                literalMismatch(errorText, entry, tag + 1);
                return ChannelMismatchError;
            }
            const int32_t c = entry - 1;
            const int32_t code = code24(w);
            if (Narrow) {
                const double gain = (w & 0x800000u) ? negative[c] : positive[c];
                values[slot] = static_cast<Value>(code * gain - static_cast<double>(offset[c]));
            } else {
                const GainPair pair = calibration->gains[c];
                const double gain = (w & 0x800000u) ? pair.negativeGain : pair.positiveGain;
                values[slot] = static_cast<Value>(code * gain - calibration->offset[c]);
            }
        }
    }
    return 0;
}

__attribute__((noinline)) inline int32_t OSTREL_CALL literalTranspose(
    const CalibrationSet* calibration, const ScanList* scanList, const ScanList* selection,
    const uint32_t* rawWords, double* const* channelValues, int32_t frameCount, char*) {
    double* cursor[32];
    for (int32_t c = 0; c < 32; ++c) cursor[c] = channelValues[c];
    const int32_t length = 2 * scanList->listLength;
    if (frameCount <= 0) return 0;
    size_t slot = 0;
    for (int32_t f = 0; f < frameCount; ++f) {
        for (int32_t j = 0; j < length; ++j, ++slot) {
            const uint32_t w = rawWords[slot];
            const int32_t entry = j % 2 ? scanList->listB[j / 2] : scanList->listA[j / 2];
            const int32_t c = entry - 1;
            if (calibration->selectedOnly != 0) {
                const int32_t marked = j % 2 ? selection->listB[j / 2] : selection->listA[j / 2];
                if (marked == 0) continue;
            }
            if (cursor[c] == nullptr) continue;
            const int32_t code = code24(w);
            const GainPair pair = calibration->gains[c];
            const double gain = (w & 0x800000u) ? pair.negativeGain : pair.positiveGain;
            *cursor[c]++ = code * gain - calibration->offset[c];
        }
    }
    return 0;
}

// ---- streaming floor ----

#if defined(__i386__) || defined(__x86_64__)
__attribute__((target("avx2"), noinline)) inline void floorAvx2(const uint32_t* words, double* out,
                                                                size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i));
        _mm256_storeu_pd(out + i, _mm256_cvtepi32_pd(_mm256_castsi256_si128(w)));
        _mm256_storeu_pd(out + i + 4, _mm256_cvtepi32_pd(_mm256_extracti128_si256(w, 1)));
    }
    for (; i < count; ++i) out[i] = static_cast<int32_t>(words[i]);
}
__attribute__((target("avx2"), noinline)) inline void floorAvx2(const uint32_t* words, float* out,
                                                                size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i));
        _mm256_storeu_ps(out + i, _mm256_cvtepi32_ps(w));
    }
    for (; i < count; ++i) out[i] = static_cast<float>(static_cast<int32_t>(words[i]));
}
__attribute__((noinline)) inline void floorSse2(const uint32_t* words, double* out, size_t count) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
        _mm_storeu_pd(out + i, _mm_cvtepi32_pd(w));
        _mm_storeu_pd(out + i + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(w, _MM_SHUFFLE(3, 2, 3, 2))));
    }
    for (; i < count; ++i) out[i] = static_cast<int32_t>(words[i]);
}
__attribute__((noinline)) inline void floorSse2(const uint32_t* words, float* out, size_t count) {
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i));
        _mm_storeu_ps(out + i, _mm_cvtepi32_ps(w));
    }
    for (; i < count; ++i) out[i] = static_cast<float>(static_cast<int32_t>(words[i]));
}
template <class Value>
void streamingFloor(const uint32_t* words, Value* out, size_t count) {
    if (__builtin_cpu_supports("avx2"))
        floorAvx2(words, out, count);
    else
        floorSse2(words, out, count);
}
#else
template <class Value>
void streamingFloor(const uint32_t* words, Value* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<Value>(static_cast<int32_t>(words[i]));
}
#endif

// ---- the cases ----

enum class Runner { Export, Literal, Floor };

struct BlockCase {
    const char* exportName;
    bool floatOutput;  // the floor it is measured against writes f32
    int32_t (*run)(const Exports&, Block&, bool selected, Runner);
};

template <class Value, class Call>
int32_t runInterleaved(Block& b, Value* out, Runner runner, Call exportCall, Call literalCall,
                       bool selected) {
    switch (runner) {
        case Runner::Export:
            return exportCall(b.calibrationFor(selected), &b.list, &b.selection, b.raw.data(), out,
                              b.frames, b.errorText);
        case Runner::Literal:
            return literalCall(b.calibrationFor(selected), &b.list, &b.selection, b.raw.data(), out,
                               b.frames, b.errorText);
        case Runner::Floor:
            streamingFloor(b.raw.data(), out, b.words);
            return 0;
    }
    return 0;
}

inline const BlockCase kCases[] = {
    {"ostrelMath_translateResults", false,
     [](const Exports& e, Block& b, bool selected, Runner r) {
         return runInterleaved<double, decltype(e.translateResults)>(
             b, b.out.data(), r, e.translateResults, literalTranslate<double, false>, selected);
     }},
    {"ostrelMath_translateResultsFloat", true,
     [](const Exports& e, Block& b, bool selected, Runner r) {
         return runInterleaved<float, decltype(e.translateResultsFloat)>(
             b, b.outFloat(), r, e.translateResultsFloat, literalTranslate<float, true>, selected);
     }},
    {"ostrelMath_transposeResults", false,
     [](const Exports& e, Block& b, bool selected, Runner r) {
         if (r == Runner::Floor) {
             streamingFloor(b.raw.data(), b.out.data(), b.words);
             return 0;
         }
         const auto call = r == Runner::Export ? e.transposeResults : literalTranspose;
         return call(b.calibrationFor(selected), &b.list, &b.selection, b.raw.data(), b.channel,
                     b.frames, b.errorText);
     }},
};

inline constexpr size_t kCacheWords = 8 * 1024;
inline constexpr size_t kMemoryWords = 32 * 1024 * 1024;

// One row of the report: an export at one size, with and without selection, and its references.
struct Row {
    std::string exportName;
    const char* size;
    bool selected;
    double exportNs, literalNs, floorNs;  // per word
};

std::string formatTable(const std::vector<Row>& rows);

}  // namespace bench
