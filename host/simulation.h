// A simulated instrument: the words of any run of frames of a setup, each position's word the
// encoding of its channel's values at that frame, with faults on request. Every frame depends on
// its number alone, so runs made in pieces, in any order or on several threads, join into the
// same capture.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "encoding.h"
#include "family_records.h"
#include "signals.h"

namespace ostrel::host {

// Where a channel's values come from: a waveform, or values one a frame (frames past their end
// repeat the last).
struct ChannelSource {
    Signal signal = Signal::parse("0");
    std::shared_ptr<const std::vector<double>> values;
};

struct WrongTag {
    uint64_t frame;
    int position;  // this word carries the tag of the next channel (channel 32: of channel 1)
};

struct SimulationFaults {
    std::vector<WrongTag> wrongTags;
    bool unusedBits = false;  // every word's unused bits set
};

class SimulatedInstrument {
public:
    // `sources` by channel number; a listed channel without one carries 0. `rate`: frames a
    // second, for the waveforms. Throws EncodingError for a listed channel that cannot be
    // encoded.
    SimulatedInstrument(const FamilyRecords& records, std::map<int, ChannelSource> sources,
                        double rate, SimulationFaults faults, OutOfSpan outOfSpan);
    // The same with the frame's encoders made already (frameEncoderOf(records)).
    SimulatedInstrument(const FamilyRecords& records, FrameEncoder encoders,
                        std::map<int, ChannelSource> sources, double rate, SimulationFaults faults,
                        OutOfSpan outOfSpan);

    int frameLength() const { return encoders_.frameLength(); }

    // The words of frames [first, first + count): count × frameLength(). Throws EncodingError
    // for a value refused (NaN, or beyond its channel's span with OutOfSpan::Refuse).
    void frames(uint64_t first, uint64_t count, uint32_t* words, EncodingCounts& counts) const;

private:
    const FamilyTraits& traits_;
    std::map<int, ChannelSource> sources_;
    double rate_;
    SimulationFaults faults_;
    OutOfSpan outOfSpan_;
    FrameEncoder encoders_;
};

// Encoders of every position of the records' frame (one per channel, shared by its positions).
FrameEncoder frameEncoderOf(const FamilyRecords& records);

// The channel number and the text after '=' of "CHANNEL=TEXT", the channel one the records'
// frame lists. Throws SignalError "ASSIGNMENT: ..." (a refused argument) otherwise.
std::pair<int, std::string> channelAssignment(const FamilyRecords& records,
                                              const std::string& assignment);

// The sources of "CHANNEL=EXPRESSION" texts, each channel at most once. Throws SignalError
// "ASSIGNMENT: ..." for one that does not parse, names a channel outside the frame or one given
// before.
std::map<int, ChannelSource> signalSources(const FamilyRecords& records,
                                           const std::vector<std::string>& assignments);

}  // namespace ostrel::host
