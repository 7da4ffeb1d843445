// The caller's records as every C++ harness builds them (the suites, the kernel tests, the fuzz
// targets and the benchmarks): the word forms, the positions of a frame in a scan list, each
// family's calibration written channel by channel, and the records of one block call held by
// value. Header-only and free of any test framework. What a harness adds is its own: where the
// numbers come from (a table of cases, a random source, a fuzz input, a fixed sequence) and where
// the records lie.
#pragma once

#include <cstdint>
#include <cstring>

#include "family_traits.h"
#include "ostrel_math.h"
#include "ostrelm_math.h"

namespace caller_records {

// The word forms: where the five tag bits (channel index) start, how many bits the code has (two's
// complement), both from the family table, and the bits that play no part.
struct Word24Form {
    static constexpr int kTagShift = ostrel::host::traitsOf(ostrel::host::Family::Main).tagShift;
    static constexpr int kCodeBits = ostrel::host::traitsOf(ostrel::host::Family::Main).codeBits;
    static constexpr uint32_t kUnusedBits =
        ostrel::host::unusedBits(ostrel::host::traitsOf(ostrel::host::Family::Main));  // 26..24
};
struct Word18Form {
    static constexpr int kTagShift = ostrel::host::traitsOf(ostrel::host::Family::Range).tagShift;
    static constexpr int kCodeBits = ostrel::host::traitsOf(ostrel::host::Family::Range).codeBits;
    static constexpr uint32_t kUnusedBits =
        ostrel::host::unusedBits(ostrel::host::traitsOf(ostrel::host::Family::Range));  // 31..23
};

template <class Form>
inline constexpr uint32_t kCodeMask = (1u << Form::kCodeBits) - 1;

// A word of form `Form`: tag `tag` (not masked, so a tag of 32 or more shows as what it sets), the
// low kCodeBits bits of `code`, and of `unused` only the unused bits.
template <class Form>
constexpr uint32_t wordOf(uint32_t tag, int32_t code, uint32_t unused = 0) {
    return (tag << Form::kTagShift) | (static_cast<uint32_t>(code) & kCodeMask<Form>) |
           (unused & Form::kUnusedBits);
}

// The word of channel number `channel` (tag channel − 1) with code `code`.
inline constexpr uint32_t word24(int channel, int32_t code) {
    return wordOf<Word24Form>(static_cast<uint32_t>(channel - 1), code);
}
inline constexpr uint32_t word18(int channel, int32_t code) {
    return wordOf<Word18Form>(static_cast<uint32_t>(channel - 1), code);
}

// Frame positions. A paired frame (main and range families) is 2 × listLength positions, position
// j at listA[j / 2] for even j and listB[j / 2] for odd j; a Lyra frame is listA alone. A
// selection has the scan list's layout: its marks sit where the entries do.
template <class List>
inline int32_t& pairedPosition(List& list, int32_t j) {
    return (j % 2 != 0 ? list.listB : list.listA)[j / 2];
}
template <class List>
inline int32_t pairedPosition(const List& list, int32_t j) {
    return (j % 2 != 0 ? list.listB : list.listA)[j / 2];
}

// One channel's numbers as a caller writes them; the Lyra family reads one gain for either sign,
// the positive one.
struct ChannelNumbers {
    double positiveGain, negativeGain, offset;
};

// Channel index c of the main family: the offset in the calibration record, the pair in the table
// it points to.
inline void setMainChannel(CalibrationSet& calibration, GainPair* pairs, int c,
                           const ChannelNumbers& n) {
    calibration.offset[c] = n.offset;
    pairs[c] = {n.positiveGain, n.negativeGain};
}

// Channel index c of the Lyra family; the gain array may lie on a 4-byte boundary.
inline void setLyraChannel(LyraCalibrationSet& calibration, double* gains, int c,
                           const ChannelNumbers& n) {
    std::memcpy(gains + c, &n.positiveGain, sizeof n.positiveGain);
    calibration.offset[c] = n.offset;
}

// Channel index c of the range family in range `range`.
inline void setRangeChannel(RangeOffsetTable& offsets, RangeGainTable& gains, int range, int c,
                            const ChannelNumbers& n) {
    offsets.offset[range][c] = n.offset;
    gains.pair[range][c] = {n.positiveGain, n.negativeGain};
}

// One Lyra linearity row: `used` breakpoints and coefficients from index 0, the rest of the row
// as the caller left it.
inline void setLinearityRow(LinearityTable& table, int c, const int32_t* breakpoints,
                            const double* coefficients, int used) {
    std::memcpy(table.breakpoint[c], breakpoints, static_cast<size_t>(used) * sizeof(int32_t));
    std::memcpy(table.coefficient[c], coefficients, static_cast<size_t>(used) * sizeof(double));
}

// The records of one block call of each family, by value: a copy points at its own tables.
struct MainBlockRecords {
    CalibrationSet calibration{};
    GainPair pairs[32]{};
    ScanList list{}, selection{};

    MainBlockRecords() { calibration.gains = pairs; }
    MainBlockRecords(const MainBlockRecords& other) { *this = other; }
    MainBlockRecords& operator=(const MainBlockRecords& other) {
        std::memcpy(static_cast<void*>(this), &other, sizeof other);
        calibration.gains = pairs;
        return *this;
    }
    void setChannel(int c, const ChannelNumbers& n) { setMainChannel(calibration, pairs, c, n); }
};

struct LyraBlockRecords {
    LyraCalibrationSet calibration{};
    double gains[16]{};
    LinearityTable linearity{};
    ScanList list{}, selection{};

    LyraBlockRecords() { calibration.gains = gains; }
    LyraBlockRecords(const LyraBlockRecords& other) { *this = other; }
    LyraBlockRecords& operator=(const LyraBlockRecords& other) {
        std::memcpy(static_cast<void*>(this), &other, sizeof other);
        calibration.gains = gains;
        return *this;
    }
    void setChannel(int c, const ChannelNumbers& n) { setLyraChannel(calibration, gains, c, n); }
};

struct RangeBlockRecords {
    RangeOffsetTable offsets{};
    RangeGainTable gains{};
    RangeScanList list{}, selection{};

    void setChannel(int range, int c, const ChannelNumbers& n) {
        setRangeChannel(offsets, gains, range, c, n);
    }
};

}  // namespace caller_records
