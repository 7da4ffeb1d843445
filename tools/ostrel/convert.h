// `ostrel convert`: streams a capture through a family's block exports in chunks of whole frames.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace ostrel::tool {

enum class Layout {
    Interleaved,  // one value per word, as acquired
    Channels,     // one column per channel (the per-channel conversion)
};
enum class Format { Csv, Binary };

struct ConvertOptions {
    std::string setupPath;
    std::string capturePath;
    std::string outputPath;  // empty: standard output
    Layout layout = Layout::Interleaved;
    Format format = Format::Csv;
    bool singlePrecision = false;  // the f32 exports
    bool progress = true;          // a progress bar when stderr is a terminal and the capture large
    int32_t chunkFrames = 0;       // frames per library call; 0: about a million words
};

// Runs one conversion; diagnostics go to stderr. Returns an ExitCode.
int runConvert(const ConvertOptions& options);

// `ostrel code`: one code of one channel through the family's single-code export.
struct CodeOptions {
    std::string setupPath;
    int channel = 0;   // channel number
    std::string code;  // a signed decimal code, or a whole word in hexadecimal (0x...)
    int range = -1;    // range-selected family: the range; -1: the range of the channel's group
};
int runCode(const CodeOptions& options);

}  // namespace ostrel::tool
