// A capture's values at every zoom, for the viewer: the words of the capture (a memory-mapped
// file, or the spool file of a stream) converted through the libraries on demand, and a
// multi-level envelope built once, so that any range at any width is answered from at most a few
// thousand blocks and two short runs of words.
//
// Level 0 holds, per block of kBaseFrames frames and per channel, the lowest and highest value,
// their sum and the sum of their squares; level k + 1 merges kFanout blocks of level k. Memory:
// 32 bytes a channel per kBaseFrames frames, times kFanout / (kFanout - 1) for the levels above
// (a 2 GiB capture of 64-word frames with 32 channels: 38 MiB).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "setup_file.h"
#include "table_converter.h"

namespace ostrel::tool {

class CaptureIndex {
public:
    static constexpr int64_t kBaseFrames = 256;
    static constexpr int64_t kFanout = 8;

    // The part of a capture the index holds: frames [first, end) and some channels.
    struct Range {
        int64_t first = 0;
        std::optional<int64_t> end;  // none: to the capture's end
        std::vector<int> channels;   // ascending; empty: every channel
    };

    // The frames are words[frame * frameLength ...]; `words` stays mapped while the index lives and
    // may grow (a stream's spool), extend() telling how far it holds whole frames. The frames
    // before the range are converted for their check alone; frames keep the capture's numbers.
    // `threads` convert in parallel where a build or an answer is large.
    CaptureIndex(const FamilyRecords& converter, const uint32_t* words, int threads, Range range);

    // Indexes the range within the first `frames` frames at once on the threads (a file).
    void build(int64_t frames);
    // Indexes the frames up to `frames` that came since the last call (a stream); one caller.
    // While an answer is being computed the new blocks wait for a later call, so that the stream
    // is never held up by the page; with `publish` the call waits and publishes all.
    void extend(int64_t frames, bool publish = false);

    // Frames indexed, from first(): up to the first mismatch, which ends the capture there.
    int64_t frames() const { return frames_.load(); }
    int64_t first() const { return range_.first; }
    std::optional<Mismatch> mismatch() const;
    const std::vector<int>& channels() const { return channels_; }
    // The envelope's bytes at the moment.
    int64_t memoryBytes() const;

    // The answer to the page's question, as JSON: frames [from, to) (the capture's numbers, within
    // the range) at `width` columns. Where a
    // column holds more than one frame, each channel's lowest and highest value per column (the
    // columns' edges on blocks of kBaseFrames once a column holds 2 kBaseFrames frames or more);
    // otherwise every value of every frame, at x = frame + position / frameLength. Also the
    // channels' lowest, highest, mean and RMS over the whole range, exact.
    std::string answer(int64_t from, int64_t to, int width) const;

    struct Cell {
        double low, high, sum, squares;
    };

private:
    void convertRange(TableConverter& converter, int64_t from, int64_t to,
                      const std::function<void(int64_t frame, const double* values)>& each,
                      std::optional<Mismatch>* mismatch) const;
    void addRaw(int64_t from, int64_t to, std::vector<Cell>& cells) const;
    void addBlocks(size_t level, int64_t first, int64_t end, std::vector<Cell>& cells) const;
    void addRange(int64_t from, int64_t to, std::vector<Cell>& cells) const;
    void appendBlocks(const std::vector<Cell>& blocks);
    void buildLevelsAbove();
    std::string samplesAnswer(int64_t from, int64_t to) const;
    std::string envelopeAnswer(int64_t from, int64_t to, int width) const;
    void checkBefore(int64_t frames);
    // Frames of the range before capture frame `end`.
    int64_t inRange(int64_t end) const { return std::max<int64_t>(0, end - range_.first); }

    const FamilyRecords& converter_;
    const uint32_t* words_;
    int threads_;
    int frameLength_;
    Range range_;
    std::vector<int> slot_;                // per position: its channel's index, or -1 when left out
    std::vector<int> channels_;            // the converted channels, by number
    std::vector<int64_t> valuesPerFrame_;  // per channel

    mutable std::shared_mutex levelsMutex_;
    std::vector<std::vector<Cell>> levels_;  // [level][block * channels + channel]
    std::atomic<int64_t> frames_{0};         // indexed, from range_.first
    std::optional<Mismatch> mismatch_;
    // extend(): the block being filled, and the converter it uses.
    std::vector<Cell> tail_;
    int64_t tailFrames_ = 0;
    // extend(): converted and not yet published, for want of the lock.
    std::vector<Cell> pending_;
    int64_t convertedFrames_ = 0;  // the capture's frames before this one converted
    std::optional<Mismatch> pendingMismatch_;
    std::unique_ptr<TableConverter> streamConverter_;
    // Answers convert words on these, one answer at a time.
    mutable std::mutex answerMutex_;
    std::vector<std::unique_ptr<TableConverter>> converters_;
};

}  // namespace ostrel::tool
