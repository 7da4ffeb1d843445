/*
 * Produces the words of a simulated capture one frame position at a time: a channel's values for
 * the whole run go into a column, its encoder spreads them over the block, and the requested
 * faults are laid over the finished words. The functions before the class prepare its input, the
 * encoders from the records and the sources from assignment texts. frames() changes no member and
 * has its own column, so threads can share an instrument if each brings its own words and counts.
 */
#include "simulation.h"

#include <algorithm>

namespace ostrel::host {

// Asks the records for an encoder once per channel, however often the scan lists repeat it; each
// position then receives a copy, in frame order.
FrameEncoder frameEncoderOf(const FamilyRecords& records) {
    std::map<int, ChannelEncoder> byChannel;
    std::vector<ChannelEncoder> positions;
    for (const FramePosition& position : records.positions()) {
        auto found = byChannel.find(position.channel);
        if (found == byChannel.end())
            found =
                byChannel.emplace(position.channel, records.channelEncoder(position.channel)).first;
        positions.push_back(found->second);
    }
    return FrameEncoder(std::move(positions));
}

std::pair<int, std::string> channelAssignment(const FamilyRecords& records,
                                              const std::string& assignment) {
    // Only the first equals sign separates, so later ones stay in the returned text.
    size_t equals = assignment.find('=');
    if (equals == std::string::npos) throw SignalError(assignment + ": expected CHANNEL=...");
    std::string number = assignment.substr(0, equals);
    int channel = 0;
    // At most eight digits pass, so std::stoi can neither overflow nor meet a sign or a blank.
    bool digits = !number.empty() && number.size() < 9 &&
                  number.find_first_not_of("0123456789") == std::string::npos;
    if (digits) channel = std::stoi(number);
    bool listed = false;
    for (const FramePosition& position : records.positions())
        listed = listed || position.channel == channel;
    // Comes before the test of `listed`, which was worked out with channel 0 if the number was
    // malformed and means nothing then.
    if (!digits) throw SignalError(assignment + ": \"" + number + "\" is not a channel number");
    if (!listed)
        throw SignalError(assignment + ": channel " + number + " is not in the setup's frame");
    return {channel, assignment.substr(equals + 1)};
}

std::map<int, ChannelSource> signalSources(const FamilyRecords& records,
                                           const std::vector<std::string>& assignments) {
    std::map<int, ChannelSource> sources;
    for (const std::string& assignment : assignments) {
        auto [channel, expression] = channelAssignment(records, assignment);
        if (sources.count(channel))
            throw SignalError(assignment + ": channel " + std::to_string(channel) +
                              " has its values already");
        try {
            sources[channel].signal = Signal::parse(expression);
        } catch (const SignalError& e) {
            throw SignalError(assignment + ": " + e.what());
        }
    }
    return sources;
}

SimulatedInstrument::SimulatedInstrument(const FamilyRecords& records,
                                         std::map<int, ChannelSource> sources, double rate,
                                         SimulationFaults faults, OutOfSpan outOfSpan)
    : SimulatedInstrument(records, frameEncoderOf(records), std::move(sources), rate,
                          std::move(faults), outOfSpan) {}

// `encoders` must belong to the same records, as frames() looks up sources by the encoders'
// channel numbers. The traits are held by reference and must outlive the instrument.
SimulatedInstrument::SimulatedInstrument(const FamilyRecords& records, FrameEncoder encoders,
                                         std::map<int, ChannelSource> sources, double rate,
                                         SimulationFaults faults, OutOfSpan outOfSpan)
    : traits_(records.traits()),
      sources_(std::move(sources)),
      rate_(rate),
      faults_(std::move(faults)),
      outOfSpan_(outOfSpan),
      encoders_(std::move(encoders)) {
    // emplace leaves a source that was given untouched and adds the constant 0 for a channel
    // without one, so the lookup in frames() finds every listed channel.
    for (const FramePosition& position : records.positions())
        sources_.emplace(position.channel, ChannelSource{});
}

void SimulatedInstrument::frames(uint64_t first, uint64_t count, uint32_t* words,
                                 EncodingCounts& counts) const {
    int length = frameLength();
    std::vector<double> column(static_cast<size_t>(count));
    for (int p = 0; p < length; ++p) {
        const ChannelEncoder& encoder = encoders_.position(p);
        const ChannelSource& source = sources_.at(encoder.channel());
        if (source.values) {
            // The list needs at least one value, because the last is repeated: with three values,
            // frame 5 takes index 2.
            const std::vector<double>& values = *source.values;
            for (size_t f = 0; f < column.size(); ++f)
                column[f] = values[std::min<uint64_t>(first + f, values.size() - 1)];
        } else {
            source.signal.sample(first, column.size(), rate_, column.data());
        }
        // Position p starts at word p and advances by one frame: with four words a frame, position
        // 1 fills words 1, 5, 9 and so on.
        encoder.encodeWords(column.data(), 1, column.size(), words + p, length, outOfSpan_, counts);
    }
    size_t total = static_cast<size_t>(count) * length;
    if (faults_.unusedBits)
        for (size_t i = 0; i < total; ++i) words[i] |= unusedBits(traits_);
    // Fault frames are numbered from the start of the capture, so a run made in pieces applies
    // each fault only in the piece that holds its frame.
    for (const WrongTag& fault : faults_.wrongTags) {
        if (fault.frame < first || fault.frame >= first + count) continue;
        uint32_t& word = words[(fault.frame - first) * length + fault.position];
        // The tag is a five-bit field that wraps from 31 to 0; the bits around it are kept.
        // Listing the same word twice moves its tag on by two.
        uint32_t tag = (word >> traits_.tagShift) & 0x1Fu;
        word = (word & ~(0x1Fu << traits_.tagShift)) | (((tag + 1) % 32) << traits_.tagShift);
    }
}

}  // namespace ostrel::host
