// The block operations of the three families behind one shape, so that what they share (frame
// walk, selection, channel check, limits, the fill value, the precision of the stored value) is
// stated once and run against each export. A family says how its words, lists and records are
// made and how its exports are called; a test states frames (the channel of each position in
// order) and selections (the mark of each position), never a family's list layout.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <vector>

#include "api.h"
#include "block_outputs.h"
#include "family_traits.h"
#include "lyra_records.h"
#include "range_records.h"
#include "records.h"

namespace testing_support {

// What a family's lists and words look like: its word form, its scan-list record (whose listA
// gives the capacity), how many frame positions a list entry makes (2: listA and listB in turn; 1:
// listA alone) and how many channels it has; `Family::list` makes its lists. Frames
// (the channel of each position in order) and selections (the mark of each position) are built
// from these. In a frame of listA alone, listB is left holding a pattern that is no channel and a
// selection's listB the opposite marks: reading either would show.
template <class Family, class WordForm, class ListRecord, int32_t PositionsPerEntry,
          int ChannelCount>
struct FamilyShape {
    using Form = WordForm;
    using List = ListRecord;
    static constexpr int32_t kListCapacity = std::extent_v<decltype(List::listA)>;
    static constexpr int32_t kPositionsPerEntry = PositionsPerEntry;
    static constexpr int kChannelCount = ChannelCount;

    static uint32_t word(int channel, int32_t code) {
        return caller_records::wordOf<Form>(static_cast<uint32_t>(channel - 1), code);
    }
    // A scan list as a test writes it, the words never read holding a pattern (makeList).
    static std::unique_ptr<List> list(int32_t listLength, std::initializer_list<int32_t> listA,
                                      std::initializer_list<int32_t> listB = {}) {
        return makeList<List>(listLength, listA, listB);
    }
    static void setPosition(List& list, int32_t j, int32_t entry) {
        if constexpr (kPositionsPerEntry == 2)
            caller_records::pairedPosition(list, j) = entry;
        else
            list.listA[j] = entry;
    }
    static std::unique_ptr<List> frame(std::initializer_list<int32_t> positions) {
        auto list = Family::list(static_cast<int32_t>(positions.size()) / kPositionsPerEntry, {});
        int32_t j = 0;
        for (int32_t entry : positions) setPosition(*list, j++, entry);
        return list;
    }
    // Only the marks are read: listLength (and the range family's group ranges) hold a pattern.
    static std::unique_ptr<List> selection(std::initializer_list<int32_t> marks) {
        auto marked = makeList<List>(99, {});
        int32_t j = 0;
        for (int32_t mark : marks) {
            if constexpr (kPositionsPerEntry == 1) marked->listB[j] = mark != 0 ? 0 : 1;
            setPosition(*marked, j++, mark);
        }
        return marked;
    }
};

// The main family: 24-bit words, one calibration record with a pointer to its gain pairs; its
// transposition checks no tag.
struct MainFamily : FamilyShape<MainFamily, caller_records::Word24Form, ScanList, 2,
                                ostrel::host::traitsOf(ostrel::host::Family::Main).channels> {
    using Records = Calibration;
    static constexpr const char* kName = "main";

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
    static int32_t transpose(Records& records, const List* list, const List* selection,
                             const uint32_t* words, double* const* channels, int32_t frames,
                             char* text) {
        return api().ostrelMath_transposeResults(records.get(), list, selection, words, channels,
                                                 frames, text);
    }
};

// The Lyra family: 24-bit words, frames of listA alone, 16 channels, one gain for either sign and
// the linearity correction (identity rows unless a test sets them, so that its values are those
// of the conversion rule).
struct LyraFamily : FamilyShape<LyraFamily, caller_records::Word24Form, ScanList, 1,
                                ostrel::host::traitsOf(ostrel::host::Family::Lyra).channels> {
    using Records = LyraRecords;
    static constexpr const char* kName = "lyra";

    // The family has one gain for both signs: the positive one.
    static void setChannel(Records& records, int channelIndex, double positiveGain, double,
                           double offset) {
        records.calibration.set(channelIndex, positiveGain, offset);
    }
    static int32_t translate(Records& records, const List* list, const List* selection,
                             const uint32_t* words, double* values, int32_t frames, char* text) {
        return api().ostrelMath_LYRAtranslateResults(records.linearity.get(),
                                                     records.calibration.get(), list, selection,
                                                     words, values, frames, text);
    }
    static int32_t translate(Records& records, const List* list, const List* selection,
                             const uint32_t* words, float* values, int32_t frames, char* text) {
        return api().ostrelMath_LYRAtranslateResultsFloat(records.linearity.get(),
                                                          records.calibration.get(), list,
                                                          selection, words, values, frames, text);
    }
    static int32_t transpose(Records& records, const List* list, const List* selection,
                             const uint32_t* words, double* const* channels, int32_t frames,
                             char* text) {
        return api().ostrelMath_LYRAtransposeResults(records.linearity.get(),
                                                     records.calibration.get(), list, selection,
                                                     words, channels, frames, text);
    }
};

// The range family: 18-bit words, offset and gain tables per range. Its lists put every group in
// range 0, so that setChannel's numbers are the ones used.
struct RangeFamily : FamilyShape<RangeFamily, caller_records::Word18Form, RangeScanList, 2,
                                 ostrel::host::traitsOf(ostrel::host::Family::Range).channels> {
    using Records = RangeCalibration;
    static constexpr const char* kName = "range";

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
    static int32_t transpose(Records& records, const List* list, const List* selection,
                             const uint32_t* words, double* const* channels, int32_t frames,
                             char* text) {
        return api().ostrelmMath_transposeResults(records.offsets.get(), records.gains.get(), list,
                                                  selection, words, channels, frames, text);
    }
};

// Words for `frames` frames of a family's frame (the channel of each position), each word's code
// counting up from 1, so that the values (gain 1, offset 0) show the word each came from.
template <class Family>
std::vector<uint32_t> countingWords(std::initializer_list<int> frame, int frames) {
    return countingWordsOf(Family::word, frame, frames);
}

// A translation call of one family and precision, with the output and text buffer it fills.
template <class Family, class ValueType>
struct Translation : Family, TranslationOutput<ValueType> {
    using Value = ValueType;
    using TranslationOutput<Value>::TranslationOutput;

    int32_t run(typename Family::Records& records, const typename Family::List* list,
                const typename Family::List* selection, const std::vector<uint32_t>& words,
                int32_t frames) {
        return Family::translate(records, list, selection, words.data(), this->values.data(),
                                 frames, this->errorText);
    }
};

// A transposition call of one family, with the channel arrays and text buffer it fills.
template <class Family>
struct Transposition : Family, ChannelOutputs<Family::kChannelCount> {
    int32_t run(typename Family::Records& records, const typename Family::List* list,
                const typename Family::List* selection, const std::vector<uint32_t>& words,
                int32_t frames) {
        return Family::transpose(records, list, selection, words.data(), this->pointer, frames,
                                 this->errorText);
    }
};

using Precisions = ::testing::Types<double, float>;

// Test names: the family, and for a translation its precision.
struct FamilyName {
    template <class T>
    static std::string GetName(int) {
        if constexpr (requires { typename T::Value; })
            return std::string(T::kName) +
                   (std::is_same_v<typename T::Value, double> ? "_f64" : "_f32");
        else
            return T::kName;
    }
};

// A calibration (the same gain for both signs), a code, and the values the f64 and the f32
// translations must give it.
struct NarrowingCase {
    double gain, offset;
    int32_t code;
    double f64;
    float f32;
};

// The value both precisions of a family's translation give `word` in one frame of `list` (of
// length 1: both positions get `word`).
struct BothPrecisions {
    double f64;
    float f32;
};

template <class Family>
BothPrecisions translateInBothPrecisions(typename Family::Records& records,
                                         const typename Family::List* list, uint32_t word) {
    const uint32_t words[2] = {word, word};
    double f64[2];
    float f32[2];
    char errorText[64];
    EXPECT_EQ(Family::translate(records, list, nullptr, words, f64, 1, errorText), 0);
    EXPECT_EQ(Family::translate(records, list, nullptr, words, f32, 1, errorText), 0);
    return {f64[0], f32[0]};
}

}  // namespace testing_support
