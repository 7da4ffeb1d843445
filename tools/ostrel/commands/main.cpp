// ostrel: converts captures of the acquisition families, draws them as pages and runs verification
// checks, through the libraries' public exports.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture_subset.h"
#include "code.h"
#include "convert.h"
#include "examples_folder.h"
#include "info.h"
#include "ostrel_version.h"
#include "platform.h"
#include "plot.h"
#include "setup_file.h"
#include "synth.h"
#include "text.h"
#include "tool_error.h"
#include "verify.h"
#include "view.h"

namespace ostrel::tool {
namespace {

// The exit codes are spelled out by hand, so a change to the kExit constants has to be made here
// too.
constexpr const char* kDescription =
    "ostrel: converts captures of the acquisition families, draws them as pages and runs "
    "verification checks.\n"
    "SETUP, RAW, CAPTURE and POINTS may be - for standard input, -o - is standard output.\n"
    "Exit codes: 0 done and passed, 1 a check failed, 2 bad arguments or input, 3 channel "
    "mismatch,\n4 the output could not be written, 5 internal error, 6 with --strict a capture "
    "cut off;\ninterrupted: 130 (or the signal's own status); standard output's reader gone (| "
    "head): quietly,\nby SIGPIPE (141 on Windows).";

// Number options are written in decimal: CLI11 alone would also take 0x10 as 16 (positiveDecimal
// below does the same for the rates, and refuses nan).
const CLI::Validator kDecimalInteger(
    [](const std::string& text) {
        // Strips one minus sign, then asks for at least one digit and nothing else. "-5" passes
        // and is left to the range check that follows; "", "-", "+5", "1e3" and "0x10" are
        // refused. By CLI11's convention an empty string returned means the text is accepted.
        std::string_view digits = text;
        if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
        if (!digits.empty() &&
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::string();
        return "Value " + text + " is not a decimal number (an integer such as 20)";
    },
    "INTEGER");

// More threads than this gain nothing on any machine the tool runs on, and a 32-bit process has
// room for the stacks of these.
constexpr int kMaxThreads = 256;

// `ostrel demo`: the main job on the sample data, one step after the other.
int runDemo(const std::string& examples) {
    // Flushed before and after, so that the heading keeps its place among what the steps write,
    // whichever stream or buffer they use.
    auto heading = [](const std::string& title, const std::string& command) {
        std::fflush(stdout);
        std::printf("\n== %s\n$ %s\n", title.c_str(), command.c_str());
        std::fflush(stdout);
    };
    auto sample = [&](const char* name) { return examples + "/" + name; };
    // Counts the steps that ended otherwise than expected. A step that throws ends the whole demo,
    // since nothing here catches it.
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
        // The printed command and the options below are put together separately, so a change to
        // one has to be made to the other, or the demo shows a command it did not run.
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
    // The mismatch is the expected result here; any other code, success included, counts as a
    // failure.
    if (runConvert(mismatch) != kExitChannelMismatch) ++failures;
    std::fflush(stderr);

    // A simulated instrument: a capture made from sine waves, read back, and the same capture
    // with one word from the wrong channel, which the channel check catches.
    std::filesystem::path folder = std::filesystem::temp_directory_path();
    // In C++20 u8string gives char8_t units, which std::string does not take directly, so they are
    // copied over one by one as UTF-8. The clean-up below turns the text back into a path with
    // u8path. The process id in the name keeps two demos running at once from using the same file.
    std::u8string folderText = folder.u8string();
    std::string simulated = std::string(folderText.begin(), folderText.end()) + "/ostrel-demo-" +
                            std::to_string(processId()) + ".raw";
    SynthOptions synth;
    synth.setupPath = sample("main.json");
    synth.outputPath = simulated;
    // At the 1000 frames per second named in the printed command, a 125 Hz sine repeats every 8
    // frames, so the capture holds exactly one cycle.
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
    // Reuses the options with one fault added. The output path is the same too, so the second
    // runSynth replaces the good capture, which has been read back by then.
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
    // With an error_code, remove reports a failure instead of throwing, so a file that is missing
    // or cannot be deleted does not change the demo's result.
    std::error_code ignored;
    for (const std::string& file : {simulated, caught.outputPath})
        std::filesystem::remove(std::filesystem::u8path(file), ignored);

    heading("A verification report", "ostrel verify " + sample("points.csv"));
    VerifyOptions verify;
    verify.pointsPath = sample("points.csv");
    int code = runVerify(verify);
    // A failed check is a proper verdict on the sample points, so it does not count against the
    // demo; any code besides these two does.
    if (code != kExitSuccess && code != kExitCheckFailed) ++failures;
    return failures == 0 ? kExitSuccess : kExitBadInput;
}

// The edit distance between two words, for "did you mean".
size_t editDistance(const std::string& first, const std::string& second) {
    // Levenshtein distance in a single row: before pass i, row[j] is the cost of turning the first
    // i - 1 letters of `first` into the first j of `second`. `diagonal` keeps the old value of
    // row[j - 1], which the pass has already overwritten. "cod" to "code" costs 1; two swapped
    // letters, as in "plto" for "plot", cost 2, as there is no step for a swap.
    std::vector<size_t> row(second.size() + 1);
    for (size_t j = 0; j <= second.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= first.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= second.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (first[i - 1] == second[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[second.size()];
}

std::vector<std::string> commandNames(const CLI::App& app) {
    std::vector<std::string> names;
    // The empty filter picks the overload that lists every command defined. Called without an
    // argument, get_subcommands gives those already parsed, which before the parse are none.
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    return names;
}

// "convert, plot, ...", for the messages that name the commands.
std::string commandList(const CLI::App& app) {
    std::string list;
    for (const std::string& name : commandNames(app)) list += (list.empty() ? "" : ", ") + name;
    return list;
}

// Refuses a first word that names no command, with the nearest command when one is close.
void checkCommandName(const CLI::App& app, const std::string& word) {
    std::vector<std::string> names = commandNames(app);
    if (std::find(names.begin(), names.end(), word) != names.end()) return;
    // "help" is not a command of the parser, since normaliseArguments rewrites it, so it is added
    // by hand to be suggested for a slip such as "hlep".
    names.push_back("help");
    std::string nearest;
    size_t distance = 3;  // more edits than this make a different word, not a typing slip
    for (const std::string& name : names) {
        size_t d = editDistance(word, name);
        // A word that begins a command's name counts as one edit, however much is missing: "con"
        // is four letters short of "convert" and still suggests it. The test below is strict, so
        // in a tie the command added first wins, and "co" suggests "convert" rather than "code".
        // An empty word begins every name and is left out of this rule.
        if (name.compare(0, word.size(), word) == 0 && !word.empty()) d = 1;
        if (d < distance) distance = d, nearest = name;
    }
    failInput("unknown command \"" + word + "\"" +
              (nearest.empty() ? "" : "; did you mean \"" + nearest + "\"?") +
              " The commands: " + commandList(app) + " (ostrel help COMMAND describes one)");
}

// What the parser is given: `help [COMMAND...]` as `[COMMAND...] --help`, and on Windows `/?`
// as --help, as Windows programs take it. Returns false when the arguments ask for the version,
// wherever it stands.
bool normaliseArguments(const CLI::App& app, std::vector<std::string>& arguments) {
    for (std::string& argument : arguments) {
        // After "--" the words are plain operands, so a file called -V is not taken for the
        // version option.
        if (argument == "--") break;
        if (argument == "-V" || argument == "--version") return false;
#ifdef _WIN32
        if (argument == "/?") argument = "--help";
#endif
    }
    if (!arguments.empty() && arguments[0] == "help") {
        arguments.erase(arguments.begin());
        arguments.push_back("--help");
    }
    // Comes after the rewrite of "help", so that "help conver" is checked as well and gets its
    // suggestion. A first argument with a leading dash is an option and is left to the parser.
    if (!arguments.empty() && arguments[0].rfind("-", 0) != 0) checkCommandName(app, arguments[0]);
    return true;
}

// A rate or another positive quantity: a decimal number above zero, read as the tool reads every
// number (no hexadecimal, no infinities, no NaN).
CLI::Validator positiveDecimal(const std::string& what) {
    // `what` is captured by value because CLI11 keeps the validator and calls it during the parse,
    // when this function has long returned.
    return CLI::Validator(
        [what](std::string& text) -> std::string {
            std::optional<double> value = parseFiniteNumber(text);
            // An empty result accepts the text; 0, negative numbers and text that cannot be read
            // all get the message below.
            if (value && *value > 0) return {};
            return "\"" + text + "\" is not " + what + " (a decimal number above 0)";
        },
        "NUMBER > 0");
}

// Defines the commands, rewrites the arguments, parses them and starts the one command chosen.
// CLI11 holds references to the local variables the options are bound to and fills them during the
// parse, so these must stay in place until then. Choices typed as words are kept as strings and
// become enum values afterwards. Help, the version and parser errors return a code from here;
// other bad input leaves as an exception for runReporting.
int run(std::vector<std::string> arguments) {
    CLI::App app{kDescription, "ostrel"};
    // A path such as /data/capture.raw is a path on every platform, never an option.
    app.allow_windows_style_options(false);
    // Exactly one command a run, which the dispatch at the end relies on. Settings on the root app
    // stand ahead of the add_subcommand calls because a new subcommand copies its parent's
    // inheritable settings, such as the one for Windows-style options, when it is created.
    app.require_subcommand(1);
    app.set_version_flag("-V,--version", "ostrel " OSTREL_VERSION_STRING,
                         "Print the release and exit (anywhere on the command line)");
    // The parser's messages are the tool's: the same prefix as every other message.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        // app.exit uses this text for errors only; a request for help prints the help page
        // instead.
        return std::string("ostrel: ") + error.what() +
               "\nostrel: ostrel help [COMMAND] lists the commands and their options\n";
    });
    app.footer(
        "Examples:\n"
        "  ostrel convert examples/main.json examples/main.raw\n"
        "  ostrel help convert\n");

    // What every command that streams a capture takes: the setup, the capture, its chunking and
    // the threads that convert the chunks.
    const std::string threadsHelp =
        "Threads that convert the chunks, in parallel; the output is the same for every count "
        "(default: one per processor, here " +
        std::to_string(processorCount()) + ")";
    // Shared by convert and plot, so that both take these options under the same names and limits.
    // The reference parameters are the caller's own variables, which CLI11 writes to during the
    // parse; an option that is not given leaves its variable at the initial value.
    auto addCaptureOptions = [&](CLI::App* command, std::string& setupPath,
                                 std::string& capturePath, int32_t& chunkFrames, int& threads,
                                 bool& quiet, bool& strict, SubsetArguments& subset) {
        addSubsetOptions(*command, subset);
        command->add_option("SETUP", setupPath, "Setup file (JSON)")->required();
        command->add_option("RAW", capturePath, "Capture: a file, a FIFO, or -")->required();
        command->add_flag("-q,--quiet", quiet, "No progress bar");
        command->add_flag("--strict", strict,
                          "Exit with 6 when the capture is cut off: a part frame at its end, or "
                          "no whole frame");
        // The checks run in the order they are added: the text must be a decimal integer before
        // its range is looked at. 0, which ConvertOptions uses for the built-in size, cannot be
        // typed, and the upper limit of 1073741824 still fits the int32_t it is stored in.
        command
            ->add_option("--chunk-frames", chunkFrames,
                         "Frames per library call (default: about a quarter million words; "
                         "capped so that all chunks in flight, two a thread, stay within 64 MiB)")
            ->check(kDecimalInteger)
            ->check(CLI::Range(1, 1 << 30));
        command->add_option("-j,--jobs", threads, threadsHelp)
            ->check(kDecimalInteger)
            ->check(CLI::Range(1, kMaxThreads));
    };

    ConvertOptions convert;
    // These strings hold the words typed for --layout, --format and --skip until the parse is
    // over. Their initial values are the defaults, and capture_default_str copies them into the
    // help, so a default is changed here and not at the option.
    std::string layout = "interleaved";
    std::string format = "csv";
    std::string skip = "1e32";
    bool singlePrecision = false;
    bool quiet = false;
    CLI::App* convertCommand = app.add_subcommand(
        "convert", "Convert a capture (little-endian 32-bit words) with a setup file");
    convertCommand->footer(
        "Example:\n  ostrel convert --layout channels -o values.csv examples/main.json "
        "examples/main.raw\n");
    SubsetArguments convertSubset;
    addCaptureOptions(convertCommand, convert.setupPath, convert.capturePath, convert.chunkFrames,
                      convert.threads, quiet, convert.strict, convertSubset);
    convertCommand
        ->add_option("--rate", convert.rate,
                     "Frames per second: CSV gets a time column, each frame's time in seconds")
        ->check(positiveDecimal("a number of frames per second"));
    convertCommand
        ->add_option("--layout", layout,
                     "interleaved: one value per word as acquired (frame, position, channel, "
                     "value); channels: one column per channel")
        ->capture_default_str()
        ->check(CLI::IsMember({"interleaved", "channels"}));
    convertCommand
        ->add_option("--format", format,
                     "csv; binary: raw little-endian f64 (f32 with --float); npy: a NumPy array "
                     "(interleaved: frames x positions; per channel: fields ch1, ch2, ...)")
        ->capture_default_str()
        ->check(CLI::IsMember({"csv", "binary", "npy"}));
    convertCommand->add_flag("--float", singlePrecision,
                             "Single-precision conversion (interleaved layout only)");
    // The parser judges this option by itself: nan together with csv passes here and is refused by
    // checkOptions when the conversion starts.
    convertCommand
        ->add_option("--skip", skip,
                     "Binary and npy: what cells without a value hold, 1e32 (the libraries' fill) "
                     "or nan")
        ->capture_default_str()
        ->check(CLI::IsMember({"1e32", "nan"}));
    convertCommand
        ->add_option("-o,--output", convert.outputPath,
                     "Output file, written whole or not at all (default and -: standard output)")
        ->capture_default_str();
    convertCommand->add_flag("--keep-partial", convert.keepPartial,
                             "If the conversion fails or is interrupted, keep what was written "
                             "as OUTPUT.partial");

    PlotOptions plot;
    std::string view = "stacked";
    bool plotQuiet = false;
    CLI::App* plotCommand = app.add_subcommand(
        "plot", "A capture as one self-contained HTML page of every channel's waveform");
    plotCommand->footer(
        "Example:\n  ostrel plot --rate 50000 -o capture.html examples/main.json "
        "examples/main.raw\n");
    SubsetArguments plotSubset;
    addCaptureOptions(plotCommand, plot.setupPath, plot.capturePath, plot.chunkFrames, plot.threads,
                      plotQuiet, plot.strict, plotSubset);
    // Required, unlike convert's output: a page goes to standard output only when - is given.
    plotCommand
        ->add_option("-o,--output", plot.outputPath,
                     "The page to write (.html), whole or not at all; -: standard output")
        ->required();
    plotCommand
        ->add_option("--points", plot.points,
                     "Time buckets, at most: each channel's lowest and highest value in each is "
                     "drawn (default 2000; each point adds two numbers a channel to the page)")
        ->check(kDecimalInteger)
        ->check(CLI::Range(int64_t{1}, int64_t{100000}));
    plotCommand
        ->add_option("--rate", plot.rate, "Frames per second: the x axis in seconds, not frames")
        ->check(positiveDecimal("a number of frames per second"));
    // Only two words pass the check, so after the parse a comparison with "overlaid" is enough to
    // set plot.overlaid.
    plotCommand
        ->add_option("--view", view,
                     "stacked: one chart a channel; overlaid: all channels in one chart (the page "
                     "switches between them)")
        ->capture_default_str()
        ->check(CLI::IsMember({"stacked", "overlaid"}));

    ViewOptions viewer;
    // The command is defined whether or not the build can serve pages, so that the parser and the
    // suggestions for mistyped names know it everywhere; only its description differs.
    CLI::App* viewCommand = app.add_subcommand(
        "view",
        viewAvailable()
            ? "Serve a capture, or a stream as it comes, as a page on this machine that zooms "
              "down to single frames"
            : "(not in the Windows builds) Serve a capture as a page that zooms to single frames");
    viewCommand->footer(
        "Example:\n  ostrel view --rate 50000 --frames 1:3 --channels 1,17 examples/main.json "
        "examples/main.raw\n");
    SubsetArguments viewSubset;
    // Replaces the default wording "reading ends at B", which would be untrue of a stream here.
    addSubsetOptions(*viewCommand, viewSubset,
                     "and a stream is read on past B, unkept, so that its writer is never held "
                     "back");
    // view offers no --chunk-frames, --strict or --quiet and so does not go through
    // addCaptureOptions. What it has in common with convert and plot is declared again here, and a
    // change to the shared options has to be repeated.
    viewCommand->add_option("SETUP", viewer.setupPath, "Setup file (JSON)")->required();
    viewCommand
        ->add_option("CAPTURE", viewer.capturePath,
                     "Capture: a file, or a FIFO or - (a stream, followed as it comes)")
        ->required();
    viewCommand->add_option("--rate", viewer.rate, "Frames per second: x in seconds offered")
        ->check(positiveDecimal("a number of frames per second"));
    // 0 lies within the range because it has a meaning of its own, a free port.
    viewCommand->add_option("--port", viewer.port, "TCP port (default 0: a free one)")
        ->check(kDecimalInteger)
        ->check(CLI::Range(0, 65535));
    viewCommand->add_option("--listen", viewer.listen,
                            "Address to listen on (default 127.0.0.1, this machine only)");
    viewCommand->add_flag("--open", viewer.open, "Open the page in the desktop's browser");
    viewCommand->add_option("-j,--jobs", viewer.threads, threadsHelp)
        ->check(kDecimalInteger)
        ->check(CLI::Range(1, kMaxThreads));

    SynthOptions synth;
    CLI::App* synthCommand = app.add_subcommand(
        "synth", "Make a capture from waveforms, as the setup's instrument would deliver it");
    synthCommand->footer(
        "Example:\n  ostrel synth examples/main.json -o sine.raw --seconds 2 --rate 1000 "
        "--signal 1=\"sine(1.5, 50)\"\n");
    synthCommand->add_option("SETUP", synth.setupPath, "Setup file (JSON)")->required();
    synthCommand->add_option("-o,--output", synth.outputPath,
                             "Capture to write, whole or not at all (default and -: standard "
                             "output; a FIFO is written in place)");
    // The shift is made in 64 bits because the limit, 1099511627776 frames, does not fit a 32-bit
    // int.
    synthCommand->add_option("--frames", synth.frames, "Frames to make")
        ->check(CLI::Range(int64_t{0}, int64_t{1} << 40));
    // How --frames, --seconds and --values go together is not checked by the parser; each is
    // handed to runSynth as given.
    synthCommand->add_option("--seconds", synth.seconds, "Seconds to make, at --rate");
    synthCommand->add_option("--rate", synth.rate, "Frames per second (default 1000)");
    // The target is a list, so the option can be repeated, once for each channel. The expressions
    // are stored as typed and are not looked at during the parse.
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
    codeCommand->footer("Example:\n  ostrel code examples/main.json 1 0x7FFFFF\n");
    codeCommand->add_option("SETUP", code.setupPath, "Setup file (JSON)")->required();
    codeCommand->add_option("CHANNEL", code.channel, "Channel number")->required();
    codeCommand
        ->add_option("CODE", code.code,
                     "Signed decimal code, or a whole acquisition word in hexadecimal (0x...)")
        ->required();
    // Left out, the range keeps its initial -1, which stands for the range of the channel's group.
    // The lower limit of 0 keeps that marker from being typed, and the upper one follows from the
    // family's own number of ranges.
    codeCommand
        ->add_option("--range", code.range,
                     "Range-selected family: the calibration range (default: the channel "
                     "group's range)")
        ->check(kDecimalInteger)
        ->check(CLI::Range(0, traitsOf(Family::Range).ranges - 1));

    InfoOptions info;
    CLI::App* infoCommand = app.add_subcommand(
        "info", "The frame layout of a setup, and the frames and trailing bytes of a capture");
    infoCommand->footer("Example:\n  ostrel info --json examples/main.json examples/main.raw\n");
    infoCommand->add_option("SETUP", info.setupPath, "Setup file (JSON)")->required();
    infoCommand->add_option("CAPTURE", info.capturePath, "Capture: a file, a FIFO, or -");
    infoCommand->add_flag("--json", info.json, "JSON instead of a table");

    // Both libraries export the checks; --library chooses whose exports are called.
    std::string checkLibrary = "ostrel_math";
    // abs, proc and verify all write to the one variable checkLibrary. That works because a single
    // one of them can be parsed in a run.
    auto addLibraryOption = [&](CLI::App* command) {
        command
            ->add_option("--library", checkLibrary,
                         "Library whose exports run the checks: ostrel_math or ostrelm_math")
            ->capture_default_str()
            ->check(CLI::IsMember({"ostrel_math", "ostrelm_math"}));
    };
    CLI::App* checkCommand = app.add_subcommand("check", "One verification step");
    checkCommand->footer("Example:\n  ostrel check proc 10 5 5.012 0.15\n");
    // "check" alone is an error: exactly one of abs and proc has to follow. The dispatch can
    // therefore ask for those two and never for check itself.
    checkCommand->require_subcommand(1);
    // abs and proc share these variables, as only one of them is parsed in a run. The values stay
    // text here and reach the check functions just as they were typed.
    std::string reference, measured, limit, normalising;
    CLI::App* absCommand =
        checkCommand->add_subcommand("abs", "Absolute check: |REF - MEAS| against TOL");
    absCommand->footer("Example:\n  ostrel check abs 1.0 1.1 0.1\n");
    absCommand->add_option("REF", reference, "Reference value")->required();
    absCommand->add_option("MEAS", measured, "Measured value")->required();
    absCommand->add_option("TOL", limit, "Tolerance, in the units of the values")->required();
    CLI::App* procCommand = checkCommand->add_subcommand(
        "proc", "Reduced-error check: (MEAS - REF) in percent of NORM against PERM");
    procCommand->footer("Example:\n  ostrel check proc 10 5 5.012 0.15\n");
    // Positional arguments are filled in the order they are added, so moving one of these lines
    // changes what the command line means. In "proc 10 5 5.012 0.15" the 10 is NORM and 0.15 is
    // PERM: the difference of 0.012 is 0.12 percent of 10, within the 0.15 allowed.
    procCommand->add_option("NORM", normalising, "Normalising value")->required();
    procCommand->add_option("REF", reference, "Reference value")->required();
    procCommand->add_option("MEAS", measured, "Measured value")->required();
    procCommand->add_option("PERM", limit, "Permissible reduced error, in percent")->required();
    addLibraryOption(absCommand);
    addLibraryOption(procCommand);

    VerifyOptions verify;
    CLI::App* verifyCommand =
        app.add_subcommand("verify", "A table of verification points into a report");
    verifyCommand->footer("Example:\n  ostrel verify --html report.html examples/points.csv\n");
    verifyCommand
        ->add_option("POINTS", verify.pointsPath,
                     "CSV with the columns point,check,normalising,reference,measured,limit, or -")
        ->required();
    verifyCommand->add_flag("--csv", verify.csv, "Report as CSV instead of an aligned table");
    verifyCommand->add_option("--html", verify.htmlPath,
                              "Also write the report as a printable page to this file");
    addLibraryOption(verifyCommand);

    // Worked out before the option is added, so that the help shows the folder this executable
    // would really use.
    std::string examples = defaultExamplesFolder();
    CLI::App* demoCommand =
        app.add_subcommand("demo", "Convert the sample captures and verify the sample points");
    demoCommand->footer("Example:\n  ostrel demo\n");
    demoCommand->add_option("--examples", examples, "Folder of the sample data")
        ->capture_default_str();

    // CLI11 takes the arguments last first, without the program's name.
    if (!arguments.empty()) arguments.erase(arguments.begin());
    // The version is answered before the parser sees the line, so it is given even beside
    // arguments the parser would refuse, and without a command.
    if (!normaliseArguments(app, arguments)) {
        std::printf("ostrel %s\n", OSTREL_VERSION_STRING);
        return kExitSuccess;
    }
    // Caught ahead of the parser so that the message can list the commands. A bare "help" has
    // become "--help" by now and does not end up here.
    if (arguments.empty())
        failInput("a command is required: " + commandList(app) +
                  " (ostrel help COMMAND describes one)");
    // Reversed only now, because the steps above expect the command's name in front.
    std::reverse(arguments.begin(), arguments.end());
    try {
        app.parse(arguments);
    } catch (const CLI::ParseError& error) {
        // A request for help arrives as a ParseError too, with exit code 0. app.exit prints the
        // help or the failure message; CLI11's own nonzero codes mean nothing to this tool's
        // callers, so each of them becomes kExitBadInput.
        return app.exit(error) == 0 ? kExitSuccess : kExitBadInput;
    }

    // Every command below calls the libraries; help and the version have been given without them.
    requireLibraries();
    // An App tests as true once it has been parsed, so each of these conditions asks whether that
    // command was the one given.
    if (*convertCommand) {
        // The IsMember checks let only known words through, so the last branch of each choice
        // stands for the one word left: a format that is neither binary nor npy is csv.
        convert.layout = layout == "channels" ? Layout::Channels : Layout::Interleaved;
        convert.format = format == "binary" ? Format::Binary
                         : format == "npy"  ? Format::Npy
                                            : Format::Csv;
        convert.precision = singlePrecision ? Precision::F32 : Precision::F64;
        convert.skip = skip == "nan" ? SkipFill::NaN : SkipFill::SkipValue;
        convert.progress = !quiet;
        // Throws for a malformed range or channel list, which ends the run before the capture and
        // the output are opened.
        convert.subset = readSubset(convertSubset);
        return runConvert(convert);
    }
    if (*synthCommand) return runSynth(synth);
    if (*plotCommand) {
        plot.overlaid = view == "overlaid";
        plot.progress = !plotQuiet;
        plot.subset = readSubset(plotSubset);
        return runPlot(plot);
    }
    if (*viewCommand) {
        viewer.subset = readSubset(viewSubset);
        return runView(viewer);
    }
    if (*codeCommand) return runCode(code);
    if (*infoCommand) return runInfo(info);
    // The remaining commands other than demo run checks and need this choice.
    CheckLibrary library =
        checkLibrary == "ostrelm_math" ? CheckLibrary::OstrelmMath : CheckLibrary::OstrelMath;
    if (*absCommand) return runCheckAbsolute(library, reference, measured, limit);
    if (*procCommand) return runCheckReduced(library, normalising, reference, measured, limit);
    verify.library = library;
    if (*verifyCommand) return runVerify(verify);
    // Exactly one command was parsed and every other one has returned above, so this is demo. A
    // command added to the parser needs its own line before this one, or it would run the demo.
    return runDemo(examples);
}

// Runs the command; every failure ends here, as its message and exit code.
int runReporting(int argc, char** argv) {
    // The order of the handlers matters: bad_alloc derives from std::exception and would otherwise
    // be reported as an internal error with a message. The last three handlers print and fall
    // through to the shared return at the end. A closed pipe is passed on without a message, as
    // the reader who left is not waiting for one.
    try {
        return run(commandLine(argc, argv));
    } catch (const ClosedPipe&) {
        return kExitClosedPipe;
    } catch (const ToolError& error) {
        // Flushed first, so that what the command had already printed stands before the message
        // when both streams go to the same place.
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
    // 0 means that everything was written, a positive value is an errno code, and a negative one a
    // failed write whose reason is not known.
    int error = flushStandardOutput();
    // The reader may have gone while the command ran or only at this last flush. Both are handled
    // before the message below, so that a command piped into head ends quietly.
    if (code == kExitClosedPipe || error == EPIPE) endForClosedPipe();
    if (error == 0) return code;
    std::fprintf(stderr, "ostrel: standard output: cannot be written: %s\n",
                 error > 0 ? systemReason(error).c_str() : "a write failed");
    // A command that succeeded or gave a verdict has not delivered it, so its code becomes
    // kExitOutputFailed. Any other code, such as a channel mismatch, already names a failure and
    // is kept.
    return code == kExitSuccess || code == kExitCheckFailed ? kExitOutputFailed : code;
}

}  // namespace
}  // namespace ostrel::tool

int main(int argc, char** argv) {
    // The preparations come before anything is read or written. runReporting then turns every
    // exception into a code, checkStandardOutput may replace that code if the output did not get
    // through, and finishOutput runs once the code is settled.
    ostrel::tool::prepareProcess();
    ostrel::tool::installInterruptCleanup();
    int code = ostrel::tool::checkStandardOutput(ostrel::tool::runReporting(argc, argv));
    ostrel::tool::finishOutput();
    return code;
}
