/*
 * Draws a capture as one HTML page, reading it chunk by chunk so that only the reduced envelope,
 * not every converted value, is held for the page. Each chunk is converted into a shared buffer
 * and handed to the reducer, until the capture ends or a channel mismatch stops the loop. The
 * finished envelope then goes into the page twice over: as JSON for the script and as a header of
 * readable facts. The output is committed before a mismatch is reported, so that exit code still
 * comes with a page.
 */
#include "plot.h"

#include <memory>
#include <optional>
#include <vector>

#include "envelope.h"
#include "family.h"
#include "html_page.h"
#include "output_file.h"
#include "setup.h"
#include "text.h"
#include "web_assets.h"

namespace ostrel::tool {

namespace {

// What the page builders share. Most members are references to locals of runPlot, so an instance
// must not outlive that call; it is built as a temporary for plotPage alone.
struct PlotInputs {
    const PlotOptions& options;
    const Setup& setup;
    const CaptureFile& capture;
    int frameLength;
    int64_t totalFrames;
    const Envelope& envelope;
    const std::optional<Mismatch>& mismatch;
};

// Appends a JSON array to `out`; the comma goes before every value but the first, so an empty
// vector gives "[]".
void appendNumbers(std::string& out, const std::vector<double>& values) {
    out += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i != 0) out += ',';
        out += jsonNumber(values[i]);
    }
    out += ']';
}

// What the page's script draws, as JSON: numbers and channel numbers only, texts stay in the
// page's elements.
std::string pageData(const PlotInputs& in) {
    const Envelope& envelope = in.envelope;
    // A rate of 0 means none was given and becomes null, which the script can tell from a number.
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
    // Each channel carries two arrays, its lowest and its highest values, in the order of the
    // envelope's buckets.
    data += ",\"channels\":[";
    for (size_t c = 0; c < envelope.channels.size(); ++c) {
        const ChannelEnvelope& channel = envelope.channels[c];
        if (c != 0) data += ',';
        data += "\n{\"channel\":" + std::to_string(channel.channel) + ",\"low\":";
        appendNumbers(data, channel.low);
        data += ",\"high\":";
        appendNumbers(data, channel.high);
        data += '}';
    }
    return data + "]}";
}

// `description` goes in as markup, unescaped: callers pass file names and other outside text
// through htmlText first.
std::string definition(std::string_view term, const std::string& description) {
    return "<dt>" + std::string(term) + "</dt><dd>" + description + "</dd>\n";
}

std::string pageBody(const PlotInputs& in) {
    const Envelope& envelope = in.envelope;
    const std::string captureName = fileName(in.options.capturePath);
    std::string body = "<header>\n<h1>" + htmlText(captureName) + "</h1>\n<dl class=\"inputs\">\n";
    std::string captured =
        htmlText(captureName) + ", " + std::to_string(in.capture.size()) + " bytes";
    // An empty time leaves the date out instead of printing a blank one.
    std::string written = modificationTime(in.options.capturePath);
    if (!written.empty()) captured += ", written " + written;
    body += definition("Capture", captured);
    body += definition("Setup", htmlText(fileName(in.options.setupPath)) + ", family " +
                                    familyName(in.setup.family) + ", " +
                                    std::to_string(in.frameLength) + " words a frame");
    std::string frames = std::to_string(in.totalFrames) + " frames";
    // A word takes 4 bytes, and the 64-bit 4 keeps the product from overflowing an int. With 32
    // words a frame is 128 bytes, so a capture of 1000 bytes has 7 whole frames (896 bytes) and a
    // rest of 104.
    const int64_t rest = in.capture.size() % (int64_t{4} * in.frameLength);
    if (rest != 0)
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
                htmlText(mismatchText(*in.mismatch, in.frameLength)) +
                ". The capture is drawn up to that word; the red line marks it.</p>\n";
    }
    // Independent of the mismatch above: a page can carry either notice, both or neither.
    if (envelope.channels.empty())
        body +=
            "<p class=\"alert\">The setup's selection converts no position: nothing to "
            "draw.</p>\n";
    // The script needs these elements by their ids, so a change here must be matched in it. The
    // text in "drawn" is what a reader sees when no script runs.
    body +=
        "<nav id=\"controls\" aria-label=\"Chart controls\"></nav>\n<main id=\"charts\"></main>\n"
        "<p id=\"drawn\" class=\"status\">The charts need JavaScript.</p>\n"
        "<p class=\"help\">Drag across a chart to zoom in, double-click to zoom out. The mouse "
        "wheel zooms, Shift and the wheel or the arrow keys pan. The names above the charts hide "
        "and show channels; the read-out under a chart gives the values at the cursor.</p>\n";
    return body;
}

std::string plotPage(const PlotInputs& in) {
    // The JSON stands in a script element, where HTML entities are not decoded, so htmlText would
    // be of no use here. That works because pageData writes only numbers and fixed words, none of
    // which can close the element.
    std::string scripts = "<script type=\"application/json\" id=\"capture-data\">";
    scripts += pageData(in);
    scripts += "</script>\n<script>\n";
    // The order counts: the browser runs scripts as it meets them, so the plot script comes last,
    // when the data and the chart script are already there.
    scripts += assets::kChartScript;
    scripts += "\n</script>\n<script>\n";
    scripts += assets::kPlotScript;
    scripts += "</script>\n";
    return pageStart(fileName(in.options.capturePath) + " - ostrel plot", true) + pageBody(in) +
           pageEnd(true, scripts);
}

}  // namespace

int runPlot(const PlotOptions& options) {
    return reportingFailures([&] {
        Setup setup = readSetup(options.setupPath);
        std::unique_ptr<BlockConverter> converter = makeBlockConverter(setup);
        CaptureFile capture(options.capturePath);
        // Checked before the output object exists, since writing the page over the capture or the
        // setup would destroy an input. It compares the files themselves, so another spelling of
        // the same path is caught too.
        if (sameFile(options.outputPath, options.capturePath) ||
            sameFile(options.outputPath, options.setupPath))
            throw ConvertFailure{kExitBadInput, options.outputPath + ": is an input of this plot"};
        const int frameLength = converter->frameLength();
        const int64_t totalFrames = capture.wholeFrames(frameLength);
        AtomicOutputFile output(options.outputPath);

        EnvelopeReducer reducer(converter->positions(),
                                framesPerBucket(totalFrames, options.points));
        // Room for one full chunk, used again for each. The cast comes before the multiplication
        // so that the product is formed in size_t.
        std::vector<double> values(
            static_cast<size_t>(framesPerChunk(options.chunks, frameLength, totalFrames)) *
            frameLength);
        std::optional<Mismatch> mismatch;
        forEachChunk(capture, frameLength, totalFrames, options.chunks,
                     [&](const uint32_t* words, int32_t frames, uint64_t firstFrame) {
                         // `count` is what was converted, which can be less than the chunk when
                         // `mismatch` gets set.
                         size_t count = translateChunk(*converter, words, values, frames,
                                                       firstFrame, mismatch);
                         // Added before the mismatch is looked at, so that the values ahead of the
                         // failing word are still drawn.
                         reducer.add(values.data(), count, firstFrame);
                         // Returning false ends the loop over the chunks.
                         return !mismatch;
                     });
        Envelope envelope = reducer.finish();

        // The braces fill PlotInputs in the order of its members; keep the two in step.
        output.write(
            plotPage({options, setup, capture, frameLength, totalFrames, envelope, mismatch}));
        output.commit();
        if (mismatch) return reportMismatch(options.capturePath, *mismatch, frameLength);
        // The cast gives this return the same type as the one above, which the lambda's deduced
        // return type requires.
        return static_cast<int>(kExitSuccess);
    });
}

}  // namespace ostrel::tool
