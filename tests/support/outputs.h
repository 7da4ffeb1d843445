// The output buffers the block operations fill, prefilled so that a test sees exactly which
// elements a call wrote: an interleaved value array with its text buffer, and 32 per-channel arrays
// with the pointer table a transposition receives.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testing_support {

constexpr double kUntouched = -777.0;  // what an output element holds before a call
const std::string kUntouchedText = "untouched";

// Interleaved output of either precision and the text buffer for the mismatch message.
template <class Value>
struct InterleavedOutput {
    std::vector<Value> values;
    char errorText[64] = {};

    explicit InterleavedOutput(size_t size) : values(size, static_cast<Value>(kUntouched)) {
        std::memcpy(errorText, kUntouchedText.c_str(), kUntouchedText.size() + 1);
    }
    bool untouchedFrom(size_t first) const {
        for (size_t i = first; i < values.size(); ++i)
            if (values[i] != static_cast<Value>(kUntouched)) return false;
        return true;
    }
};

// 32 channel arrays of 16 elements each, and the pointer table the call receives.
struct ChannelArrays {
    std::array<std::vector<double>, 32> array;
    double* pointer[32];

    ChannelArrays() {
        for (int c = 0; c < 32; ++c) {
            array[c].assign(16, kUntouched);
            pointer[c] = array[c].data();
        }
    }
    // The values written to channel number `channel`: everything before the first untouched slot.
    std::vector<double> of(int channel) const {
        const auto& a = array[channel - 1];
        std::vector<double> written;
        for (double v : a) {
            if (v == kUntouched) break;
            written.push_back(v);
        }
        return written;
    }
    bool pointersUnchanged() const {
        for (int c = 0; c < 32; ++c)
            if (pointer[c] != array[c].data()) return false;
        return true;
    }
};

}  // namespace testing_support
