// The min/max envelope of a capture, channel by channel: its frames fall into buckets of equal
// length, and each channel keeps the lowest and the highest value it took in each bucket (peak
// detect, as an oscilloscope does), so a spike of a single word survives any reduction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "value_table.h"

namespace ostrel::tool {

struct ChannelEnvelope {
    int channel;  // channel number
    // One element a bucket; NaN in both where the channel has no value in the bucket.
    std::vector<double> low, high;
};

struct Envelope {
    int64_t framesPerBucket = 1;
    int64_t frames = 0;   // frames reduced, a frame cut short by a mismatch included
    int64_t buckets = 0;  // buckets that hold them
    // The channels of converted positions, by channel number. A channel that only stands at
    // positions the selection leaves out has none.
    std::vector<ChannelEnvelope> channels;
};

// Reduces the interleaved f64 table of a conversion, chunk after chunk, to at most `maxBuckets`
// buckets. With the capture's frame count known, a bucket is the shortest that fits them:
// ⌈frames ÷ maxBuckets⌉ frames, frame f in bucket f ÷ that. Without it (a stream) a bucket starts
// as one frame and doubles, neighbours merged, whenever the frames would need more buckets.
// Positions the selection leaves out never enter it.
class EnvelopeReducer final : public ValueSink {
public:
    EnvelopeReducer(int64_t maxBuckets, std::optional<int64_t> totalFrames);

    void begin(const TableShape& shape) override;
    // Chunks follow one another frame by frame; one that ends inside a frame (cut short by a
    // mismatch) ends the capture there.
    void write(const ValueChunk& chunk) override;
    void finish() override;

    // After finish().
    const Envelope& envelope() const { return envelope_; }

private:
    void startBucket(int64_t bucket);
    void foldPositions();
    void mergeBucketPairs();

    int64_t maxBuckets_;
    int frameLength_ = 0;
    std::vector<int> slot_;  // per position: its channel's index in envelope_.channels, or -1
    // Per position: the lowest and highest value in the current bucket (+inf and -inf: none yet).
    std::vector<double> low_, high_;
    int64_t bucket_ = -1;  // the current bucket, -1 when the accumulators are empty
    bool ended_ = false;   // a frame was cut short
    Envelope envelope_;
};

}  // namespace ostrel::tool
