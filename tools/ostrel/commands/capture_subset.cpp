/*
 * Narrows a stream of capture values to a range of frames and a set of channels. readSubset parses
 * the option texts into a CaptureSubset; reducedShape turns that and the full table shape into a
 * smaller shape and the list of source columns to copy; ChunkFilter copies those cells out of each
 * chunk. SubsetSink applies the cut in two places: write filters chunks on their way to the inner
 * sink, and makeFormatter wraps the inner formatter so that text is made from filtered chunks.
 * begin must come before write, since it sets the shapes and columns that write uses.
 */
#include "capture_subset.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>

#include "tool_error.h"

namespace ostrel::tool {

namespace {

// Takes digits that fill the whole text. from_chars on an unsigned type accepts no sign and no
// leading space, and the pointer check refuses a tail, so "-1", "+1", " 3" and "12x" give nullopt,
// as does a number beyond 64 bits.
std::optional<uint64_t> frameNumber(std::string_view text) {
    uint64_t value = 0;
    const char* last = text.data() + text.size();
    auto result = std::from_chars(text.data(), last, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != last) return std::nullopt;
    return value;
}

// "5" gives firstFrame 5 and endFrame 6; "2:5" takes frames 2, 3 and 4; "7:" leaves endFrame
// unset; ":" alone passes and restricts nothing.
CaptureSubset readFrames(const std::string& text) {
    CaptureSubset subset;
    subset.framesText = text;
    const size_t colon = text.find(':');
    // failInput throws, so the optionals dereferenced after a refusal hold a value.
    auto refuse = [&](const std::string& why) {
        failInput("--frames " + text + ": " + why +
                  " (A:B takes frames A up to but not including B, counted from 0; A: to the end, "
                  ":B from the start, A frame A alone)");
    };
    if (colon == std::string::npos) {  // one frame
        std::optional<uint64_t> number = frameNumber(text);
        // The end of a single frame is its number plus one, which for UINT64_MAX would wrap to 0.
        if (!number || *number == UINT64_MAX) refuse("\"" + text + "\" is no frame number");
        subset.firstFrame = *number;
        subset.endFrame = *number + 1;
        return subset;
    }
    std::string_view first = std::string_view(text).substr(0, colon);
    std::string_view end = std::string_view(text).substr(colon + 1);
    if (!first.empty()) {
        std::optional<uint64_t> number = frameNumber(first);
        if (!number) refuse("\"" + std::string(first) + "\" is no frame number");
        subset.firstFrame = *number;
    }
    if (!end.empty()) {
        subset.endFrame = frameNumber(end);
        if (!subset.endFrame) refuse("\"" + std::string(end) + "\" is no frame number");
        // B itself is not taken, so equal bounds such as 4:4, and also ":0", hold nothing.
        if (*subset.endFrame <= subset.firstFrame) refuse("the range holds no frame");
    }
    return subset;
}

// Walks the items between commas, the end of the text standing in for a last comma. "1,,3" and
// "1," each give an empty item and are refused; "5,1,5" comes back as 1, 5.
std::vector<int> readChannels(const std::string& text) {
    std::vector<int> channels;
    size_t start = 0;
    for (;;) {
        const size_t comma = std::min(text.find(',', start), text.size());
        std::string_view item = std::string_view(text).substr(start, comma - start);
        int channel = 0;
        const char* last = item.data() + item.size();
        auto result = std::from_chars(item.data(), last, channel);
        if (item.empty() || result.ec != std::errc() || result.ptr != last || channel < 1)
            failInput("--channels " + text + ": \"" + std::string(item) +
                      "\" is no channel number (the list is numbers and commas: 1,3,5)");
        channels.push_back(channel);
        if (comma == text.size()) break;
        start = comma + 1;
    }
    // reducedShape looks channels up with binary_search, which needs this order.
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    return channels;
}

// The shape `inner` receives, and the columns of `shape` it keeps. Throws ToolError (bad input)
// for a channel the frame does not hold.
TableShape reducedShape(const TableShape& shape, const CaptureSubset& subset, double rate,
                        std::vector<size_t>& columns) {
    TableShape reduced = shape;
    reduced.rate = rate;
    columns.clear();
    // With no channels chosen, each column maps to itself and the shape changes in its rate alone.
    if (subset.channels.empty()) {
        for (size_t j = 0; j < static_cast<size_t>(shape.columns); ++j) columns.push_back(j);
        return reduced;
    }
    std::vector<int> held;
    for (const FramePosition& position : shape.positions) held.push_back(position.channel);
    for (int channel : shape.channels) held.push_back(channel);
    requireChannels(subset, std::move(held));
    auto wanted = [&](int channel) {
        return std::binary_search(subset.channels.begin(), subset.channels.end(), channel);
    };
    // Interleaved tables are cut by position, and a channel can sit at several: choosing channel 3
    // where the positions carry 1, 3, 3 keeps columns 1 and 2.
    if (shape.layout == Layout::Interleaved) {
        reduced.positions.clear();
        for (size_t j = 0; j < shape.positions.size(); ++j) {
            if (!wanted(shape.positions[j].channel)) continue;
            columns.push_back(j);
            reduced.positions.push_back(shape.positions[j]);
            reduced.positionNumbers.push_back(
                shape.positionNumbers.empty() ? static_cast<int>(j) : shape.positionNumbers[j]);
        }
    } else {
        reduced.channels.clear();
        for (size_t k = 0; k < shape.channels.size(); ++k) {
            if (!wanted(shape.channels[k])) continue;
            columns.push_back(k);
            reduced.channels.push_back(shape.channels[k]);
        }
    }
    reduced.columns = static_cast<int>(columns.size());
    return reduced;
}

}  // namespace

// The rows of `chunk` in the subset's frames, the kept columns only, in buffers of its own.
class ChunkFilter {
public:
    // The result points into this filter's buffers and is valid until its next apply. For a chunk
    // of 8 rows from frame 10, two rows a frame, the range 11:13 gives firstRow 2, endRow 6 and
    // out.firstFrame 11.
    ValueChunk apply(const ValueChunk& chunk, const TableShape& shape,
                     const std::vector<size_t>& columns, const CaptureSubset& subset) {
        const size_t perFrame = static_cast<size_t>(shape.rowsPerFrame);
        const size_t width = static_cast<size_t>(shape.columns);
        size_t firstRow = 0;
        size_t endRow = chunk.rows;
        // The frame numbers are unsigned, so each subtraction is made only after the comparison
        // has shown that it cannot go below zero.
        if (chunk.firstFrame < subset.firstFrame)
            firstRow =
                std::min<uint64_t>(chunk.rows, (subset.firstFrame - chunk.firstFrame) * perFrame);
        if (subset.endFrame && chunk.firstFrame < *subset.endFrame)
            endRow =
                std::min<uint64_t>(chunk.rows, (*subset.endFrame - chunk.firstFrame) * perFrame);
        else if (subset.endFrame)
            endRow = 0;
        ValueChunk out;
        out.firstFrame = chunk.firstFrame + firstRow / perFrame;
        if (endRow <= firstRow) return out;
        const size_t cells = (endRow - firstRow) * columns.size();
        empty_.resize(cells);
        if (chunk.f64) f64_.resize(cells);
        if (chunk.f32) f32_.resize(cells);
        size_t kept = 0;
        for (size_t row = firstRow; row < endRow; ++row) {
            for (size_t column : columns) {
                const size_t from = row * width + column;
                // The columns ascend, so once one lies past the last cell the rest of the row does
                // too; kept then ends below the room reserved.
                if (from >= chunk.cells) break;  // the rest of a row a mismatch cut short
                empty_[kept] = chunk.empty[from];
                if (chunk.f64) f64_[kept] = chunk.f64[from];
                if (chunk.f32) f32_[kept] = chunk.f32[from];
                ++kept;
            }
        }
        out.rows = endRow - firstRow;
        out.cells = kept;
        out.empty = empty_.data();
        out.f64 = chunk.f64 ? f64_.data() : nullptr;
        out.f32 = chunk.f32 ? f32_.data() : nullptr;
        return out;
    }

private:
    std::vector<double> f64_;
    std::vector<float> f32_;
    std::vector<uint8_t> empty_;
};

namespace {

// Filters each chunk before the inner formatter writes its text.
class SubsetFormatter final : public ChunkFormatter {
public:
    SubsetFormatter(std::unique_ptr<ChunkFormatter> inner, TableShape shape,
                    std::vector<size_t> columns, const CaptureSubset& subset)
        : inner_(std::move(inner)),
          shape_(std::move(shape)),
          columns_(std::move(columns)),
          subset_(subset) {}

    size_t bytesPerFrame() const override { return inner_->bytesPerFrame(); }

    std::string_view format(const ValueChunk& chunk) override {
        ValueChunk kept = filter_.apply(chunk, shape_, columns_, subset_);
        return kept.rows == 0 ? std::string_view() : inner_->format(kept);
    }

private:
    std::unique_ptr<ChunkFormatter> inner_;
    TableShape shape_;
    std::vector<size_t> columns_;
    // Refers to the subset held by the SubsetSink that made this formatter, so the sink must
    // outlive it.
    const CaptureSubset& subset_;
    ChunkFilter filter_;
};

}  // namespace

// `held` is taken by value because it is sorted and freed of duplicates for the message.
void requireChannels(const CaptureSubset& subset, std::vector<int> held) {
    for (int channel : subset.channels) {
        if (std::find(held.begin(), held.end(), channel) != held.end()) continue;
        std::sort(held.begin(), held.end());
        held.erase(std::unique(held.begin(), held.end()), held.end());
        std::string list;
        for (int c : held) list += (list.empty() ? "" : ", ") + std::to_string(c);
        failInput("--channels: channel " + std::to_string(channel) +
                  " is not in the setup's frame (its channels: " + list + ")");
    }
}

// An empty capture is an error only when a range was asked for; "0:" counts as none, since it
// leaves both bounds at their defaults.
void requireFrames(const CaptureSubset& subset, uint64_t frames) {
    if (frames == 0 && (subset.firstFrame != 0 || subset.endFrame))
        failInput("--frames " + subset.framesText + ": the capture holds no frame in the range");
}

void addSubsetOptions(CLI::App& command, SubsetArguments& arguments, const std::string& reading) {
    command.add_option("--frames", arguments.frames,
                       "Frames A:B only: A up to but not including B, counted from 0 as the "
                       "frame column counts (A: to the end, :B from the start, A frame A "
                       "alone); the frames before A are read and checked too, " +
                           reading);
    command.add_option("--channels", arguments.channels,
                       "These channels only, a list such as 1,3,5 (default: every channel of the "
                       "frame)");
}

// The frames come first because readFrames returns a whole new subset, which would discard
// channels already set.
CaptureSubset readSubset(const SubsetArguments& arguments) {
    CaptureSubset subset;
    if (!arguments.frames.empty()) subset = readFrames(arguments.frames);
    if (!arguments.channels.empty()) subset.channels = readChannels(arguments.channels);
    return subset;
}

SubsetSink::SubsetSink(ValueSink& inner, CaptureSubset subset, double rate, bool fromFirst)
    : inner_(inner),
      subset_(std::move(subset)),
      rate_(rate),
      fromFirst_(fromFirst),
      filter_(std::make_unique<ChunkFilter>()) {}

SubsetSink::~SubsetSink() = default;

// Works out its own columns instead of using those begin stores, so it neither needs begin nor
// changes the sink. A null inner formatter is passed on as null.
std::unique_ptr<ChunkFormatter> SubsetSink::makeFormatter(const TableShape& shape) const {
    std::vector<size_t> columns;
    TableShape reduced = reducedShape(shape, subset_, rate_, columns);
    std::unique_ptr<ChunkFormatter> inner = inner_.makeFormatter(reduced);
    if (!inner) return nullptr;
    return std::make_unique<SubsetFormatter>(std::move(inner), shape, std::move(columns), subset_);
}

void SubsetSink::begin(const TableShape& shape) {
    shape_ = shape;
    reduced_ = reducedShape(shape, subset_, rate_, columns_);
    inner_.begin(reduced_);
}

void SubsetSink::write(const ValueChunk& chunk) {
    ValueChunk kept = filter_->apply(chunk, shape_, columns_, subset_);
    if (kept.rows == 0) return;
    // Formatters from makeFormatter filter before they write, so the text needs no further cut.
    kept.text = chunk.text;
    // Cannot wrap: once a row is kept, apply has set firstFrame to the range's first frame or
    // later.
    if (fromFirst_) kept.firstFrame -= subset_.firstFrame;
    inner_.write(kept);
    const size_t perFrame = static_cast<size_t>(reduced_.rowsPerFrame);
    // Rounds up, so 5 rows at two rows a frame count as 3 frames.
    frames_ += (kept.rows + perFrame - 1) / perFrame;
}

void SubsetSink::requireFrames() const {
    tool::requireFrames(subset_, frames_);
}

}  // namespace ostrel::tool
