/*
 * Takes one conversion from its options to an exit code. Contradictory options are refused before
 * any input is read. The setup then yields a block converter, whose frame length and bytes per
 * frame size the chunks, and a single driving call moves the capture through the chunk converter
 * into the writer. A channel mismatch comes back as part of the outcome, not as an exception, so
 * it passes through the commit like a full run.
 */
#include "convert.h"

#include <memory>

#include "chunk_driver.h"
#include "family.h"
#include "inputs.h"
#include "output_file.h"
#include "setup.h"
#include "tool_error.h"

namespace ostrel::tool {

namespace {

void checkOptions(const ConvertOptions& options) {
    if (options.setupPath == "-" && options.capturePath == "-")
        failInput("SETUP and RAW: only one of them can be standard input (-)");
    if (options.skip == SkipFill::NaN && options.format == Format::Csv)
        failInput(
            "--skip nan: CSV leaves such cells empty; the option is for binary and npy "
            "output");
    if (options.outputPath == "-") return;
    // "-" names a stream, not a path, so it is left out of the comparison.
    for (const std::string* input : {&options.capturePath, &options.setupPath})
        if (*input != "-" && sameFile(options.outputPath, *input))
            failInput(options.outputPath + ": is an input of this conversion");
}

}  // namespace

int runConvert(const ConvertOptions& options) {
    checkOptions(options);
    Setup setup = readSetup(options.setupPath);
    std::unique_ptr<BlockConverter> converter = makeBlockConverter(setup);
    // The chunk converter and the driving call below must get this same number.
    int32_t chunkFrames =
        framesPerChunk(options.chunkFrames, converter->frameLength(),
                       chunkBytesPerFrame(*converter, options.layout, options.precision));
    std::unique_ptr<ChunkConverter> chunks = makeChunkConverter(
        *converter, options.layout, options.precision, options.skip, chunkFrames);

    CaptureSource capture(options.capturePath);
    // Constructed after the capture, so an exception from opening that one leaves no output
    // behind.
    OutputFile output(options.outputPath, options.keepPartial);
    std::unique_ptr<ValueSink> writer = makeValueWriter(options.format, output);
    CaptureOutcome outcome =
        convertCapture(capture, *chunks, *writer, chunkFrames, options.progress);
    // The values before a mismatch are the conversion's result: they are kept.
    output.commit();
    if (!outcome.mismatch) return kExitSuccess;
    reportMismatch(capture.name(), *outcome.mismatch);
    return kExitChannelMismatch;
}

}  // namespace ostrel::tool
