// The setup file of a conversion: which instrument family, its calibration, its scan lists and the
// selection, read from JSON (comments allowed) and checked against what the family's records hold.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "family_traits.h"
#include "ostrel_host.h"

namespace ostrel::host {

// One calibration of one channel: for the main family range 0 only, for the range family
// one per range. The LYRA module uses positiveGain as its single gain.
struct GainOffset {
    double offset = 0;
    double positiveGain = 0;
    double negativeGain = 0;
};

struct ChannelSetup {
    std::array<GainOffset, traitsOf(Family::Range).ranges> ranges{};
    // LYRA linearity rows: at most a row's nonzero breakpoints and their divisors.
    std::vector<int32_t> breakpoints;
    std::vector<double> coefficients;
    // What a viewer shows for the channel, where the setup names it.
    std::optional<std::string> name, unit;
};

struct Setup {
    std::string text;  // as it was read, byte for byte
    std::string json;  // the same fields as plain JSON: no comments, keys in order, UTF-8
    std::string path;  // the file name the messages begin with
    Family family = Family::Main;
    std::map<int, ChannelSetup> channels;  // by channel number
    std::vector<int32_t> listA, listB;     // listB stays empty on the LYRA module
    bool selectedOnly = false;             // a selection was given
    std::vector<int32_t> selectionA, selectionB;
    std::array<int32_t, traitsOf(Family::Range).groups> groupRange{};  // range family
    double codeScale = 1;                                              // LYRA module
    bool linearity = true;                                             // LYRA module

    const FamilyTraits& traits() const { return traitsOf(family); }
    // Words in one frame of the capture.
    int frameLength() const { return static_cast<int>(listA.size() + listB.size()); }
};

// The longest setup text read: anything longer is refused before it is parsed.
inline constexpr size_t kSetupTextLimit = OSTREL_HOST_SETUP_TEXT_LIMIT;

// Reads and checks the setup `text`; `fileName` begins every message. Throws HostError (bad setup)
// with a message that names the file and the field.
Setup readSetup(std::string text, std::string fileName);

}  // namespace ostrel::host
