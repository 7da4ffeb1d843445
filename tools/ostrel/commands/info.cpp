/*
 * Reports the frame layout a setup gives and, when a capture is named, how many whole frames and
 * leftover bytes it holds. runInfo reads the setup, builds its family records, measures the
 * capture and hands the results to describe, which gathers them in one JSON object. That object is
 * either dumped as it stands or laid out by printTable, so both outputs draw on the same data, and
 * a key renamed in describe has to be renamed in printTable as well.
 */
#include "info.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "inputs.h"
#include "setup_file.h"
#include "tool_error.h"

namespace ostrel::tool {

namespace {

using Json = nlohmann::ordered_json;

struct CaptureFacts {
    std::string name;
    int64_t bytes = 0;
    int64_t frames = 0;
    int64_t trailingBytes = 0;
};

// A regular file's facts follow from its size; a stream is read to its end.
CaptureFacts captureFacts(const std::string& path, int frameLength) {
    CaptureSource capture(path);
    CaptureFacts facts;
    facts.name = capture.name();
    // Four bytes a word: a frame of 32 positions takes 128 bytes, so a file of 1000 bytes holds 7
    // frames and 104 trailing bytes.
    const int64_t frameBytes = int64_t{4} * frameLength;
    if (capture.size()) {
        facts.bytes = *capture.size();
        facts.frames = facts.bytes / frameBytes;
        facts.trailingBytes = facts.bytes % frameBytes;
        return facts;
    }
    constexpr int64_t kFramesARead = 4096;
    std::vector<uint32_t> words(static_cast<size_t>(kFramesARead * frameLength));
    for (;;) {
        int64_t frames = capture.readFrames(words.data(), kFramesARead, frameLength);
        facts.frames += frames;
        // A short read marks the end of the stream. When the number of frames is an exact multiple
        // of 4096, one more read that returns 0 ends the loop.
        if (frames < kFramesARead) break;
    }
    facts.bytes = capture.bytesRead();
    facts.trailingBytes = capture.trailingBytes();
    return facts;
}

// Paired lists alternate through the frame: positions 0, 1, 2, 3 are listA entry 0, listB entry 0,
// listA entry 1, listB entry 1. Without pairing, each position is the listA entry of the same
// number.
const char* listOf(const FamilyTraits& traits, size_t position) {
    return traits.pairedLists && position % 2 == 1 ? "listB" : "listA";
}
size_t entryOf(const FamilyTraits& traits, size_t position) {
    return traits.pairedLists ? position / 2 : position;
}

// Marks channels in a table indexed by channel number, so the result is ascending and has no
// duplicates even when a channel sits at several positions. No position may carry a channel above
// the family's count, which is the last index.
std::vector<int> listedChannels(const FamilyRecords& converter) {
    std::vector<bool> listed(static_cast<size_t>(converter.traits().channels) + 1, false);
    for (const FramePosition& position : converter.positions()) listed[position.channel] = true;
    std::vector<int> channels;
    for (size_t c = 1; c < listed.size(); ++c)
        if (listed[c]) channels.push_back(static_cast<int>(c));
    return channels;
}

Json describe(const Setup& setup, const FamilyRecords& converter,
              const std::optional<CaptureFacts>& capture) {
    const FamilyTraits& traits = setup.traits();
    // Json is the ordered variant, so the keys are printed in the order they are set here.
    Json out;
    out["setup"] = setup.path;
    out["family"] = traits.name;
    out["codeBits"] = traits.codeBits;
    out["familyChannels"] = traits.channels;
    out["frameLength"] = converter.frameLength();
    out["frameBytes"] = 4 * converter.frameLength();
    out["channels"] = listedChannels(converter);
    out["selection"] = setup.selectedOnly;
    int converted = 0;
    Json positions = Json::array();
    for (size_t j = 0; j < converter.positions().size(); ++j) {
        const FramePosition& position = converter.positions()[j];
        converted += position.converted;
        positions.push_back({{"position", j},
                             {"list", listOf(traits, j)},
                             {"entry", entryOf(traits, j)},
                             {"channel", position.channel},
                             {"converted", position.converted}});
    }
    out["convertedPositions"] = converted;
    out["positions"] = positions;
    // Only where the setup names a channel: the names and units a viewer shows.
    Json named = Json::object();
    for (const auto& [number, channel] : setup.channels) {
        Json labels = Json::object();
        if (channel.name) labels["name"] = *channel.name;
        if (channel.unit) labels["unit"] = *channel.unit;
        // A channel with neither name nor unit leaves no entry, and if no channel has one the key
        // channelNames is left out altogether.
        if (!labels.empty()) named[std::to_string(number)] = labels;
    }
    if (!named.empty()) out["channelNames"] = named;
    // The keys from here on depend on the family or the command line; printTable asks for them
    // with contains before it reads them.
    if (traits.groups > 0) out["groupRange"] = setup.groupRange;
    if (traits.breakpoints > 0) {
        out["codeScale"] = setup.codeScale;
        out["linearity"] = setup.linearity;
    }
    if (capture)
        out["capture"] = {{"path", capture->name},
                          {"bytes", capture->bytes},
                          {"frames", capture->frames},
                          {"trailingBytes", capture->trailingBytes}};
    return out;
}

// Each item is dumped as JSON, which suits the number lists it is given: [1,3,5] becomes "1, 3,
// 5". Strings would keep their quotes.
std::string joined(const Json& list) {
    std::string text;
    for (const Json& item : list) text += (text.empty() ? "" : ", ") + item.dump();
    return text;
}

void printTable(const Json& info) {
    auto line = [](const char* label, const std::string& value) {
        std::printf("%-16s%s\n", label, value.c_str());
    };
    line("setup", info["setup"].get<std::string>());
    line("family", info["family"].get<std::string>() + " (" + info["codeBits"].dump() +
                       "-bit codes, channels 1.." + info["familyChannels"].dump() + ")");
    line("frame",
         info["frameLength"].dump() + " positions, " + info["frameBytes"].dump() + " bytes");
    line("channels", joined(info["channels"]));
    line("selection", info["selection"].get<bool>()
                          ? info["convertedPositions"].dump() + " of " +
                                info["frameLength"].dump() + " positions converted"
                          : "none: every position converted");
    if (info.contains("channelNames")) {
        std::string names;
        for (const auto& [number, labels] : info["channelNames"].items()) {
            // A channel with a unit alone shows as "3: [V]", one with both as "3: name [V]".
            std::string label = labels.value("name", "");
            if (labels.contains("unit"))
                label += (label.empty() ? "[" : " [") + labels["unit"].get<std::string>() + "]";
            names += (names.empty() ? "" : ", ") + number + ": " + label;
        }
        line("names", names);
    }
    if (info.contains("groupRange")) line("group ranges", joined(info["groupRange"]));
    if (info.contains("codeScale"))
        line("codeScale", info["codeScale"].dump() + ", linearity correction " +
                              (info["linearity"].get<bool>() ? "on" : "off"));
    // The column widths of the heading and of the row format below belong together.
    std::printf("\nposition  list   entry  channel  converted\n");
    for (const Json& position : info["positions"])
        std::printf("%8s  %-5s  %5s  %7s  %s\n", position["position"].dump().c_str(),
                    position["list"].get<std::string>().c_str(), position["entry"].dump().c_str(),
                    position["channel"].dump().c_str(),
                    position["converted"].get<bool>() ? "yes" : "no");
    if (!info.contains("capture")) return;
    const Json& capture = info["capture"];
    std::printf("\n");
    line("capture", capture["path"].get<std::string>());
    line("bytes", capture["bytes"].dump());
    line("frames", capture["frames"].dump());
    line("trailing bytes", capture["trailingBytes"].dump());
}

}  // namespace

int runInfo(const InfoOptions& options) {
    // Standard input can be read only once, so it cannot supply both.
    if (options.setupPath == "-" && options.capturePath == "-")
        failInput("SETUP and CAPTURE: only one of them can be standard input (-)");
    Setup setup = readSetupFile(options.setupPath);
    auto converter = makeFamilyRecords(setup);
    std::optional<CaptureFacts> capture;
    if (!options.capturePath.empty())
        capture = captureFacts(options.capturePath, converter->frameLength());
    Json info = describe(setup, *converter, capture);
    // The replace handler writes U+FFFD for bytes that are not valid UTF-8, which a path may
    // contain; the library's default would throw instead.
    if (options.json)
        std::printf("%s\n", info.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
    else
        printTable(info);
    return kExitSuccess;
}

}  // namespace ostrel::tool
