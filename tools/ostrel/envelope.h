// The min/max envelope of a capture, channel by channel: its frames fall into buckets of equal
// length, and each channel keeps the lowest and the highest value it took in each bucket (peak
// detect, as an oscilloscope does), so a spike of a single word survives any reduction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "family.h"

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

// The shortest bucket that fits `totalFrames` frames into at most `maxBuckets` buckets: frame f
// falls into bucket f / framesPerBucket.
int64_t framesPerBucket(int64_t totalFrames, int64_t maxBuckets);

// Reduces the values of a translation, fed chunk after chunk, to their envelope.
class EnvelopeReducer {
public:
    // `positions`: the frame, position by position, as the values come.
    EnvelopeReducer(const std::vector<FramePosition>& positions, int64_t framesPerBucket);

    // `count` values of consecutive frame positions from the start of frame `firstFrame`, as the
    // translation writes them (left-out positions hold the skip value and are ignored). Chunks
    // follow one another frame by frame; a count that ends inside a frame ends the capture there.
    void add(const double* values, size_t count, uint64_t firstFrame);

    Envelope finish();

private:
    void foldPositions();

    int frameLength_;
    std::vector<int> slot_;  // per position: its channel's index in envelope_.channels, or -1
    // Per position: the lowest and highest value in the current bucket (+inf and -inf: none yet).
    std::vector<double> low_, high_;
    int64_t bucket_ = -1;  // the current bucket
    bool ended_ = false;   // a frame was cut short
    Envelope envelope_;
};

}  // namespace ostrel::tool
