// The outputs of the block operations as the tests hand them over: filled with a marker before the
// call, so that a test sees exactly which elements, arrays and texts a call wrote.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

inline constexpr double kUntouched = -777.0;  // what an output element holds before a call
inline const std::string kUntouchedText = "untouched";

// A translation's interleaved values and its text buffer.
template <class Value>
struct TranslationOutput {
    std::vector<Value> values;
    char errorText[64] = {};

    explicit TranslationOutput(size_t size) : values(size, static_cast<Value>(kUntouched)) {
        std::memcpy(errorText, kUntouchedText.c_str(), kUntouchedText.size() + 1);
    }
    bool untouchedFrom(size_t first) const {
        for (size_t i = first; i < values.size(); ++i)
            if (values[i] != static_cast<Value>(kUntouched)) return false;
        return true;
    }
};

// A transposition's `ChannelCount` arrays of 16 elements each, the pointer table the call receives,
// and a text buffer.
template <int ChannelCount>
struct ChannelOutputs {
    std::array<std::vector<double>, ChannelCount> array;
    double* pointer[ChannelCount];
    char errorText[64] = {};

    ChannelOutputs() {
        for (int c = 0; c < ChannelCount; ++c) {
            array[c].assign(16, kUntouched);
            pointer[c] = array[c].data();
        }
        std::memcpy(errorText, kUntouchedText.c_str(), kUntouchedText.size() + 1);
    }
    // The values written to channel number `channel`: everything before the first untouched slot.
    std::vector<double> of(int channel) const {
        std::vector<double> written;
        for (double v : array[channel - 1]) {
            if (v == kUntouched) break;
            written.push_back(v);
        }
        return written;
    }
    bool nothingWritten() const {
        for (int channel = 1; channel <= ChannelCount; ++channel)
            if (!of(channel).empty()) return false;
        return true;
    }
    bool pointersUnchanged() const {
        for (int c = 0; c < ChannelCount; ++c)
            if (pointer[c] != array[c].data()) return false;
        return true;
    }
};

}  // namespace testing_support
