// What every fuzz target shares: caller buffers of exactly the sizes an export may touch (so any
// access past them is an AddressSanitizer report), argument values drawn both inside and outside
// the limits, exact comparison of values, and the channel-mismatch text as a caller expects it.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace fuzzing {

// Ends the run; libFuzzer keeps the input that led here as a crash artifact.
[[noreturn]] inline void fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "fuzz invariant violated: %s at %s:%d\n", condition, file, line);
    std::abort();
}
#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::fuzzing::fail(#condition, __FILE__, __LINE__))

// The byte every caller buffer holds before a call, so that an untouched byte can be told apart.
constexpr unsigned char kUntouchedByte = 0xA5;

// A heap block of exactly `size` bytes, pre-filled with kUntouchedByte. Blocks are allocated one by
// one, so a read or write one byte past any of them lands in ASan's red zone.
class Block {
public:
    explicit Block(size_t size) { allocate(size); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { std::free(bytes_); }

    // Replaces the block by a new one of `size` bytes.
    void reset(size_t size) {
        std::free(bytes_);
        allocate(size);
    }

    size_t size() const { return size_; }
    unsigned char* bytes() { return bytes_; }
    const unsigned char* bytes() const { return bytes_; }
    template <class T>
    T* as() {
        return reinterpret_cast<T*>(bytes_);
    }
    // Fills the whole block with bytes of a generator seeded from the input: garbage in the bytes
    // an operation must not read, without spending the input on it.
    void scramble(FuzzedDataProvider& input) {
        uint32_t state = input.ConsumeIntegral<uint32_t>() | 1u;
        for (size_t i = 0; i < size_; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            bytes_[i] = static_cast<unsigned char>(state);
        }
    }
    bool untouchedFrom(size_t first) const {
        for (size_t i = first; i < size_; ++i)
            if (bytes_[i] != kUntouchedByte) return false;
        return true;
    }

private:
    void allocate(size_t size) {
        size_ = size;
        bytes_ = static_cast<unsigned char*>(std::malloc(size));
        if (bytes_ == nullptr && size != 0) std::abort();
        if (size != 0) std::memset(bytes_, kUntouchedByte, size);
    }

    size_t size_ = 0;
    unsigned char* bytes_ = nullptr;
};

// An i32 argument or field: mostly within [low, high], sometimes a value just outside, an extreme
// or anything at all.
inline int32_t pickInt(FuzzedDataProvider& input, int32_t low, int32_t high) {
    switch (input.ConsumeIntegralInRange<int>(0, 15)) {
        case 0:
            return low - 1;
        case 1:
            return high + 1;
        case 2:
            return std::numeric_limits<int32_t>::min();
        case 3:
            return std::numeric_limits<int32_t>::max();
        case 4:
            return input.ConsumeIntegral<int32_t>();
        default:
            return input.ConsumeIntegralInRange<int32_t>(low, high);
    }
}

// An f64 argument or field: small decimal-looking values, signed zeros, infinities, NaNs,
// subnormals, huge values or any bit pattern.
inline double pickDouble(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 11)) {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return std::numeric_limits<double>::infinity();
        case 2:
            return -std::numeric_limits<double>::infinity();
        case 3:
            return input.ConsumeBool() ? 0.0 : -0.0;
        case 4:
            return std::numeric_limits<double>::denorm_min() * input.ConsumeIntegral<int16_t>();
        case 5:
            return std::numeric_limits<double>::max() / (1 + input.ConsumeIntegral<uint8_t>());
        case 6: {
            const uint64_t bits = input.ConsumeIntegral<uint64_t>();
            double value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        default:
            return input.ConsumeIntegralInRange<int32_t>(-100000, 100000) *
                   std::pow(10.0, input.ConsumeIntegralInRange<int>(-8, 3));
    }
}

// Equal bit for bit, or both NaN: the payload a NaN carries depends on operand order, which a
// compiler may choose for a commutative product.
inline bool sameValue(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}
inline bool sameValue(float a, float b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

template <class Value>
inline bool holds(const void* at, Value expected) {
    Value stored;
    std::memcpy(&stored, at, sizeof stored);
    return sameValue(stored, expected);
}

// The fill value of left-out positions: 1e32 as f64, and its f32 rounding, by bit pattern.
inline double skipValue(double) {
    const uint64_t bits = 0x4693B8B5B5056E17u;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
inline float skipValue(float) {
    const uint32_t bits = 0x749DC5AEu;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The channel-mismatch message in Windows-1251 ("ожидали канал %d, получили %d"), zero included.
inline std::string mismatchText(int32_t expected, int32_t received) {
    char text[64];
    std::snprintf(text, sizeof text,
                  "\xEE\xE6\xE8\xE4\xE0\xEB\xE8 \xEA\xE0\xED\xE0\xEB %d, "
                  "\xEF\xEE\xEB\xF3\xF7\xE8\xEB\xE8 %d",
                  static_cast<int>(expected), static_cast<int>(received));
    return std::string(text, std::strlen(text) + 1);
}

// The caller's message buffer: exactly the 39 bytes the longest message needs.
constexpr size_t kMismatchTextSize = 39;

// True when `text` holds exactly `expected` (its zero included) and nothing after it was touched.
inline bool holdsText(const Block& text, const std::string& expected) {
    return expected.size() <= text.size() &&
           std::memcmp(text.bytes(), expected.data(), expected.size()) == 0 &&
           text.untouchedFrom(expected.size());
}

// A word for a position whose list entry is `entry`, its 5-bit tag at bit `tagShift`: mostly with
// the tag that entry expects and any other bits, sometimes any word at all.
inline uint32_t wordFor(FuzzedDataProvider& input, int32_t entry, int32_t channelCount,
                        int tagShift) {
    const uint32_t word = input.ConsumeIntegral<uint32_t>();
    if (entry < 1 || entry > channelCount || input.ConsumeIntegralInRange<int>(0, 31) == 0)
        return word;
    return (word & ~(31u << tagShift)) | (static_cast<uint32_t>(entry - 1) << tagShift);
}

// A list length for lists of `capacity` entries: usually a short valid one (the frame loop is
// what matters, not its length), sometimes up to the capacity, or outside 0..capacity.
inline int32_t pickListLength(FuzzedDataProvider& input, int32_t capacity) {
    switch (input.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
            return pickInt(input, 0, capacity);
        case 1:
            return capacity - input.ConsumeIntegralInRange<int32_t>(0, 2);
        default:
            return input.ConsumeIntegralInRange<int32_t>(0, 20);
    }
}

// A list entry: mostly a channel number 1..channelCount, sometimes any tag's channel 1..32, 0, just
// above, or anything.
inline int32_t pickEntry(FuzzedDataProvider& input, int32_t channelCount) {
    if (input.ConsumeIntegralInRange<int>(0, 15) == 0) return input.ConsumeIntegralInRange(1, 32);
    return pickInt(input, 1, channelCount);
}

}  // namespace fuzzing
