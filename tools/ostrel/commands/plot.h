// `ostrel plot`: a capture as one self-contained HTML page of its waveforms, reduced to the
// min/max envelope of every channel.
#pragma once

#include <cstdint>
#include <string>

#include "capture_subset.h"

namespace ostrel::tool {

struct PlotOptions {
    std::string setupPath;
    std::string capturePath;  // "-": standard input
    std::string outputPath;   // "-": standard output
    int64_t points = 2000;    // buckets of the envelope, at most
    double rate = 0;          // frames per second: x in seconds; 0: x in frames
    bool overlaid = false;    // the page opens with all channels in one chart, not one chart each
    bool progress = true;     // a progress bar when stderr is a terminal and the capture large
    bool strict = false;      // a capture cut off exits with kExitCutOff
    int32_t chunkFrames = 0;  // frames per library call; 0: about a quarter million words
    int threads = 0;          // threads that convert chunks; 0: one per processor
    CaptureSubset subset;     // the frames and channels drawn
};

// Returns kExitSuccess, kExitCutOff (strict), or kExitChannelMismatch when the capture stops at a
// word from the wrong channel (the page is written all the same, drawn up to that word); throws
// ToolError for every other outcome.
int runPlot(const PlotOptions& options);

}  // namespace ostrel::tool
