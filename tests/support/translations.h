// The interleaved translations of both libraries behind one shape, so that the behaviour the two
// share (frame layout, selection, channel check, limits, precision of the stored value) is stated
// once and run against each export.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "api.h"
#include "block_outputs.h"
#include "range_records.h"
#include "records.h"

namespace testing_support {

// The main family: 24-bit words, one calibration record with a pointer to its gain pairs.
struct MainFamily {
    using Records = Calibration;
    using List = ScanList;
    static constexpr const char* kName = "main";
    static constexpr int32_t kListCapacity = 256;
    static constexpr uint32_t kUnusedBits = 0x07000000u;  // bits 26..24

    static uint32_t word(int channel, int32_t code) { return word24(channel, code); }
    static std::unique_ptr<List> list(int32_t listLength, std::initializer_list<int32_t> listA,
                                      std::initializer_list<int32_t> listB = {}) {
        return makeList<List>(listLength, listA, listB);
    }
    static void setChannel(Records& records, int channelIndex, double positiveGain,
                           double negativeGain, double offset) {
        records.set(channelIndex, positiveGain, negativeGain, offset);
    }
    static int32_t translate(Records& records, const List* list, const List* selection,
                             const uint32_t* words, double* values, int32_t frames, char* text) {
        return api().ostrelMath_translateResults(records.get(), list, selection, words, values,
                                                 frames, text);
    }
    static int32_t translate(Records& records, const List* list, const List* selection,
                             const uint32_t* words, float* values, int32_t frames, char* text) {
        return api().ostrelMath_translateResultsFloat(records.get(), list, selection, words, values,
                                                      frames, text);
    }
};

// The range family: 18-bit words, offset and gain tables per range. Its lists put every group in
// range 0, so that setChannel's numbers are the ones used.
struct RangeFamily {
    using Records = RangeCalibration;
    using List = RangeScanList;
    static constexpr const char* kName = "range";
    static constexpr int32_t kListCapacity = 1024;
    static constexpr uint32_t kUnusedBits = 0xFF800000u;  // bits 31..23

    static uint32_t word(int channel, int32_t code) { return word18(channel, code); }
    static std::unique_ptr<List> list(int32_t listLength, std::initializer_list<int32_t> listA,
                                      std::initializer_list<int32_t> listB = {}) {
        return makeRangeList(listLength, listA, listB);
    }
    static void setChannel(Records& records, int channelIndex, double positiveGain,
                           double negativeGain, double offset) {
        records.set(0, channelIndex, positiveGain, negativeGain, offset);
    }
    static int32_t translate(Records& records, const List* list, const List* selection,
                             const uint32_t* words, double* values, int32_t frames, char* text) {
        return api().ostrelmMath_translateResults(records.offsets.get(), records.gains.get(), list,
                                                  selection, words, values, frames, text);
    }
    static int32_t translate(Records& records, const List* list, const List* selection,
                             const uint32_t* words, float* values, int32_t frames, char* text) {
        return api().ostrelmMath_translateResultsFloat(records.offsets.get(), records.gains.get(),
                                                       list, selection, words, values, frames,
                                                       text);
    }
};

// A translation call of one library and precision, with the output and text buffer it fills.
template <class Library, class ValueType>
struct Translation : Library, TranslationOutput<ValueType> {
    using Value = ValueType;
    using TranslationOutput<Value>::TranslationOutput;

    int32_t run(typename Library::Records& records, const typename Library::List* list,
                const typename Library::List* selection, const std::vector<uint32_t>& words,
                int32_t frames) {
        return Library::translate(records, list, selection, words.data(), this->values.data(),
                                  frames, this->errorText);
    }
};

using Precisions = ::testing::Types<double, float>;

// A calibration (the same gain for both signs), a code, and the values the f64 and the f32
// translations must give it.
struct NarrowingCase {
    double gain, offset;
    int32_t code;
    double f64;
    float f32;
};

// The value both precisions of a library's translation give `word` in one frame of `list` (of
// length 1: both positions get `word`).
struct BothPrecisions {
    double f64;
    float f32;
};

template <class Library>
BothPrecisions translateInBothPrecisions(typename Library::Records& records,
                                         const typename Library::List* list, uint32_t word) {
    const uint32_t words[2] = {word, word};
    double f64[2];
    float f32[2];
    char errorText[64];
    EXPECT_EQ(Library::translate(records, list, nullptr, words, f64, 1, errorText), 0);
    EXPECT_EQ(Library::translate(records, list, nullptr, words, f32, 1, errorText), 0);
    return {f64[0], f32[0]};
}

}  // namespace testing_support
