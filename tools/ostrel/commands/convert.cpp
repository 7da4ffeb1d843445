/*
 * Runs one conversion: the options are checked first, then a CaptureDriver feeds the capture to a
 * format sink that writes into an OutputFile, and the driver turns the outcome into the exit code.
 */
#include "convert.h"

#include <memory>

#include "capture_driver.h"
#include "inputs.h"
#include "output_file.h"
#include "tool_error.h"

namespace ostrel::tool {

namespace {

void checkOptions(const ConvertOptions& options) {
    checkCaptureCommand(options.setupPath, options.capturePath, options.outputPath, "conversion");
    if (options.skip == SkipFill::NaN && options.format == Format::Csv)
        failInput(
            "--skip nan: CSV leaves such cells empty; the option is for binary and npy "
            "output");
}

}  // namespace

int runConvert(const ConvertOptions& options) {
    checkOptions(options);
    CaptureDriver driver(options.setupPath, options.capturePath, options.layout, options.precision,
                         options.skip, options.chunkFrames, options.threads);
    OutputFile output(options.outputPath, options.keepPartial);
    std::unique_ptr<ValueSink> writer = makeFormatSink(options.format, output);
    // An exception from run skips the commit below, so a run that throws does not commit its
    // output.
    CaptureOutcome outcome = driver.run(*writer, options.progress);
    // The values before a mismatch are the conversion's result: they are kept.
    output.commit();
    return driver.exitCode(outcome);
}

}  // namespace ostrel::tool
