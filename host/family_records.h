// A family's records filled from a setup, and its block exports behind one interface, so that the
// checked conversion does not care which library and which record layout serve a block.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "encoding.h"
#include "setup.h"

namespace ostrel::host {

// One position of a frame: the channel number its scan list names and whether it is converted.
struct FramePosition {
    int channel;
    bool converted;
};

class FamilyRecords {
public:
    virtual ~FamilyRecords() = default;

    const FamilyTraits& traits() const { return *traits_; }
    // The frame, position by position, in capture order.
    const std::vector<FramePosition>& positions() const { return positions_; }
    int frameLength() const { return static_cast<int>(positions_.size()); }

    // The family's block exports; each returns the library's status.
    virtual int32_t translate(const uint32_t* words, double* values, int32_t frames,
                              char* errorText) const = 0;
    virtual int32_t translateFloat(const uint32_t* words, float* values, int32_t frames,
                                   char* errorText) const = 0;
    // channelValues holds traits().channels pointers, by channel index.
    virtual int32_t transpose(const uint32_t* words, double* const* channelValues, int32_t frames,
                              char* errorText) const = 0;
    // Whether the family's transposition compares every converted word's tag (the main
    // family's takes each word's channel from the scan list alone).
    virtual bool transpositionChecksTags() const { return true; }
    // The family's single-code export: the value of `word`'s code for channel number `channel`, in
    // calibration range `range` where the family has ranges; none where the library refuses.
    virtual std::optional<double> convertCode(uint32_t word, int channel, int range) const = 0;
    // The encoder of channel number `channel` with these records (the range family: in its
    // group's range). Throws host::EncodingError for a channel that cannot be encoded.
    virtual host::ChannelEncoder channelEncoder(int channel) const = 0;

protected:
    explicit FamilyRecords(const Setup& setup) : traits_(&setup.traits()) {}

    const FamilyTraits* traits_;
    std::vector<FramePosition> positions_;
};

// The records of the setup's family.
std::unique_ptr<FamilyRecords> makeFamilyRecords(const Setup& setup);

// The value of `word`'s code (its tag plays no part) for calibrated channel number `channel`, in
// calibration range `range` where the family has ranges (-1: the range of the channel's group;
// the other families take -1 only). Throws HostError (refused argument) naming what it refuses.
double convertOneCode(const Setup& setup, const FamilyRecords& records, int channel, uint32_t word,
                      int range);

}  // namespace ostrel::host
