// `ostrel convert`: a capture through a family's block exports into one of the output formats.
#pragma once

#include <cstdint>
#include <string>

#include "output_formats.h"
#include "table_converter.h"
#include "value_table.h"

namespace ostrel::tool {

struct ConvertOptions {
    std::string setupPath;
    std::string capturePath;       // "-": standard input
    std::string outputPath = "-";  // "-": standard output
    Layout layout = Layout::Interleaved;
    Format format = Format::Csv;
    Precision precision = Precision::F64;  // F32: the single-precision exports
    SkipFill skip = SkipFill::SkipValue;
    bool keepPartial = false;  // keep an unfinished output file as <output>.partial
    bool progress = true;      // a progress bar when stderr is a terminal and the capture large
    int32_t chunkFrames = 0;   // frames per library call; 0: about a quarter million words
    int threads = 0;           // threads that convert and format chunks; 0: one per processor
};

// Runs one conversion; diagnostics go to stderr. Returns kExitSuccess or kExitChannelMismatch;
// throws ToolError for every other outcome.
int runConvert(const ConvertOptions& options);

}  // namespace ostrel::tool
