// Small builders for the caller records and words the tests feed to the exports, and exact
// comparison helpers. Records are placed on 4-byte (not 8-byte) boundaries where a test asks for
// it, as a 32-bit Windows caller's stack may place them.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <vector>

#include "caller_records.h"
#include "ostrel_math.h"

namespace testing_support {

using caller_records::ChannelNumbers;
using caller_records::word18;
using caller_records::word24;

inline uint64_t bitsOf(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
inline uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// One row of a table of single-code conversions: the word, the value it must give, what it shows.
struct CodeCase {
    uint32_t codeWord;
    double expected;
    const char* what;
};

// A T that starts 4 bytes past an 8-byte boundary: the least alignment a host guarantees.
template <class T>
class Misaligned {
public:
    Misaligned() : storage_(new unsigned char[sizeof(T) + 16]()) {
        auto address = reinterpret_cast<uintptr_t>(storage_.get());
        address = (address + 7) / 8 * 8 + 4;
        object_ = reinterpret_cast<T*>(address);
        std::memset(static_cast<void*>(object_), 0, sizeof(T));
    }
    T* get() { return object_; }
    // The first element of an array T, reached without binding a reference to the misaligned
    // array (which would claim its natural alignment).
    std::remove_extent_t<T>* data() { return reinterpret_cast<std::remove_extent_t<T>*>(object_); }
    // A copy of the (non-array) object, read without assuming its alignment.
    template <class U = T, std::enable_if_t<!std::is_array_v<U>, int> = 0>
    U load() const {
        U copy;
        std::memcpy(static_cast<void*>(&copy), static_cast<const void*>(object_), sizeof(U));
        return copy;
    }
    T& operator*() { return *object_; }
    T* operator->() { return object_; }

private:
    std::unique_ptr<unsigned char[]> storage_;
    T* object_;
};

// The main family's calibration: every channel gets the same gains and offset unless set.
struct Calibration {
    GainPair pairs[32];
    Misaligned<CalibrationSet> record;

    Calibration(double positiveGain = 1.0, double negativeGain = 1.0, double offset = 0.0) {
        for (int c = 0; c < 32; ++c) set(c, positiveGain, negativeGain, offset);
        record->gains = pairs;
    }
    Calibration& set(int channelIndex, double positiveGain, double negativeGain, double offset) {
        caller_records::setMainChannel(*record, pairs, channelIndex,
                                       {positiveGain, negativeGain, offset});
        return *this;
    }
    Calibration& selectedOnly(bool on) {
        record->selectedOnly = on ? 1 : 0;
        return *this;
    }
    const CalibrationSet* get() { return record.get(); }
};

// A scan list (or a selection, which has the same layout) with the given list entries; the words
// that are never read hold a pattern, so that reading them would show.
template <class List>
inline std::unique_ptr<List> makeList(int32_t listLength, std::initializer_list<int32_t> listA,
                                      std::initializer_list<int32_t> listB = {}) {
    auto list = std::make_unique<List>();
    std::memset(static_cast<void*>(list.get()), 0x5A, sizeof(List));
    list->listLength = listLength;
    int i = 0;
    for (int32_t entry : listA) list->listA[i++] = entry;
    i = 0;
    for (int32_t entry : listB) list->listB[i++] = entry;
    return list;
}

// Words for `frames` frames of the given channel sequence, each made by `wordOf(channel, code)`;
// the code counts up from 1, so the values (gain 1, offset 0) show the word each came from.
template <class WordOf>
inline std::vector<uint32_t> countingWordsOf(WordOf wordOf, std::initializer_list<int> frame,
                                             int frames) {
    std::vector<uint32_t> words;
    int code = 1;
    for (int f = 0; f < frames; ++f)
        for (int channel : frame) words.push_back(wordOf(channel, code++));
    return words;
}

// Puts channel number `channel` at position j of a paired frame.
template <class List>
inline void setPosition(List& list, int32_t j, int32_t channel) {
    caller_records::pairedPosition(list, j) = channel;
}

}  // namespace testing_support
