// `ostrel plot`: a capture as one self-contained HTML page of its waveforms, reduced to the
// min/max envelope of every channel.
#pragma once

#include <cstdint>
#include <string>

#include "capture_stream.h"

namespace ostrel::tool {

struct PlotOptions {
    std::string setupPath;
    std::string capturePath;
    std::string outputPath;
    int64_t points = 2000;  // buckets of the envelope, at most
    double rate = 0;        // frames per second: x in seconds; 0: x in frames
    bool overlaid = false;  // the page opens with all channels in one chart, not one chart each
    ChunkOptions chunks;
};

// Returns an ExitCode: 0, 2 for bad input, 3 when the capture stops at a channel mismatch (the
// page is written all the same, drawn up to the failing word).
int runPlot(const PlotOptions& options);

}  // namespace ostrel::tool
