// What each family's records hold, one table read off the public structs, so that no channel count,
// list capacity or code width is written twice: the host layer, the tool, the libraries' tests and
// (through ostrel_host.h) the package all read it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "ostrel_math.h"
#include "ostrelm_math.h"

namespace ostrel::host {

enum class Family {
    Main,   // 24-bit words, 32 channels, two interleaved scan lists, a gain pair per channel
    Lyra,   // the 16-channel LYRA module: one list, one gain per channel, linearity correction
    Range,  // 18-bit words, 32 channels, calibration per range, one range per channel group
};

struct FamilyTraits {
    Family family;
    const char* name;  // the setup's "family" value
    int channels;      // channel numbers run 1..channels
    int listCapacity;  // entries of each scan list
    bool pairedLists;  // frames alternate listA and listB
    int codeBits;      // the word's low bits hold the signed code
    int tagShift;      // the 5-bit channel tag (channel index) starts at this bit
    int ranges;        // calibration ranges per channel
    int groups;        // channel groups that each take one range (0: none)
    int breakpoints;   // linearity breakpoints per channel (0: no correction)
};

template <class Array, unsigned Dimension = 0>
constexpr int extentOf = static_cast<int>(std::extent_v<Array, Dimension>);

inline constexpr FamilyTraits kFamilyTraits[] = {
    {Family::Main, "main", extentOf<decltype(CalibrationSet::offset)>,
     extentOf<decltype(ScanList::listA)>, true, 24, 27, 1, 0, 0},
    {Family::Lyra, "lyra", extentOf<decltype(LinearityTable::breakpoint)>,
     extentOf<decltype(ScanList::listA)>, false, 24, 27, 1, 0,
     extentOf<decltype(LinearityTable::breakpoint), 1>},
    {Family::Range, "range", extentOf<decltype(RangeOffsetTable::offset), 1>,
     extentOf<decltype(RangeScanList::listA)>, true, 18, 18,
     extentOf<decltype(RangeOffsetTable::offset)>, extentOf<decltype(RangeScanList::groupRange)>,
     0},
};

constexpr const FamilyTraits& traitsOf(Family family) {
    return kFamilyTraits[static_cast<int>(family)];
}

static_assert(traitsOf(Family::Main).family == Family::Main &&
              traitsOf(Family::Lyra).family == Family::Lyra &&
              traitsOf(Family::Range).family == Family::Range);
// The records hold what the table says for every family that uses them.
static_assert(extentOf<decltype(LinearityTable::coefficient)> == traitsOf(Family::Lyra).channels);
static_assert(extentOf<decltype(RangeGainTable::pair)> == traitsOf(Family::Range).ranges);

// The channel number a word's tag names (1..32).
constexpr int taggedChannel(const FamilyTraits& traits, uint32_t word) {
    return static_cast<int>((word >> traits.tagShift) & 0x1Fu) + 1;
}

// The group of channel number `channel` in a family with groups: the channels take them in turn.
constexpr int groupOf(const FamilyTraits& traits, int channel) {
    return (channel - 1) % traits.groups;
}

// The bits of a word that neither the tag nor the code uses.
constexpr uint32_t unusedBits(const FamilyTraits& traits) {
    uint64_t used = ((uint64_t{1} << traits.codeBits) - 1) | (uint64_t{0x1F} << traits.tagShift);
    return static_cast<uint32_t>(~used);
}

}  // namespace ostrel::host
