/*
 * Keeps a pyramid of per-channel minima, maxima, sums and squares over a capture's words and
 * answers range queries from it as JSON. build() fills it for a whole file on several threads,
 * extend() step by step for a stream; both convert through convertRange() and finish with
 * buildLevelsAbove(). extend() counts from convertedFrames_, which build() leaves alone, so an
 * index is filled by one or the other. answer() chooses samplesAnswer() or envelopeAnswer() by
 * frames per column and takes exact statistics from addRange(). levelsMutex_ keeps the levels
 * still during an answer, and answerMutex_ keeps two answers off the same converters.
 */
#include "capture_index.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "html_parts.h"

namespace ostrel::tool {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The neutral cell for merging: the first value replaces both infinities, and low above high marks
// a cell that took no value.
constexpr CaptureIndex::Cell kEmpty{kInfinity, -kInfinity, 0, 0};
// Frames a library call converts at most while answering or indexing.
constexpr int64_t kPieceFrames = 4096;

// A NaN fails both comparisons and leaves low and high as they were, but sum and squares become
// NaN.
void addValue(CaptureIndex::Cell& cell, double value) {
    cell.low = value < cell.low ? value : cell.low;
    cell.high = value > cell.high ? value : cell.high;
    cell.sum += value;
    cell.squares += value * value;
}

void addCell(CaptureIndex::Cell& into, const CaptureIndex::Cell& cell) {
    into.low = std::min(into.low, cell.low);
    into.high = std::max(into.high, cell.high);
    into.sum += cell.sum;
    into.squares += cell.squares;
}

// For non-negative values: with step 256, 300 gives 512 and 256 stays 256.
int64_t roundUp(int64_t value, int64_t step) {
    return (value + step - 1) / step * step;
}

void appendNumber(std::string& out, double value) {
    out += jsonNumber(value);
}

// Runs `work(t)` for t in [0, count) on threads of their own, the last on the calling thread.
void onThreads(int count, const std::function<void(int)>& work) {
    // A count of 1 starts no thread. The calls overlap in time, so each t has to write to places
    // of its own.
    std::vector<std::thread> threads;
    for (int t = 0; t + 1 < count; ++t) threads.emplace_back(work, t);
    work(count - 1);
    for (std::thread& thread : threads) thread.join();
}

}  // namespace

CaptureIndex::CaptureIndex(const FamilyRecords& converter, const uint32_t* words, int threads,
                           Range range)
    : converter_(converter),
      words_(words),
      threads_(std::max(1, threads)),
      frameLength_(converter.frameLength()),
      range_(std::move(range)) {
    const std::vector<FramePosition>& positions = converter.positions();
    auto wanted = [&](int channel) {
        return range_.channels.empty() ||
               std::binary_search(range_.channels.begin(), range_.channels.end(), channel);
    };
    for (const FramePosition& position : positions)
        if (position.converted && wanted(position.channel)) channels_.push_back(position.channel);
    // A channel may fill several positions of a frame: converted positions 3, 1, 3 give channels_
    // {1, 3}, slot_ {1, 0, 1} and valuesPerFrame_ {1, 2}.
    std::sort(channels_.begin(), channels_.end());
    channels_.erase(std::unique(channels_.begin(), channels_.end()), channels_.end());
    valuesPerFrame_.assign(channels_.size(), 0);
    for (const FramePosition& position : positions) {
        int slot = -1;
        if (position.converted && wanted(position.channel)) {
            slot = static_cast<int>(
                std::lower_bound(channels_.begin(), channels_.end(), position.channel) -
                channels_.begin());
            ++valuesPerFrame_[slot];
        }
        slot_.push_back(slot);
    }
    // Level 0 exists from the start, since extend() and buildLevelsAbove() index levels_[0]
    // unasked.
    levels_.emplace_back();
    tail_.assign(channels_.size(), kEmpty);
    // extend() has a converter of its own, so it can convert new frames while an answer works on
    // converters_.
    streamConverter_ =
        makeTableConverter(converter_, Layout::Interleaved, Precision::F64, SkipFill::NaN);
    // One per thread, as they run side by side. build() uses them without answerMutex_, so it has
    // to finish before the first answer.
    for (int t = 0; t < threads_; ++t)
        converters_.push_back(
            makeTableConverter(converter_, Layout::Interleaved, Precision::F64, SkipFill::NaN));
}

std::optional<Mismatch> CaptureIndex::mismatch() const {
    std::shared_lock lock(levelsMutex_);
    return mismatch_;
}

int64_t CaptureIndex::memoryBytes() const {
    std::shared_lock lock(levelsMutex_);
    int64_t bytes = 0;
    for (const auto& level : levels_)
        bytes += static_cast<int64_t>(level.capacity() * sizeof(Cell));
    return bytes;
}

// Hands `each` the values of every whole frame in [from, to); stops at a mismatch, which it
// stores in `mismatch` when that is given.
void CaptureIndex::convertRange(TableConverter& converter, int64_t from, int64_t to,
                                const std::function<void(int64_t, const double*)>& each,
                                std::optional<Mismatch>* mismatch) const {
    const size_t length = static_cast<size_t>(frameLength_);
    for (int64_t frame = from; frame < to;) {
        const int64_t count = std::min(kPieceFrames, to - frame);
        std::optional<Mismatch> stopped;
        ValueChunk chunk =
            converter.convert(words_ + frame * frameLength_, static_cast<int32_t>(count),
                              static_cast<uint64_t>(frame), stopped);
        // A stopped conversion can yield fewer rows than asked; those it did yield are handed on
        // before the mismatch is stored.
        const size_t rows = chunk.cells / length;
        for (size_t r = 0; r < rows; ++r)
            each(frame + static_cast<int64_t>(r), chunk.f64 + r * length);
        if (stopped) {
            if (mismatch) *mismatch = stopped;
            return;
        }
        frame += count;
    }
}

// Converts frames [0, frames) on the threads for their check alone: the first mismatch among
// them ends the capture before the range.
void CaptureIndex::checkBefore(int64_t frames) {
    if (frames <= 0) return;
    std::vector<std::optional<Mismatch>> found(static_cast<size_t>(threads_));
    // Rounded up so that the shares cover every frame: 10 frames on 4 threads go 3, 3, 3 and 1.
    const int64_t perThread = (frames + threads_ - 1) / threads_;
    onThreads(threads_, [&](int t) {
        convertRange(
            *converters_[static_cast<size_t>(t)], std::min(frames, t * perThread),
            std::min(frames, (t + 1) * perThread), [](int64_t, const double*) {},
            &found[static_cast<size_t>(t)]);
    });
    // The shares lie in frame order, so the first entry set is the lowest mismatch, whichever
    // thread finished first.
    for (const auto& mismatch : found) {
        if (mismatch) {
            mismatch_ = mismatch;
            return;
        }
    }
}

void CaptureIndex::build(int64_t frames) {
    checkBefore(std::min(frames, range_.first));
    if (mismatch_) return;
    const size_t channels = channels_.size();
    const int64_t base = range_.first;
    const int64_t count = inRange(range_.end ? std::min(frames, *range_.end) : frames);
    // Only whole blocks are stored: 1000 frames make 3 blocks, and the last 232 frames are
    // converted here for their check and again when an answer needs them.
    const int64_t blocks = count / kBaseFrames;
    std::vector<Cell> level(static_cast<size_t>(blocks) * channels, kEmpty);
    std::vector<std::optional<Mismatch>> found(static_cast<size_t>(threads_));
    const int64_t perThread = (blocks + threads_ - 1) / threads_;
    // Shares are cut at block borders, so no two threads write the same cell and `level` needs no
    // lock.
    onThreads(threads_, [&](int t) {
        const int64_t from = base + std::min(blocks, t * perThread) * kBaseFrames;
        // The last thread takes the frames after the last whole block too: a mismatch there
        // ends the capture as anywhere else.
        const int64_t to =
            base +
            (t + 1 == threads_ ? count : std::min(blocks, (t + 1) * perThread) * kBaseFrames);
        convertRange(
            *converters_[static_cast<size_t>(t)], from, to,
            [&](int64_t frame, const double* values) {
                const int64_t block = (frame - base) / kBaseFrames;
                if (block >= blocks) return;
                Cell* cells = level.data() + static_cast<size_t>(block) * channels;
                for (int j = 0; j < frameLength_; ++j)
                    if (slot_[j] >= 0) addValue(cells[slot_[j]], values[j]);
            },
            &found[static_cast<size_t>(t)]);
    });
    // Threads past a mismatch have filled their blocks all the same; those blocks and the one the
    // mismatch falls in are cut off. A mismatch 600 frames into the range leaves end at 600 and 2
    // blocks.
    int64_t end = count;
    for (const auto& mismatch : found) {
        if (mismatch) {
            mismatch_ = mismatch;
            end = inRange(static_cast<int64_t>(mismatch->frame));
            break;
        }
    }
    level.resize(static_cast<size_t>(end / kBaseFrames) * channels);
    std::unique_lock lock(levelsMutex_);
    levels_.assign(1, std::move(level));
    buildLevelsAbove();
    frames_ = end;
}

void CaptureIndex::extend(int64_t frames, bool publish) {
    if (range_.end) frames = std::min(frames, *range_.end);
    // After a mismatch nothing more is converted, but later calls can still publish what waits.
    if (!pendingMismatch_ && frames > convertedFrames_) {
        convertRange(
            *streamConverter_, convertedFrames_, frames,
            [&](int64_t frame, const double* values) {
                if (frame < range_.first) return;
                for (int j = 0; j < frameLength_; ++j)
                    if (slot_[j] >= 0) addValue(tail_[slot_[j]], values[j]);
                // A full tail becomes one block in pending_; a shorter one stays for the next
                // call. After 300 frames of the range one block has been handed on and tailFrames_
                // is 44.
                if (++tailFrames_ == kBaseFrames) {
                    pending_.insert(pending_.end(), tail_.begin(), tail_.end());
                    std::fill(tail_.begin(), tail_.end(), kEmpty);
                    tailFrames_ = 0;
                }
            },
            &pendingMismatch_);
        convertedFrames_ =
            pendingMismatch_ ? static_cast<int64_t>(pendingMismatch_->frame) : frames;
    }
    // Compares what is converted with what is published, so blocks held back by a failed try_lock
    // are offered again even when no new frame came. This caller is the one that writes mismatch_,
    // so it may read it unlocked.
    if (inRange(convertedFrames_) == frames_ &&
        pendingMismatch_.has_value() == mismatch_.has_value())
        return;
    std::unique_lock lock(levelsMutex_, std::defer_lock);
    if (publish) {
        lock.lock();
    } else if (!lock.try_lock()) {
        return;
    }
    // Levels, mismatch and frame count change under one lock, so an answer sees all three from the
    // same moment. frames_ includes the unfinished tail, which addRange() converts from the words.
    levels_[0].insert(levels_[0].end(), pending_.begin(), pending_.end());
    pending_.clear();
    buildLevelsAbove();
    mismatch_ = pendingMismatch_;
    frames_ = inRange(convertedFrames_);
}

// Every level above the first gains the merged groups of kFanout blocks of the level below that
// it does not hold yet.
void CaptureIndex::buildLevelsAbove() {
    const size_t channels = channels_.size();
    if (channels == 0) return;
    for (size_t k = 0; levels_[k].size() / channels >= static_cast<size_t>(kFanout); ++k) {
        // Added before the references below are taken, since growing levels_ can move its vectors.
        if (k + 1 == levels_.size()) levels_.emplace_back();
        const std::vector<Cell>& below = levels_[k];
        std::vector<Cell>& above = levels_[k + 1];
        // With 20 blocks below and 1 above, whole is 2: blocks 8 to 15 are merged now, and 16 to
        // 19 wait until their group is full.
        const size_t whole = below.size() / channels / kFanout;
        for (size_t b = above.size() / channels; b < whole; ++b) {
            for (size_t c = 0; c < channels; ++c) {
                Cell merged = kEmpty;
                for (size_t i = 0; i < static_cast<size_t>(kFanout); ++i)
                    addCell(merged, below[(b * kFanout + i) * channels + c]);
                above.push_back(merged);
            }
        }
    }
}

void CaptureIndex::addRaw(int64_t from, int64_t to, std::vector<Cell>& cells) const {
    if (from >= to) return;
    // Works on converters_[0], so the caller must hold answerMutex_. No mismatch is asked for, as
    // answers stay within frames_, which ends before one.
    convertRange(
        *converters_[0], from, to,
        [&](int64_t, const double* values) {
            for (int j = 0; j < frameLength_; ++j)
                if (slot_[j] >= 0) addValue(cells[slot_[j]], values[j]);
        },
        nullptr);
}

// Blocks [first, end) of `level`: the whole groups from the level above, the rest here.
void CaptureIndex::addBlocks(size_t level, int64_t first, int64_t end,
                             std::vector<Cell>& cells) const {
    const size_t channels = channels_.size();
    auto addHere = [&](int64_t from, int64_t to) {
        for (int64_t b = from; b < to; ++b)
            for (size_t c = 0; c < channels; ++c)
                addCell(cells[c], levels_[level][static_cast<size_t>(b) * channels + c]);
    };
    if (level + 1 < levels_.size()) {
        // For blocks 3 to 29 with 3 groups above, groupFirst is 8 and groupEnd 24: blocks 3 to 7
        // and 24 to 29 are added here, groups 1 and 2 one level up. A level that passes work up
        // thus adds fewer than kFanout blocks at either end.
        const int64_t above = static_cast<int64_t>(levels_[level + 1].size() / channels);
        const int64_t groupFirst = roundUp(first, kFanout);
        const int64_t groupEnd = std::min(end / kFanout * kFanout, above * kFanout);
        if (groupFirst < groupEnd) {
            addHere(first, groupFirst);
            addBlocks(level + 1, groupFirst / kFanout, groupEnd / kFanout, cells);
            addHere(groupEnd, end);
            return;
        }
    }
    addHere(first, end);
}

// Frames [from, to), exactly: whole blocks from the levels, the words at both ends and past the
// last whole block converted.
void CaptureIndex::addRange(int64_t from, int64_t to, std::vector<Cell>& cells) const {
    const int64_t base = range_.first;
    const int64_t covered =
        base + static_cast<int64_t>(channels_.empty() ? 0 : levels_[0].size() / channels_.size()) *
                   kBaseFrames;
    // Frames [100, 1000) from base 0 with 3 blocks stored: first is 256 and end 768, so 100 to 255
    // and 768 to 999 are converted, and blocks 1 and 2 are read. For [100, 400) both are 256, no
    // whole block fits, and everything is converted.
    const int64_t first = base + roundUp(from - base, kBaseFrames);
    const int64_t end = std::min(base + (to - base) / kBaseFrames * kBaseFrames, covered);
    if (first >= end) return addRaw(from, to, cells);
    addRaw(from, first, cells);
    addBlocks(0, (first - base) / kBaseFrames, (end - base) / kBaseFrames, cells);
    addRaw(end, to, cells);
}

std::string CaptureIndex::answer(int64_t from, int64_t to, int width) const {
    // Held for the whole answer: meanwhile extend() without `publish` puts its blocks off, and
    // with it waits.
    std::shared_lock lock(levelsMutex_);
    std::lock_guard converting(answerMutex_);
    const int64_t frames = frames_;
    // A question outside the indexed frames is narrowed, not refused; `to` is clamped from `from`
    // up, so a reversed range becomes empty.
    from = std::clamp<int64_t>(from, range_.first, range_.first + frames);
    to = std::clamp<int64_t>(to, from, range_.first + frames);
    width = std::clamp(width, 1, 10000);
    std::string out = "{\"from\":" + std::to_string(from) + ",\"to\":" + std::to_string(to) +
                      ",\"frames\":" + std::to_string(frames);
    // An empty range counts as samples, so envelopeAnswer() always has more than one frame a
    // column.
    const bool samples = to - from <= width;
    out += samples ? samplesAnswer(from, to) : envelopeAnswer(from, to, width);
    std::vector<Cell> stats(channels_.size(), kEmpty);
    addRange(from, to, stats);
    out += ",\"stats\":[";
    for (size_t c = 0; c < channels_.size(); ++c) {
        // A channel at two positions has 2000 values in 1000 frames, and mean and RMS divide by
        // that. A count of zero gives NAN instead of kEmpty's infinities or a division by zero.
        const double count = static_cast<double>((to - from) * valuesPerFrame_[c]);
        const Cell& cell = stats[c];
        if (c != 0) out += ',';
        out += "{\"min\":";
        appendNumber(out, count > 0 ? cell.low : NAN);
        out += ",\"max\":";
        appendNumber(out, count > 0 ? cell.high : NAN);
        out += ",\"mean\":";
        appendNumber(out, count > 0 ? cell.sum / count : NAN);
        out += ",\"rms\":";
        appendNumber(out, count > 0 ? std::sqrt(cell.squares / count) : NAN);
        out += '}';
    }
    return out + "]}";
}

std::string CaptureIndex::samplesAnswer(int64_t from, int64_t to) const {
    const size_t channels = channels_.size();
    std::vector<std::string> xs(channels), values(channels);
    convertRange(
        *converters_[0], from, to,
        [&](int64_t frame, const double* row) {
            for (int j = 0; j < frameLength_; ++j) {
                const int slot = slot_[j];
                if (slot < 0) continue;
                std::string& x = xs[slot];
                std::string& v = values[slot];
                if (!x.empty()) {
                    x += ',';
                    v += ',';
                }
                // Position 3 of 8 in frame 10 lands at 10.375, so a channel at two positions gets
                // two separate points a frame.
                x += jsonNumber(static_cast<double>(frame) + static_cast<double>(j) / frameLength_);
                v += jsonNumber(row[j]);
            }
        },
        nullptr);
    std::string out = ",\"kind\":\"samples\",\"channels\":[";
    for (size_t c = 0; c < channels; ++c) {
        if (c != 0) out += ',';
        out += "{\"channel\":" + std::to_string(channels_[c]) + ",\"x\":[" + xs[c] +
               "],\"values\":[" + values[c] + "]}";
    }
    return out + "]";
}

std::string CaptureIndex::envelopeAnswer(int64_t from, int64_t to, int width) const {
    const size_t channels = channels_.size();
    const size_t columns = static_cast<size_t>(width);
    const double perColumn = static_cast<double>(to - from) / width;
    std::vector<int64_t> edges(columns + 1);
    edges[0] = from;
    edges[columns] = to;
    // From 512 frames a column the inner edges move to block borders, so that inner columns read
    // stored blocks alone. With base and from at 0 and 1000 frames a column, the edges at 1000 and
    // 2000 become 1024 and 2048.
    const bool snapped = perColumn >= 2.0 * kBaseFrames;
    for (size_t i = 1; i < columns; ++i) {
        const double at = static_cast<double>(from) + perColumn * static_cast<double>(i);
        const int64_t base = range_.first;
        edges[i] = snapped ? base + std::llround((at - base) / kBaseFrames) * kBaseFrames
                           : std::llround(at);
        // Keeps the edges ascending and inside the range after rounding; the column search below
        // relies on it.
        edges[i] = std::clamp(edges[i], edges[i - 1], to);
    }
    std::vector<Cell> cells(columns * channels, kEmpty);
    if (snapped) {
        std::vector<Cell> column(channels);
        for (size_t i = 0; i < columns; ++i) {
            std::fill(column.begin(), column.end(), kEmpty);
            addRange(edges[i], edges[i + 1], column);
            std::copy(column.begin(), column.end(), cells.begin() + i * channels);
        }
    } else {
        // Few enough frames to convert them all, the columns shared out among the threads.
        const int threads = static_cast<int>(
            std::min<int64_t>(threads_, std::max<int64_t>(1, (to - from) / kPieceFrames)));
        // Each thread takes a run of neighbouring columns, so their cells do not overlap. Rounding
        // up can leave late threads none: 5 columns on 4 threads go 2, 2, 1 and 0.
        const size_t perThread = (columns + threads - 1) / threads;
        onThreads(threads, [&](int t) {
            const size_t first = std::min(columns, t * perThread);
            const size_t end = std::min(columns, first + perThread);
            if (first >= end) return;
            // Frames arrive in ascending order, so `column` only moves forward; it stays below
            // `end` because the frames stop short of edges[end].
            size_t column = first;
            convertRange(
                *converters_[static_cast<size_t>(t)], edges[first], edges[end],
                [&](int64_t frame, const double* values) {
                    while (frame >= edges[column + 1]) ++column;
                    Cell* at = cells.data() + column * channels;
                    for (int j = 0; j < frameLength_; ++j)
                        if (slot_[j] >= 0) addValue(at[slot_[j]], values[j]);
                },
                nullptr);
        });
    }
    std::string out = ",\"kind\":\"envelope\",\"x\":[";
    // Left edges only; the last column ends at the answer's `to`.
    for (size_t i = 0; i < columns; ++i) {
        if (i != 0) out += ',';
        out += std::to_string(edges[i]);
    }
    out += "],\"channels\":[";
    for (size_t c = 0; c < channels; ++c) {
        std::string low, high;
        for (size_t i = 0; i < columns; ++i) {
            const Cell& cell = cells[i * channels + c];
            // A column without values still has low above high and is written as null, since JSON
            // has no infinities.
            const bool empty = cell.low > cell.high;
            if (i != 0) {
                low += ',';
                high += ',';
            }
            low += empty ? "null" : jsonNumber(cell.low);
            high += empty ? "null" : jsonNumber(cell.high);
        }
        if (c != 0) out += ',';
        out += "{\"channel\":" + std::to_string(channels_[c]) + ",\"low\":[" + low +
               "],\"high\":[" + high + "]}";
    }
    return out + "]";
}

}  // namespace ostrel::tool
