// `ostrel synth`: a capture made from waveforms, as a simulated instrument of the setup's family
// would deliver it, with faults on request.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::tool {

struct SynthOptions {
    std::string setupPath;
    std::string outputPath = "-";
    int64_t frames = -1;  // or seconds × rate; neither: the length of the value files
    double seconds = -1;
    double rate = 1000;                   // frames a second
    std::vector<std::string> signals;     // CH=EXPR; channels without one carry 0
    std::vector<std::string> valueFiles;  // CH=FILE: one value a frame (.npy, .csv, else raw f64)
    std::vector<std::string> wrongTags;   // FRAME:POSITION (0-based): that word's tag is the next
                                          // channel's
    int partFrame = 0;                    // words of a next frame after the last whole one
    bool unusedBits = false;              // every word's unused bits set
    bool refuseClipping = false;          // a value beyond its channel's span is an error
    bool realtime = false;                // paced at the rate
    bool keepPartial = false;
    int threads = 0;  // 0: one per processor
};

// Writes the capture. Returns kExitSuccess; throws ToolError.
int runSynth(const SynthOptions& options);

}  // namespace ostrel::tool
