// ostrel: converts captures of the acquisition families, draws them as pages and runs verification
// checks, through the libraries' public exports.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "code.h"
#include "convert.h"
#include "examples_folder.h"
#include "info.h"
#include "ostrel_version.h"
#include "platform.h"
#include "plot.h"
#include "setup_file.h"
#include "synth.h"
#include "tool_error.h"
#include "verify.h"

namespace ostrel::tool {
namespace {

constexpr const char* kDescription =
    "ostrel: converts captures of the acquisition families, draws them as pages and runs "
    "verification checks.\n"
    "SETUP, RAW, CAPTURE and POINTS may be - for standard input, -o - is standard output.\n"
    "Exit codes: 0 done and passed, 1 a check failed, 2 bad arguments or input, 3 channel "
    "mismatch,\n4 the output could not be written, 5 internal error; interrupted: 130 (or the "
    "signal's own status).";

// More threads than this gain nothing on any machine the tool runs on, and a 32-bit process has
// room for the stacks of these.
constexpr int kMaxThreads = 256;

// `ostrel demo`: the main job on the sample data, one step after the other.
int runDemo(const std::string& examples) {
    auto heading = [](const std::string& title, const std::string& command) {
        std::fflush(stdout);
        std::printf("\n== %s\n$ %s\n", title.c_str(), command.c_str());
        std::fflush(stdout);
    };
    auto sample = [&](const char* name) { return examples + "/" + name; };
    int failures = 0;

    struct FamilyStep {
        const char* title;
        const char* setup;
        const char* capture;
        Layout layout;
    };
    const FamilyStep steps[] = {
        {"A capture of the 24-bit family, interleaved as acquired", "main.json", "main.raw",
         Layout::Interleaved},
        {"The LYRA module, one column per channel", "lyra.json", "lyra.raw", Layout::Channels},
        {"The 18-bit range family, one column per channel", "range.json", "range.raw",
         Layout::Channels},
    };
    for (const FamilyStep& step : steps) {
        std::string layout = step.layout == Layout::Channels ? " --layout channels" : "";
        heading(step.title,
                "ostrel convert" + layout + " " + sample(step.setup) + " " + sample(step.capture));
        ConvertOptions options;
        options.setupPath = sample(step.setup);
        options.capturePath = sample(step.capture);
        options.layout = step.layout;
        if (runConvert(options) != kExitSuccess) ++failures;
        std::fflush(stderr);
    }

    heading("A capture with a word from the wrong channel",
            "ostrel convert " + sample("main.json") + " " + sample("main-mismatch.raw"));
    ConvertOptions mismatch;
    mismatch.setupPath = sample("main.json");
    mismatch.capturePath = sample("main-mismatch.raw");
    if (runConvert(mismatch) != kExitChannelMismatch) ++failures;
    std::fflush(stderr);

    // A simulated instrument: a capture made from sine waves, read back, and the same capture
    // with one word from the wrong channel, which the channel check catches.
    std::filesystem::path folder = std::filesystem::temp_directory_path();
    std::u8string folderText = folder.u8string();
    std::string simulated = std::string(folderText.begin(), folderText.end()) + "/ostrel-demo-" +
                            std::to_string(processId()) + ".raw";
    SynthOptions synth;
    synth.setupPath = sample("main.json");
    synth.outputPath = simulated;
    synth.frames = 8;
    synth.signals = {"1=sine(2, 125)", "2=sine(2, 125, 90)", "17=ramp(1, 125) + 0.5"};
    std::string synthCommand = "ostrel synth " + synth.setupPath + " -o " + simulated +
                               " --frames 8 --rate 1000 --signal \"1=sine(2, 125)\" --signal "
                               "\"2=sine(2, 125, 90)\" --signal \"17=ramp(1, 125) + 0.5\"";
    heading("A capture made from sine waves by the simulated instrument", synthCommand);
    if (runSynth(synth) != kExitSuccess) ++failures;
    heading("Converted back: each value the nearest the channel can give",
            "ostrel convert --layout channels " + synth.setupPath + " " + simulated);
    ConvertOptions readBack;
    readBack.setupPath = synth.setupPath;
    readBack.capturePath = simulated;
    readBack.layout = Layout::Channels;
    if (runConvert(readBack) != kExitSuccess) ++failures;
    std::fflush(stderr);
    synth.wrongTags = {"5:1"};
    heading("The same with a wrong tag injected at frame 5, position 1",
            synthCommand + " --wrong-tag 5:1");
    if (runSynth(synth) != kExitSuccess) ++failures;
    // Its output holds the values before the mismatch; both files go afterwards.
    heading("The channel check catches it",
            "ostrel convert -o " + simulated + ".csv " + synth.setupPath + " " + simulated);
    ConvertOptions caught;
    caught.setupPath = synth.setupPath;
    caught.capturePath = simulated;
    caught.outputPath = simulated + ".csv";
    if (runConvert(caught) != kExitChannelMismatch) ++failures;
    std::fflush(stderr);
    std::error_code ignored;
    for (const std::string& file : {simulated, caught.outputPath})
        std::filesystem::remove(std::filesystem::u8path(file), ignored);

    heading("A verification report", "ostrel verify " + sample("points.csv"));
    VerifyOptions verify;
    verify.pointsPath = sample("points.csv");
    int code = runVerify(verify);
    if (code != kExitSuccess && code != kExitCheckFailed) ++failures;
    return failures == 0 ? kExitSuccess : kExitBadInput;
}

int run(std::vector<std::string> arguments) {
    CLI::App app{kDescription, "ostrel"};
    // A path such as /data/capture.raw is a path on every platform, never an option.
    app.allow_windows_style_options(false);
    app.require_subcommand(1);
    app.set_version_flag("--version", "ostrel " OSTREL_VERSION_STRING);

    // What every command that streams a capture takes: the setup, the capture, its chunking and
    // the threads that convert the chunks.
    const std::string threadsHelp =
        "Threads that convert the chunks, in parallel; the output is the same for every count "
        "(default: one per processor, here " +
        std::to_string(processorCount()) + ")";
    auto addCaptureOptions = [&](CLI::App* command, std::string& setupPath,
                                 std::string& capturePath, int32_t& chunkFrames, int& threads,
                                 bool& quiet) {
        command->add_option("SETUP", setupPath, "Setup file (JSON)")->required();
        command->add_option("RAW", capturePath, "Capture: a file, a FIFO, or -")->required();
        command->add_flag("-q,--quiet", quiet, "No progress bar");
        command
            ->add_option("--chunk-frames", chunkFrames,
                         "Frames per library call (default: about a quarter million words; "
                         "capped so that all chunks in flight, two a thread, stay within 64 MiB)")
            ->check(CLI::Range(1, 1 << 30));
        command->add_option("-j,--jobs", threads, threadsHelp)->check(CLI::Range(1, kMaxThreads));
    };

    ConvertOptions convert;
    std::string layout = "interleaved";
    std::string format = "csv";
    std::string skip = "1e32";
    bool singlePrecision = false;
    bool quiet = false;
    CLI::App* convertCommand = app.add_subcommand(
        "convert", "Convert a capture (little-endian 32-bit words) with a setup file");
    addCaptureOptions(convertCommand, convert.setupPath, convert.capturePath, convert.chunkFrames,
                      convert.threads, quiet);
    convertCommand
        ->add_option("--layout", layout,
                     "interleaved: one value per word as acquired (frame, position, channel, "
                     "value); channels: one column per channel")
        ->check(CLI::IsMember({"interleaved", "channels"}));
    convertCommand
        ->add_option("--format", format,
                     "csv; binary: raw little-endian f64 (f32 with --float); npy: a NumPy array "
                     "(interleaved: frames x positions; per channel: fields ch1, ch2, ...)")
        ->check(CLI::IsMember({"csv", "binary", "npy"}));
    convertCommand->add_flag("--float", singlePrecision,
                             "Single-precision conversion (interleaved layout only)");
    convertCommand
        ->add_option("--skip", skip,
                     "Binary and npy: what cells without a value hold, 1e32 (the libraries' fill) "
                     "or nan")
        ->check(CLI::IsMember({"1e32", "nan"}));
    convertCommand->add_option("-o,--output", convert.outputPath,
                               "Output file, written whole or not at all (default and -: standard "
                               "output)");
    convertCommand->add_flag("--keep-partial", convert.keepPartial,
                             "If the conversion fails or is interrupted, keep what was written "
                             "as OUTPUT.partial");

    PlotOptions plot;
    std::string view = "stacked";
    bool plotQuiet = false;
    CLI::App* plotCommand = app.add_subcommand(
        "plot", "A capture as one self-contained HTML page of every channel's waveform");
    addCaptureOptions(plotCommand, plot.setupPath, plot.capturePath, plot.chunkFrames, plot.threads,
                      plotQuiet);
    plotCommand
        ->add_option("-o,--output", plot.outputPath,
                     "The page to write (.html), whole or not at all; -: standard output")
        ->required();
    plotCommand
        ->add_option("--points", plot.points,
                     "Time buckets, at most: each channel's lowest and highest value in each is "
                     "drawn (default 2000; each point adds two numbers a channel to the page)")
        ->check(CLI::Range(int64_t{1}, int64_t{100000}));
    plotCommand
        ->add_option("--rate", plot.rate, "Frames per second: the x axis in seconds, not frames")
        ->check(CLI::PositiveNumber);
    plotCommand
        ->add_option("--view", view,
                     "stacked: one chart a channel; overlaid: all channels in one chart (the page "
                     "switches between them)")
        ->check(CLI::IsMember({"stacked", "overlaid"}));

    SynthOptions synth;
    CLI::App* synthCommand = app.add_subcommand(
        "synth", "Make a capture from waveforms, as the setup's instrument would deliver it");
    synthCommand->add_option("SETUP", synth.setupPath, "Setup file (JSON)")->required();
    synthCommand->add_option("-o,--output", synth.outputPath,
                             "Capture to write, whole or not at all (default and -: standard "
                             "output; a FIFO is written in place)");
    synthCommand->add_option("--frames", synth.frames, "Frames to make")
        ->check(CLI::Range(int64_t{0}, int64_t{1} << 40));
    synthCommand->add_option("--seconds", synth.seconds, "Seconds to make, at --rate");
    synthCommand->add_option("--rate", synth.rate, "Frames per second (default 1000)");
    synthCommand->add_option(
        "--signal", synth.signals,
        "CHANNEL=EXPRESSION, e.g. 3=\"sine(1.5, 50) + noise(0.01, 7)\": a sum of numbers, "
        "dc(v), sine/square/triangle/ramp(amplitude, hertz[, phase degrees[, offset]]), "
        "steps(low, high, count, hertz), noise(rms[, seed]); channels without one carry 0");
    synthCommand->add_option("--values", synth.valueFiles,
                             "CHANNEL=FILE: one value a frame from FILE (.npy of one f64 or f32 "
                             "column, .csv of one number a line, else raw little-endian f64); "
                             "without --frames or --seconds the capture has as many frames");
    synthCommand->add_option("--wrong-tag", synth.wrongTags,
                             "FRAME:POSITION (from 0): that word carries the next channel's tag");
    synthCommand->add_option("--part-frame", synth.partFrame,
                             "End with this many words of one more frame");
    synthCommand->add_flag("--unused-bits", synth.unusedBits,
                           "Set the bits of every word that neither tag nor code uses");
    synthCommand->add_flag("--refuse-clipping", synth.refuseClipping,
                           "A value beyond its channel's span is an error, not clipped");
    synthCommand->add_flag("--realtime", synth.realtime,
                           "Write each twentieth of a second of frames at its time (for a pipe "
                           "or FIFO into a live host)");
    synthCommand->add_flag("--keep-partial", synth.keepPartial,
                           "If it fails or is interrupted, keep what was written as "
                           "OUTPUT.partial");
    synthCommand->add_option("-j,--jobs", synth.threads, threadsHelp)
        ->check(CLI::Range(1, kMaxThreads));

    CodeOptions code;
    CLI::App* codeCommand =
        app.add_subcommand("code", "Convert one code of one channel with a setup's calibration");
    codeCommand->add_option("SETUP", code.setupPath, "Setup file (JSON)")->required();
    codeCommand->add_option("CHANNEL", code.channel, "Channel number")->required();
    codeCommand
        ->add_option("CODE", code.code,
                     "Signed decimal code, or a whole acquisition word in hexadecimal (0x...)")
        ->required();
    codeCommand
        ->add_option("--range", code.range,
                     "Range-selected family: the calibration range (default: the channel "
                     "group's range)")
        ->check(CLI::Range(0, traitsOf(Family::Range).ranges - 1));

    InfoOptions info;
    CLI::App* infoCommand = app.add_subcommand(
        "info", "The frame layout of a setup, and the frames and trailing bytes of a capture");
    infoCommand->add_option("SETUP", info.setupPath, "Setup file (JSON)")->required();
    infoCommand->add_option("CAPTURE", info.capturePath, "Capture: a file, a FIFO, or -");
    infoCommand->add_flag("--json", info.json, "JSON instead of a table");

    // Both libraries export the checks; --library chooses whose exports are called.
    std::string checkLibrary = "ostrel_math";
    auto addLibraryOption = [&](CLI::App* command) {
        command
            ->add_option("--library", checkLibrary,
                         "Library whose exports run the checks: ostrel_math or ostrelm_math")
            ->check(CLI::IsMember({"ostrel_math", "ostrelm_math"}));
    };
    CLI::App* checkCommand = app.add_subcommand("check", "One verification step");
    checkCommand->require_subcommand(1);
    std::string reference, measured, limit, normalising;
    CLI::App* absCommand =
        checkCommand->add_subcommand("abs", "Absolute check: |REF - MEAS| against TOL");
    absCommand->add_option("REF", reference, "Reference value")->required();
    absCommand->add_option("MEAS", measured, "Measured value")->required();
    absCommand->add_option("TOL", limit, "Tolerance, in the units of the values")->required();
    CLI::App* procCommand = checkCommand->add_subcommand(
        "proc", "Reduced-error check: (MEAS - REF) in percent of NORM against PERM");
    procCommand->add_option("NORM", normalising, "Normalising value")->required();
    procCommand->add_option("REF", reference, "Reference value")->required();
    procCommand->add_option("MEAS", measured, "Measured value")->required();
    procCommand->add_option("PERM", limit, "Permissible reduced error, in percent")->required();
    addLibraryOption(absCommand);
    addLibraryOption(procCommand);

    VerifyOptions verify;
    CLI::App* verifyCommand =
        app.add_subcommand("verify", "A table of verification points into a report");
    verifyCommand
        ->add_option("POINTS", verify.pointsPath,
                     "CSV with the columns point,check,normalising,reference,measured,limit, or -")
        ->required();
    verifyCommand->add_flag("--csv", verify.csv, "Report as CSV instead of an aligned table");
    verifyCommand->add_option("--html", verify.htmlPath,
                              "Also write the report as a printable page to this file");
    addLibraryOption(verifyCommand);

    std::string examples = defaultExamplesFolder();
    CLI::App* demoCommand =
        app.add_subcommand("demo", "Convert the sample captures and verify the sample points");
    demoCommand->add_option("--examples", examples, "Folder of the sample data");

    // CLI11 takes the arguments last first, without the program's name.
    std::reverse(arguments.begin(), arguments.end());
    if (!arguments.empty()) arguments.pop_back();
    try {
        app.parse(arguments);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? kExitSuccess : kExitBadInput;
    }

    if (*convertCommand) {
        convert.layout = layout == "channels" ? Layout::Channels : Layout::Interleaved;
        convert.format = format == "binary" ? Format::Binary
                         : format == "npy"  ? Format::Npy
                                            : Format::Csv;
        convert.precision = singlePrecision ? Precision::F32 : Precision::F64;
        convert.skip = skip == "nan" ? SkipFill::NaN : SkipFill::SkipValue;
        convert.progress = !quiet;
        return runConvert(convert);
    }
    if (*synthCommand) return runSynth(synth);
    if (*plotCommand) {
        plot.overlaid = view == "overlaid";
        plot.progress = !plotQuiet;
        return runPlot(plot);
    }
    if (*codeCommand) return runCode(code);
    if (*infoCommand) return runInfo(info);
    CheckLibrary library =
        checkLibrary == "ostrelm_math" ? CheckLibrary::OstrelmMath : CheckLibrary::OstrelMath;
    if (*absCommand) return runCheckAbsolute(library, reference, measured, limit);
    if (*procCommand) return runCheckReduced(library, normalising, reference, measured, limit);
    verify.library = library;
    if (*verifyCommand) return runVerify(verify);
    return runDemo(examples);
}

// Runs the command; every failure ends here, as its message and exit code.
int runReporting(int argc, char** argv) {
    try {
        return run(commandLine(argc, argv));
    } catch (const ToolError& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "ostrel: %s\n", error.what());
        return error.exitCode();
    } catch (const host::HostError& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "ostrel: %s\n", error.what());
        return exitCodeOf(error.kind());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "ostrel: out of memory\n");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrel: internal error: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "ostrel: internal error\n");
    }
    return kExitInternalError;
}

// What the command printed must have reached standard output: a report that was never written
// must not pass for one that says every check passed.
int checkStandardOutput(int code) {
    std::cout.flush();
    errno = 0;
    bool flushed = std::fflush(stdout) == 0;
    int error = errno;
    if (flushed && !std::ferror(stdout) && std::cout.good()) return code;
    std::fprintf(stderr, "ostrel: standard output: cannot be written: %s\n",
                 error != 0 ? systemReason(error).c_str() : "a write failed");
    return code == kExitSuccess || code == kExitCheckFailed ? kExitOutputFailed : code;
}

}  // namespace
}  // namespace ostrel::tool

int main(int argc, char** argv) {
    ostrel::tool::prepareProcess();
    ostrel::tool::installInterruptCleanup();
    return ostrel::tool::checkStandardOutput(ostrel::tool::runReporting(argc, argv));
}
