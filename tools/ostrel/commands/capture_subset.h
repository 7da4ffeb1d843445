// The part of a capture a command writes: a range of frames (--frames A:B) and some of the channels
// (--channels 1,3,5), taken from every command that streams a capture, and the time column of a
// table (--rate). The options are added and read here once for every such command.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "value_table.h"

namespace CLI {
class App;
}

namespace ostrel::tool {

struct CaptureSubset {
    uint64_t firstFrame = 0;
    std::optional<uint64_t> endFrame;  // one past the last frame taken; none: to the capture's end
    std::vector<int> channels;         // the channels taken, ascending; empty: every channel
    std::string framesText;            // the option as given, for messages

    bool wholeCapture() const { return firstFrame == 0 && !endFrame && channels.empty(); }
};

// The options' texts as the command line gives them.
struct SubsetArguments {
    std::string frames;
    std::string channels;
};

// Adds --frames and --channels to `command`; `reading` says how far the command reads a
// capture with a range.
void addSubsetOptions(CLI::App& command, SubsetArguments& arguments,
                      const std::string& reading = "reading ends at B");

// "A:B" (frames A up to but not including B, counted from 0), "A:" (to the end), ":B"; and
// "1,3,5" (channel numbers). Throws ToolError (bad input) naming the option.
CaptureSubset readSubset(const SubsetArguments& arguments);

// Throws ToolError (bad input) for a channel of the subset that `held` (the channels of the
// setup's frame) lacks.
void requireChannels(const CaptureSubset& subset, std::vector<int> held);

// Throws ToolError (bad input) when a range was asked for and the capture held none of its
// frames (`frames` of them).
void requireFrames(const CaptureSubset& subset, uint64_t frames);

class ChunkFilter;

// Hands on to `inner` only the rows of the subset's frames and the columns of its channels, and,
// with `rate` (frames per second) above 0, a time column (shape.rate, which the formats write).
// The capture is read up to the range's end. Frames keep the capture's numbers, or with
// `fromFirst` count from the range's first frame (for a sink that counts from 0 itself).
class SubsetSink final : public ValueSink {
public:
    SubsetSink(ValueSink& inner, CaptureSubset subset, double rate, bool fromFirst = false);
    ~SubsetSink() override;

    std::unique_ptr<ChunkFormatter> makeFormatter(const TableShape& shape) const override;
    void begin(const TableShape& shape) override;
    void write(const ValueChunk& chunk) override;
    void finish() override { inner_.finish(); }
    std::optional<uint64_t> endFrame() const override { return subset_.endFrame; }

    // Refuses a range that held no frame of the capture.
    void requireFrames() const;

private:
    ValueSink& inner_;
    CaptureSubset subset_;
    double rate_;
    bool fromFirst_;
    TableShape shape_;             // as the conversion gives it
    TableShape reduced_;           // as `inner_` receives it
    std::vector<size_t> columns_;  // the columns of shape_ that reduced_ keeps
    std::unique_ptr<ChunkFilter> filter_;
    uint64_t frames_ = 0;  // frames handed on, a frame cut short by a mismatch included
};

}  // namespace ostrel::tool
