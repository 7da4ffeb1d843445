/*
 * Reduces a stream of converted frames to the lowest and highest value per channel and bucket.
 * Values are first gathered per frame position; when the frame counter enters another bucket, the
 * positions are folded into their channels and cleared. Chunks must therefore arrive in frame
 * order, and the last bucket reaches the result in the finishing call, which comes once, after the
 * last chunk.
 */
#include "envelope.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace ostrel::tool {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

int64_t framesPerBucket(int64_t totalFrames, int64_t maxBuckets) {
    // Division rounded up: 10 frames in at most 4 buckets give (10 + 3) / 4 = 3 frames each,
    // filled 3, 3, 3 and 1. The floor of 1 covers an empty capture, since the result is later a
    // divisor. `maxBuckets` must be positive.
    return std::max<int64_t>(1, (totalFrames + maxBuckets - 1) / maxBuckets);
}

EnvelopeReducer::EnvelopeReducer(const std::vector<FramePosition>& positions,
                                 int64_t framesPerBucket)
    : frameLength_(static_cast<int>(positions.size())),
      slot_(positions.size(), -1),
      low_(positions.size(), kInfinity),
      high_(positions.size(), -kInfinity) {
    envelope_.framesPerBucket = framesPerBucket;
    std::vector<int> channels;
    for (const FramePosition& position : positions)
        if (position.converted) channels.push_back(position.channel);
    // Sorted and unique, as the binary search below requires: positions on channels 5, 2, 5 give
    // the list 2, 5 and the slots 1, 0, 1.
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    for (int channel : channels) envelope_.channels.push_back({channel, {}, {}});
    for (size_t j = 0; j < positions.size(); ++j) {
        if (!positions[j].converted) continue;
        slot_[j] = static_cast<int>(
            std::lower_bound(channels.begin(), channels.end(), positions[j].channel) -
            channels.begin());
    }
}

void EnvelopeReducer::add(const double* values, size_t count, uint64_t firstFrame) {
    // `envelope_.frames` is the next frame expected; a gap, a repeat or a chunk after a cut frame
    // would put values into the wrong bucket.
    if (ended_ || static_cast<int64_t>(firstFrame) != envelope_.frames)
        throw std::logic_error("envelope: chunks out of order");
    const size_t length = static_cast<size_t>(frameLength_);
    const int64_t wholeFrames = static_cast<int64_t>(count / length);
    const int64_t perBucket = envelope_.framesPerBucket;
    int64_t frame = envelope_.frames;
    const int64_t end = frame + wholeFrames;
    double* low = low_.data();
    double* high = high_.data();
    // Runs of frames within one bucket: the position accumulators take them without a test of
    // the bucket per value, and the loop over positions has no branch.
    while (frame < end) {
        const int64_t bucket = frame / perBucket;
        if (bucket != bucket_) {
            foldPositions();
            bucket_ = bucket;
        }
        // With 3 frames a bucket, a chunk of frames 2 to 6 splits into the runs 2, 3 to 5, and 6.
        const int64_t runEnd = std::min(end, (bucket + 1) * perBucket);
        for (; frame < runEnd; ++frame, values += length) {
            for (size_t j = 0; j < length; ++j) {
                double value = values[j];
                // A NaN compares false both ways, so it leaves the extremes as they were.
                low[j] = value < low[j] ? value : low[j];
                high[j] = value > high[j] ? value : high[j];
            }
        }
    }
    envelope_.frames = end;
    const size_t rest = count % length;
    if (rest == 0) return;
    // The frame the capture stops in: the positions before the failing word.
    const int64_t bucket = end / perBucket;
    // The cut frame may be the first of a new bucket: with 3 frames a bucket and `end` at 6, it
    // opens bucket 2.
    if (bucket != bucket_) {
        foldPositions();
        bucket_ = bucket;
    }
    for (size_t j = 0; j < rest; ++j) {
        low[j] = std::min(low[j], values[j]);
        high[j] = std::max(high[j], values[j]);
    }
    envelope_.frames = end + 1;
    ended_ = true;
}

// The position accumulators into their channels' current bucket, then cleared.
void EnvelopeReducer::foldPositions() {
    // Nothing has been gathered before the first bucket is entered.
    if (bucket_ < 0) return;
    const size_t bucket = static_cast<size_t>(bucket_);
    for (ChannelEnvelope& channel : envelope_.channels) {
        // Channels without a value grow too, so the vectors stay equally long and the first one
        // can stand for the bucket count.
        channel.low.resize(bucket + 1, kInfinity);
        channel.high.resize(bucket + 1, -kInfinity);
    }
    // Positions that share a channel are merged here; left-out ones are just cleared.
    for (int j = 0; j < frameLength_; ++j) {
        if (slot_[j] >= 0) {
            ChannelEnvelope& channel = envelope_.channels[slot_[j]];
            channel.low[bucket] = std::min(channel.low[bucket], low_[j]);
            channel.high[bucket] = std::max(channel.high[bucket], high_[j]);
        }
        low_[j] = kInfinity;
        high_[j] = -kInfinity;
    }
}

Envelope EnvelopeReducer::finish() {
    foldPositions();
    bucket_ = -1;
    envelope_.buckets = envelope_.channels.empty() || envelope_.frames == 0
                            ? 0
                            : static_cast<int64_t>(envelope_.channels.front().low.size());
    // A bucket a channel has no value in (the frame cut short by a mismatch) is a gap.
    for (ChannelEnvelope& channel : envelope_.channels) {
        for (size_t b = 0; b < channel.low.size(); ++b) {
            // Still +inf over -inf: no value ever arrived.
            if (channel.low[b] > channel.high[b]) {
                channel.low[b] = std::numeric_limits<double>::quiet_NaN();
                channel.high[b] = std::numeric_limits<double>::quiet_NaN();
            }
        }
    }
    return std::move(envelope_);
}

}  // namespace ostrel::tool
