#include "simulation.h"

#include <algorithm>

namespace ostrel::host {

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

SimulatedInstrument::SimulatedInstrument(const FamilyRecords& records,
                                         std::map<int, ChannelSource> sources, double rate,
                                         SimulationFaults faults, OutOfSpan outOfSpan)
    : traits_(records.traits()),
      sources_(std::move(sources)),
      rate_(rate),
      faults_(std::move(faults)),
      outOfSpan_(outOfSpan),
      encoders_(frameEncoderOf(records)) {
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
            const std::vector<double>& values = *source.values;
            for (size_t f = 0; f < column.size(); ++f)
                column[f] = values[std::min<uint64_t>(first + f, values.size() - 1)];
        } else {
            source.signal.sample(first, column.size(), rate_, column.data());
        }
        encoder.encodeWords(column.data(), 1, column.size(), words + p, length, outOfSpan_, counts);
    }
    size_t total = static_cast<size_t>(count) * length;
    if (faults_.unusedBits)
        for (size_t i = 0; i < total; ++i) words[i] |= unusedBits(traits_);
    for (const WrongTag& fault : faults_.wrongTags) {
        if (fault.frame < first || fault.frame >= first + count) continue;
        uint32_t& word = words[(fault.frame - first) * length + fault.position];
        uint32_t tag = (word >> traits_.tagShift) & 0x1Fu;
        word = (word & ~(0x1Fu << traits_.tagShift)) | (((tag + 1) % 32) << traits_.tagShift);
    }
}

}  // namespace ostrel::host
