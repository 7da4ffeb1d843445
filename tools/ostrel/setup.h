// The setup file of a conversion: which instrument family, its calibration, its scan lists and the
// selection, read from JSON (comments allowed) and checked against what the family's records hold.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::tool {

enum class Family {
    Main,   // 24-bit words, 32 channels, two interleaved scan lists, a gain pair per channel
    Lyra,   // the 16-channel LYRA module: one list, one gain per channel, linearity correction
    Range,  // 18-bit words, 32 channels, calibration per range, one range per channel group
};

const char* familyName(Family family);

// What a family's records can hold.
struct FamilyLimits {
    int channels;      // channel numbers run 1..channels
    int listCapacity;  // entries of each scan list
    bool pairedLists;  // frames alternate listA and listB
};
FamilyLimits limitsOf(Family family);

// One calibration of one channel: for the main family range 0 only, for the range-selected family
// one per range. The LYRA module uses positiveGain as its single gain.
struct GainOffset {
    double offset = 0;
    double positiveGain = 0;
    double negativeGain = 0;
};

struct ChannelSetup {
    std::array<GainOffset, 3> ranges{};
    // LYRA linearity rows: at most 10 nonzero breakpoints and their divisors.
    std::vector<int32_t> breakpoints;
    std::vector<double> coefficients;
};

struct Setup {
    std::string path;
    Family family = Family::Main;
    std::map<int, ChannelSetup> channels;  // by channel number
    std::vector<int32_t> listA, listB;     // listB stays empty on the LYRA module
    bool selectedOnly = false;             // a selection was given
    std::vector<int32_t> selectionA, selectionB;
    std::array<int32_t, 4> groupRange{};  // range-selected family
    double codeScale = 1;                 // LYRA module
    bool linearity = true;                // LYRA module

    // Words in one frame of the capture.
    int frameLength() const;
};

// A setup that cannot be used; the message names the file and the field or line.
struct SetupError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads and checks the setup file at `path`. Throws SetupError.
Setup readSetup(const std::string& path);

}  // namespace ostrel::tool
