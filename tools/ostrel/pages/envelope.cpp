#include "envelope.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace ostrel::tool {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

}  // namespace

EnvelopeReducer::EnvelopeReducer(int64_t maxBuckets, std::optional<int64_t> totalFrames)
    : maxBuckets_(std::max<int64_t>(1, maxBuckets)) {
    if (totalFrames)
        envelope_.framesPerBucket =
            std::max<int64_t>(1, (*totalFrames + maxBuckets_ - 1) / maxBuckets_);
}

void EnvelopeReducer::begin(const TableShape& shape) {
    if (shape.layout != Layout::Interleaved || shape.precision != Precision::F64)
        throw std::logic_error("envelope: reduces the interleaved f64 table only");
    const std::vector<FramePosition>& positions = shape.positions;
    frameLength_ = shape.columns;  // a row's cells: the frame's positions, or those a subset keeps
    slot_.assign(positions.size(), -1);
    low_.assign(positions.size(), kInfinity);
    high_.assign(positions.size(), -kInfinity);
    std::vector<int> channels;
    for (const FramePosition& position : positions)
        if (position.converted) channels.push_back(position.channel);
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

void EnvelopeReducer::write(const ValueChunk& chunk) {
    if (ended_ || static_cast<int64_t>(chunk.firstFrame) != envelope_.frames)
        throw std::logic_error("envelope: chunks out of order");
    const size_t length = static_cast<size_t>(frameLength_);
    const double* values = chunk.f64;
    int64_t frame = envelope_.frames;
    const int64_t end = frame + static_cast<int64_t>(chunk.cells / length);
    double* low = low_.data();
    double* high = high_.data();
    // Runs of frames within one bucket: the position accumulators take them without a test of
    // the bucket per value, and the loop over positions has no branch.
    while (frame < end) {
        startBucket(frame);
        const int64_t runEnd = std::min(end, (bucket_ + 1) * envelope_.framesPerBucket);
        for (; frame < runEnd; ++frame, values += length) {
            for (size_t j = 0; j < length; ++j) {
                double value = values[j];
                low[j] = value < low[j] ? value : low[j];
                high[j] = value > high[j] ? value : high[j];
            }
        }
    }
    envelope_.frames = end;
    const size_t rest = chunk.cells % length;
    if (rest == 0) return;
    // The frame the capture stops in: the positions before the failing word.
    startBucket(end);
    for (size_t j = 0; j < rest; ++j) {
        low[j] = std::min(low[j], values[j]);
        high[j] = std::max(high[j], values[j]);
    }
    envelope_.frames = end + 1;
    ended_ = true;
}

// Makes the bucket of `frame` the current one: the previous one folded into the channels, and the
// buckets merged in pairs as often as the frame lies past the last one allowed.
void EnvelopeReducer::startBucket(int64_t frame) {
    int64_t bucket = frame / envelope_.framesPerBucket;
    if (bucket == bucket_) return;
    foldPositions();
    while (bucket >= maxBuckets_) {
        mergeBucketPairs();
        bucket = frame / envelope_.framesPerBucket;
    }
    bucket_ = bucket;
}

// The position accumulators into their channels' current bucket, then cleared. A bucket may be
// folded into more than once (after a merge), so each fold keeps what the bucket held.
void EnvelopeReducer::foldPositions() {
    if (bucket_ < 0) return;
    const size_t bucket = static_cast<size_t>(bucket_);
    for (ChannelEnvelope& channel : envelope_.channels) {
        if (channel.low.size() <= bucket) {
            channel.low.resize(bucket + 1, kInfinity);
            channel.high.resize(bucket + 1, -kInfinity);
        }
    }
    for (int j = 0; j < frameLength_; ++j) {
        if (slot_[j] >= 0) {
            ChannelEnvelope& channel = envelope_.channels[slot_[j]];
            channel.low[bucket] = std::min(channel.low[bucket], low_[j]);
            channel.high[bucket] = std::max(channel.high[bucket], high_[j]);
        }
        low_[j] = kInfinity;
        high_[j] = -kInfinity;
    }
    bucket_ = -1;
}

// Buckets twice as long: bucket b becomes the union of buckets 2b and 2b + 1.
void EnvelopeReducer::mergeBucketPairs() {
    for (ChannelEnvelope& channel : envelope_.channels) {
        const size_t merged = (channel.low.size() + 1) / 2;
        for (size_t b = 0; b < merged; ++b) {
            const size_t second = std::min(2 * b + 1, channel.low.size() - 1);
            channel.low[b] = std::min(channel.low[2 * b], channel.low[second]);
            channel.high[b] = std::max(channel.high[2 * b], channel.high[second]);
        }
        channel.low.resize(merged);
        channel.high.resize(merged);
    }
    envelope_.framesPerBucket *= 2;
}

void EnvelopeReducer::finish() {
    foldPositions();
    envelope_.buckets = envelope_.channels.empty() || envelope_.frames == 0
                            ? 0
                            : static_cast<int64_t>(envelope_.channels.front().low.size());
    // A bucket a channel has no value in (the frame cut short by a mismatch) is a gap.
    for (ChannelEnvelope& channel : envelope_.channels) {
        for (size_t b = 0; b < channel.low.size(); ++b) {
            if (channel.low[b] > channel.high[b]) {
                channel.low[b] = std::numeric_limits<double>::quiet_NaN();
                channel.high[b] = std::numeric_limits<double>::quiet_NaN();
            }
        }
    }
}

}  // namespace ostrel::tool
