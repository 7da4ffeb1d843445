// ostrel: converts captures of the acquisition families and runs verification checks, through the
// libraries' public exports.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "convert.h"
#include "examples_folder.h"
#include "exit_codes.h"
#include "ostrel_version.h"
#include "verify.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace ostrel::tool {
namespace {

// `ostrel demo`: the main job on the sample data, one step after the other.
int runDemo(const std::string& examples) {
    // Standard output may be buffered while diagnostics take another stream. Flushing before and
    // after keeps a heading ahead of the messages its step writes to stderr.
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
        {"The 18-bit range-selected family, one column per channel", "range.json", "range.raw",
         Layout::Channels},
    };
    // A step that returns another code is counted and the next one still runs, so one bad sample
    // doesn't hide the results of the others.
    for (const FamilyStep& step : steps) {
        std::string layout = step.layout == Layout::Channels ? " --layout channels" : "";
        // The command shown is text built beside the options, not derived from them. An option set
        // below has to be added here as well, or the demo prints a command that does something
        // else.
        heading(step.title,
                "ostrel convert" + layout + " " + sample(step.setup) + " " + sample(step.capture));
        ConvertOptions options;
        options.setupPath = sample(step.setup);
        options.capturePath = sample(step.capture);
        options.layout = step.layout;
        std::fflush(stdout);
        int code = runConvert(options);
        std::fflush(stderr);
        if (code != kExitSuccess) ++failures;
    }

    heading("A capture with a word from the wrong channel",
            "ostrel convert " + sample("main.json") + " " + sample("main-mismatch.raw"));
    // Left at the default layout, which is why the command shown above carries no --layout.
    ConvertOptions mismatch;
    mismatch.setupPath = sample("main.json");
    mismatch.capturePath = sample("main-mismatch.raw");
    std::fflush(stdout);
    // The mismatch is the expected outcome here, so even a plain success counts as a failure of
    // the demo.
    if (runConvert(mismatch) != kExitChannelMismatch) ++failures;
    std::fflush(stderr);

    heading("A verification report", "ostrel verify " + sample("points.csv"));
    VerifyOptions verify;
    verify.pointsPath = sample("points.csv");
    int code = runVerify(verify);
    // A report with failed points is still a report that ran, so both codes are accepted; bad
    // input is what counts against the demo.
    if (code != kExitSuccess && code != kExitCheckFailed) ++failures;
    std::fflush(stdout);
    return failures == 0 ? kExitSuccess : kExitBadInput;
}

// Options are bound to local variables, which parsing fills in place; the code after it picks the
// command that was given and passes the variables on. A variable keeps its initial value when its
// option is omitted, so the defaults are set where the variables are declared.
int run(int argc, char** argv) {
    CLI::App app{
        "ostrel: converts captures of the acquisition families and runs verification "
        "checks.\nExit codes: 0 done and passed, 1 a check failed, 2 bad input, 3 channel "
        "mismatch."};
    // Exactly one subcommand per call. The dispatch at the end relies on this when it treats the
    // demo as what remains.
    app.require_subcommand(1);
    app.set_version_flag("--version", "ostrel " OSTREL_VERSION_STRING);

    ConvertOptions convert;
    // Layout and format are parsed as words, checked against the accepted lists, and turned into
    // enum values after parsing.
    std::string layout = "interleaved";
    std::string format = "csv";
    bool quiet = false;
    CLI::App* convertCommand = app.add_subcommand(
        "convert", "Convert a capture (little-endian 32-bit words) with a setup file");
    convertCommand->add_option("SETUP", convert.setupPath, "Setup file (JSON)")->required();
    convertCommand->add_option("RAW", convert.capturePath, "Capture file")->required();
    convertCommand
        ->add_option("--layout", layout,
                     "interleaved: one value per word as acquired (frame, position, channel, "
                     "value); channels: one column per channel")
        ->check(CLI::IsMember({"interleaved", "channels"}));
    convertCommand
        ->add_option("--format", format, "csv, or binary: raw little-endian f64 (f32 with --float)")
        ->check(CLI::IsMember({"csv", "binary"}));
    convertCommand->add_flag("--float", convert.singlePrecision,
                             "Single-precision conversion (interleaved layout only)");
    convertCommand->add_option("-o,--output", convert.outputPath,
                               "Output file (default: standard output)");
    convertCommand->add_flag("-q,--quiet", quiet, "No progress bar");
    // The range applies to a value given on the command line. Leaving the option out keeps the
    // initial 0, which asks for the automatic size although 0 itself is refused as an argument.
    convertCommand
        ->add_option("--chunk-frames", convert.chunkFrames,
                     "Frames per library call (default: about a million words)")
        ->check(CLI::Range(1, 1 << 30));

    CodeOptions code;
    CLI::App* codeCommand =
        app.add_subcommand("code", "Convert one code of one channel with a setup's calibration");
    codeCommand->add_option("SETUP", code.setupPath, "Setup file (JSON)")->required();
    codeCommand->add_option("CHANNEL", code.channel, "Channel number")->required();
    // Taken as text because two notations are accepted, signed decimal and 0x hexadecimal; reading
    // it is left to the code command.
    codeCommand
        ->add_option("CODE", code.code,
                     "Signed decimal code, or a whole acquisition word in hexadecimal (0x...)")
        ->required();
    // As with the chunk size, the -1 that stands for the group's own range lies outside the
    // accepted 0 to 2 and is reached by omitting the option.
    codeCommand
        ->add_option("--range", code.range,
                     "Range-selected family: the calibration range (default: the channel "
                     "group's range)")
        ->check(CLI::Range(0, 2));

    // Both libraries export the checks; --library chooses whose exports are called.
    std::string checkLibrary = "ostrel_math";
    // Three commands bind the same variable. They can't collide, since a single one of them is
    // parsed in a run.
    auto addLibraryOption = [&](CLI::App* command) {
        command
            ->add_option("--library", checkLibrary,
                         "Library whose exports run the checks: ostrel_math or ostrelm_math")
            ->check(CLI::IsMember({"ostrel_math", "ostrelm_math"}));
    };
    CLI::App* checkCommand = app.add_subcommand("check", "One verification step");
    checkCommand->require_subcommand(1);
    // Shared by both checks, again because one of them runs. They stay strings, so the check
    // functions receive the numbers exactly as typed.
    std::string reference, measured, limit, normalising;
    CLI::App* absCommand =
        checkCommand->add_subcommand("abs", "Absolute check: |REF - MEAS| against TOL");
    // Positional arguments are filled in the order they are added, so reordering these calls
    // changes the command's syntax. The same holds for the reduced-error check below.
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
                     "CSV with the columns point,check,normalising,reference,measured,limit")
        ->required();
    verifyCommand->add_flag("--csv", verify.csv, "Report as CSV instead of an aligned table");
    addLibraryOption(verifyCommand);

    // Looked up before the option is bound, so --examples overrides it and leaving it out keeps
    // it.
    std::string examples = defaultExamplesFolder();
    CLI::App* demoCommand =
        app.add_subcommand("demo", "Convert the sample captures and verify the sample points");
    demoCommand->add_option("--examples", examples, "Folder of the sample data");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help and version requests also arrive as exceptions. `exit` prints the text and returns
        // 0 for them; its other codes are the parser's own, so they are folded into the tool's
        // bad-input code to keep the documented meanings.
        return app.exit(error) == 0 ? kExitSuccess : kExitBadInput;
    }

    // A command object tests true when it was given on the command line.
    if (*convertCommand) {
        convert.layout = layout == "channels" ? Layout::Channels : Layout::Interleaved;
        convert.format = format == "binary" ? Format::Binary : Format::Csv;
        convert.progress = !quiet;
        return runConvert(convert);
    }
    if (*codeCommand) return runCode(code);
    // Worked out ahead of the dispatch because three of the branches below need it.
    CheckLibrary library =
        checkLibrary == "ostrelm_math" ? CheckLibrary::Second : CheckLibrary::First;
    // The nested command is tested directly; its parent must have been given for it to be parsed
    // at all.
    if (*absCommand) return runCheckAbsolute(library, reference, measured, limit);
    if (*procCommand) return runCheckReduced(library, normalising, reference, measured, limit);
    verify.library = library;
    if (*verifyCommand) return runVerify(verify);
    return runDemo(examples);
}

}  // namespace
}  // namespace ostrel::tool

// The value returned by `run` becomes the process's exit code. The Windows console and stream
// modes are set first, because they have to be in force before the first byte is written, help
// text included.
int main(int argc, char** argv) {
#ifdef _WIN32
    // Diagnostics carry UTF-8 text (the channel-mismatch message).
    SetConsoleOutputCP(CP_UTF8);
    // Standard output is written as bytes, without newline translation: converted values and
    // reports come out the same on every platform.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    return ostrel::tool::run(argc, argv);
}
