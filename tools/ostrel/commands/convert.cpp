#include "convert.h"

#include <memory>
#include <optional>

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
    if (options.rate > 0 && options.format != Format::Csv)
        failInput("--rate: the time column is CSV's; binary and npy hold the values only");
}

}  // namespace

int runConvert(const ConvertOptions& options) {
    checkOptions(options);
    CaptureDriver driver(options.setupPath, options.capturePath, options.layout, options.precision,
                         options.skip, options.chunkFrames, options.threads, options.strict);
    OutputFile output(options.outputPath, options.keepPartial);
    std::unique_ptr<ValueSink> writer = makeFormatSink(options.format, output);
    std::optional<SubsetSink> subset;
    if (!options.subset.wholeCapture() || options.rate > 0)
        subset.emplace(*writer, options.subset, options.rate);
    ValueSink& sink = subset ? static_cast<ValueSink&>(*subset) : *writer;
    CaptureOutcome outcome = driver.run(sink, options.progress);
    if (subset) subset->requireFrames();
    // The values before a mismatch are the conversion's result: they are kept.
    output.commit();
    return driver.exitCode(outcome);
}

}  // namespace ostrel::tool
