/*
 * Turns a capture into one HTML page of charts. runPlot drives the capture through an
 * EnvelopeReducer, which boils the frames down to low and high values per channel, then gathers
 * the result with the options and the setup in a PlotInputs. From that, writePlotPage writes the
 * readable page body, the same result as JSON, and the scripts, in that order. The output is
 * committed only once the whole page has been written.
 */
#include "plot.h"

#include <optional>
#include <string_view>
#include <vector>

#include "capture_driver.h"
#include "envelope.h"
#include "html_parts.h"
#include "inputs.h"
#include "output_file.h"
#include "text.h"
#include "web_assets.h"

namespace ostrel::tool {

namespace {

// Mostly references into objects that runPlot owns, so it must not outlive that call. It is filled
// by position there: a reordered field needs the same change in the initializer.
struct PlotInputs {
    const PlotOptions& options;
    const Setup& setup;
    const CaptureSource& capture;
    int64_t bytesRead;  // of the capture, up to the end of the last chunk converted
    int frameLength;
    const Envelope& envelope;
    const std::optional<Mismatch>& mismatch;
};

// Appends to the caller's string instead of returning one, so long arrays are not copied again.
// The comma goes before each value but the first, and an empty vector gives "[]".
void appendNumbers(std::string& out, const std::vector<double>& values) {
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i != 0) out += ',';
        out += jsonNumber(values[i]);
    }
    out += ']';
}

// What the page's script draws, as JSON: numbers and channel numbers only, texts stay in the
// page's elements. Written channel by channel: a page of many points holds megabytes of them.
void writePageData(OutputFile& output, const PlotInputs& in) {
    // Inside a script element HTML escapes are not decoded, so a file name or message would need
    // different quoting here. Keep texts in pageBody.
    const Envelope& envelope = in.envelope;
    std::string data = "{\"frameLength\":" + std::to_string(in.frameLength) +
                       ",\"frames\":" + std::to_string(envelope.frames) +
                       ",\"framesPerPoint\":" + std::to_string(envelope.framesPerBucket) +
                       ",\"rate\":" + (in.options.rate > 0 ? jsonNumber(in.options.rate) : "null") +
                       ",\"view\":" + (in.options.overlaid ? "\"overlaid\"" : "\"stacked\"");
    data += ",\"mismatch\":";
    if (in.mismatch) {
        data += "{\"frame\":" + std::to_string(in.mismatch->frame) +
                ",\"position\":" + std::to_string(in.mismatch->position) + "}";
    } else {
        data += "null";
    }
    data += ",\"channels\":[";
    for (size_t c = 0; c < envelope.channels.size(); ++c) {
        const ChannelEnvelope& channel = envelope.channels[c];
        if (c != 0) data += ',';
        data += "\n{\"channel\":" + std::to_string(channel.channel) + ",\"low\":";
        appendNumbers(data, channel.low);
        data += ",\"high\":";
        appendNumbers(data, channel.high);
        data += '}';
        // Emptying the string after each write keeps no more than one channel's arrays in memory
        // as text.
        output.write(data);
        data.clear();
    }
    output.write("]}");
}

// Puts both arguments into the markup as they are, so escaping is the caller's job: pageBody
// passes file names through htmlText first.
std::string definition(std::string_view term, const std::string& description) {
    return "<dt>" + std::string(term) + "</dt><dd>" + description + "</dd>\n";
}

std::string pageBody(const PlotInputs& in) {
    const Envelope& envelope = in.envelope;
    const CaptureSource& capture = in.capture;
    const std::string captureName = fileName(in.options.capturePath);
    std::string body = "<header>\n<h1>" + htmlText(captureName) + "</h1>\n<dl class=\"inputs\">\n";
    // A stream's size is what was read of it.
    const int64_t bytes = capture.size().value_or(in.bytesRead);
    std::string captured = htmlText(captureName) + ", " + std::to_string(bytes) +
                           (capture.size() ? " bytes" : " bytes read");
    // An empty time leaves the "written" part out of the line.
    std::string written = modificationTime(in.options.capturePath);
    if (!written.empty()) captured += ", written " + written;
    body += definition("Capture", captured);
    body += definition("Setup", htmlText(fileName(in.options.setupPath)) + ", family " +
                                    in.setup.traits().name + ", " + std::to_string(in.frameLength) +
                                    " words a frame");
    // A word is 4 bytes, and the int64_t makes the product 64-bit. With 5 words a frame,
    // frameBytes is 20: a capture of 1010 bytes shows 50 frames and reports the last 10 bytes as
    // left out.
    const int64_t frameBytes = int64_t{4} * in.frameLength;
    std::string frames = std::to_string(bytes / frameBytes) + " frames";
    if (const int64_t rest = bytes % frameBytes; rest != 0)
        frames += "; the last " + std::to_string(rest) + " bytes, no whole frame, left out";
    body += definition("Frames", frames);
    body += definition("Envelope", std::to_string(envelope.buckets) + " points of " +
                                       std::to_string(envelope.framesPerBucket) +
                                       (envelope.framesPerBucket == 1 ? " frame" : " frames") +
                                       ": each channel's lowest and highest value in each");
    body += definition("x axis",
                       in.options.rate > 0
                           ? "seconds, at " + shortestText(in.options.rate) + " frames a second"
                           : std::string("frames"));
    body += "</dl>\n</header>\n";
    if (in.mismatch) {
        body += "<p class=\"alert\" role=\"alert\" id=\"mismatch\">" +
                htmlText(mismatchText(*in.mismatch)) +
                ". The capture is drawn up to that word; the red line marks it.</p>\n";
    }
    if (envelope.channels.empty())
        body +=
            "<p class=\"alert\">The setup's selection converts no position: nothing to "
            "draw.</p>\n";
    body +=
        "<nav id=\"controls\" aria-label=\"Chart controls\"></nav>\n<main id=\"charts\"></main>\n"
        "<p id=\"drawn\" class=\"status\">The charts need JavaScript.</p>\n"
        "<p class=\"help\">Drag across a chart to zoom in, double-click to zoom out. The mouse "
        "wheel zooms, Shift and the wheel or the arrow keys pan. The names above the charts hide "
        "and show channels; the read-out under a chart gives the values at the cursor.</p>\n";
    return body;
}

// The order matters: a browser runs inline scripts as it reaches them, so the body's elements and
// the JSON must stand above the code, and the chart script runs before the plot script. The
// application/json type keeps the data from being run as code.
void writePlotPage(OutputFile& output, const PlotInputs& in) {
    output.write(pageStart(fileName(in.options.capturePath) + " - ostrel plot", true));
    output.write(pageBody(in));
    output.write(pageFooter(true));
    output.write("<script type=\"application/json\" id=\"capture-data\">");
    writePageData(output, in);
    output.write("</script>\n<script>\n");
    output.write(assets::kChartScript);
    output.write("\n</script>\n<script>\n");
    output.write(assets::kPlotScript);
    output.write("</script>\n");
    output.write(kPageClose);
}

}  // namespace

int runPlot(const PlotOptions& options) {
    checkCaptureCommand(options.setupPath, options.capturePath, options.outputPath, "plot");
    CaptureDriver driver(options.setupPath, options.capturePath, Layout::Interleaved,
                         Precision::F64, SkipFill::SkipValue, options.chunkFrames, options.threads);
    const int frameLength = driver.frameLength();
    CaptureSource& capture = driver.capture();
    OutputFile output(options.outputPath, false);

    // Stays unset when the capture has no known size, as with a stream. Otherwise the division
    // drops an incomplete last frame, in step with the count pageBody shows: 1010 bytes at 5 words
    // a frame give 50.
    std::optional<int64_t> totalFrames;
    if (capture.size()) totalFrames = *capture.size() / (int64_t{4} * frameLength);
    EnvelopeReducer reducer(options.points, totalFrames);
    CaptureOutcome outcome = driver.run(reducer, options.progress);

    // Must follow run, which feeds the reducer and yields the outcome. A mismatch does not prevent
    // the page: it is drawn with the alert, and the outcome then decides the exit code.
    writePlotPage(output, {options, driver.setup(), capture, outcome.bytesRead, frameLength,
                           reducer.envelope(), outcome.mismatch});
    // Comes last, so an exception thrown while converting or writing leaves the output
    // uncommitted.
    output.commit();
    return driver.exitCode(outcome);
}

}  // namespace ostrel::tool
