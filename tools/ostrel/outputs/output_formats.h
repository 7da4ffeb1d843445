// The output formats, each a ValueSink that writes the value table to an OutputFile.
#pragma once

#include <memory>

#include "output_file.h"
#include "value_table.h"

namespace ostrel::tool {

enum class Format {
    Csv,     // text; interleaved: frame,position,channel,value lines; per channel: frame,ch1,...
    Binary,  // raw little-endian f64 (f32 with --float), row after row
    Npy,     // a NumPy array: interleaved frames × positions, per channel a structured array
};

// Throws ToolError (bad input) where `output` cannot take the format (npy to a pipe).
std::unique_ptr<ValueSink> makeFormatSink(Format format, OutputFile& output);

}  // namespace ostrel::tool
