// Helpers of the kernel tests: a reproducible random source, outputs with a guard zone on a 4-byte
// (not 8-byte) boundary, and level names for test labels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "caller_records.h"
#include "vector_level.h"

namespace kernel_support {

// A small fixed generator (splitmix64), so that every build and platform sees the same blocks.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }

    // Gains and offsets: mostly ordinary numbers of either sign, now and then zero, a tiny or a
    // huge number, or an infinity.
    double calibrationNumber() {
        switch (below(16)) {
            case 0:
                return 0.0;
            case 1:
                return -0.0;
            case 2:
                return std::numeric_limits<double>::infinity();
            case 3:
                return 1e-300 * static_cast<double>(next() >> 11);
            case 4:
                return 1e290 * static_cast<double>(below(1000));
            default: {
                const double unit = static_cast<double>(next() >> 11) / 9007199254740992.0;
                return (below(2) != 0 ? -1.0 : 1.0) * unit * 10.0;
            }
        }
    }
    // A code of `bits` bits: the extremes, zero and −1 often, otherwise anything.
    int32_t code(int bits) {
        const int32_t top = (1 << (bits - 1)) - 1;
        switch (below(8)) {
            case 0:
                return top;
            case 1:
                return -top - 1;
            case 2:
                return 0;
            case 3:
                return -1;
            default:
                return static_cast<int32_t>(below(1u << bits)) - top - 1;
        }
    }
    // A word of form `Form` with tag `tag`, a random code and random unused bits.
    template <class Form>
    uint32_t word(uint32_t tag) {
        const int32_t value = code(Form::kCodeBits);
        return caller_records::wordOf<Form>(tag, value, static_cast<uint32_t>(next()));
    }
    // A list entry that is no channel number 1..channelCount.
    int32_t oddEntry(int32_t channelCount) {
        const int32_t odd[] = {0,
                               -1,
                               channelCount + 1,
                               1000,
                               std::numeric_limits<int32_t>::min(),
                               std::numeric_limits<int32_t>::max()};
        return odd[below(6)];
    }

private:
    uint64_t state_;
};

// An output area of `size` bytes that starts `offset` bytes (a multiple of 4) past a 64-byte
// boundary, 4 unless asked otherwise (so on no 8-byte boundary), followed by a guard zone;
// everything is filled with one pattern first, so writes outside show in bytes().
class GuardedOutput {
public:
    static constexpr size_t kGuard = 64;
    explicit GuardedOutput(size_t size, size_t offset = 4) : storage_(size + kGuard + 128, 0xA5) {
        const auto address = reinterpret_cast<uintptr_t>(storage_.data());
        start_ = ((address + 63) / 64 * 64 + offset % 64) - address;
        size_ = size;
    }
    unsigned char* data() { return storage_.data() + start_; }
    std::vector<unsigned char> bytes() const {
        return {storage_.begin() + static_cast<std::ptrdiff_t>(start_),
                storage_.begin() + static_cast<std::ptrdiff_t>(start_ + size_ + kGuard)};
    }

private:
    std::vector<unsigned char> storage_;
    size_t start_, size_;
};

// A text buffer whose every byte is compared, not only the message.
class ErrorText {
public:
    ErrorText() { std::memset(text_, 0x5A, sizeof text_); }
    char* data() { return text_; }
    std::string str() const { return std::string(text_, sizeof text_); }

private:
    char text_[64];
};

// What one call did: its status, the whole text buffer, and its outputs byte for byte with their
// guard zones (one array, or one a channel).
struct Run {
    int32_t status;
    std::string text;
    std::vector<std::vector<unsigned char>> output;
};

// A vector level's call against the scalar walk's, everything compared.
inline void expectSame(const Run& got, const Run& wanted) {
    ASSERT_EQ(got.status, wanted.status);
    ASSERT_EQ(got.text, wanted.text);
    ASSERT_EQ(got.output, wanted.output);
}

inline const char* levelName(ostrel::VectorLevel level) {
    switch (level) {
        case ostrel::VectorLevel::Scalar:
            return "Scalar";
        case ostrel::VectorLevel::Sse2:
            return "SSE2";
        case ostrel::VectorLevel::Avx2:
            return "AVX2";
        case ostrel::VectorLevel::Avx512:
            return "AVX512";
    }
    return "?";
}

}  // namespace kernel_support

namespace ostrel {
// Levels print by name in test messages.
inline void PrintTo(VectorLevel level, std::ostream* out) {
    *out << kernel_support::levelName(level);
}
}  // namespace ostrel
