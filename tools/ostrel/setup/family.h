// A family's records filled from a setup, and its block exports behind one interface, so that the
// conversion loop does not care which library and which record layout serve the capture.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "encoding.h"
#include "setup.h"

namespace ostrel::tool {

// One position of a frame: the channel number its scan list names and whether it is converted.
struct FramePosition {
    int channel;
    bool converted;
};

class BlockConverter {
public:
    virtual ~BlockConverter() = default;

    const FamilyTraits& traits() const { return *traits_; }
    // The frame, position by position, in capture order.
    const std::vector<FramePosition>& positions() const { return positions_; }
    int frameLength() const { return static_cast<int>(positions_.size()); }

    // The family's block exports; each returns the library's status.
    virtual int32_t translate(const uint32_t* words, double* values, int32_t frames,
                              char* errorText) const = 0;
    virtual int32_t translateFloat(const uint32_t* words, float* values, int32_t frames,
                                   char* errorText) const = 0;
    // The family's single-code export: the value of `word`'s code for channel number `channel`, in
    // calibration range `range` where the family has ranges; none where the library refuses.
    virtual std::optional<double> convertCode(uint32_t word, int channel, int range) const = 0;
    // The encoder of channel number `channel` with these records (the range family: in its
    // group's range). Throws host::EncodingError for a channel that cannot be encoded.
    virtual host::ChannelEncoder channelEncoder(int channel) const = 0;

protected:
    explicit BlockConverter(const Setup& setup) : traits_(&setup.traits()) {}

    const FamilyTraits* traits_;
    std::vector<FramePosition> positions_;
};

// The converter of the setup's family.
std::unique_ptr<BlockConverter> makeBlockConverter(const Setup& setup);

}  // namespace ostrel::tool
