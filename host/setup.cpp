/*
 * Turns the text of a setup file into a checked Setup, or stops at the first problem with a
 * message naming the file, the field and the trouble. readSetup builds a short-lived SetupReader,
 * whose read() parses the JSON, picks the family and then fills the Setup section by section.
 * Small typed getters (number, integer, array, required) do the type checks, and each failure in
 * them leaves through fail(), so code after a check can rely on it. The family is settled first
 * because its traits bound all later checks. Channels come before the scan lists, which may name
 * calibrated channels only, and the lists come before the selection, whose marks must match them
 * in length.
 */
#include "setup.h"

#include <cmath>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>

#include "host_error.h"
#include "json_reader.h"

namespace ostrel::host {

using nlohmann::json;

namespace {

// Reads one setup file, keeping the file name for every message.
class SetupReader {
public:
    SetupReader(std::string text, std::string fileName)
        : text_(std::move(text)), name_(std::move(fileName)) {}

    // Never returns, so callers use the checked value straight after the test without an else
    // branch.
    [[noreturn]] void fail(const std::string& field, const std::string& problem) const {
        failSetup(messagePrefix(name_) + field + ": " + problem);
    }
    // Fields of `object` other than the `known` ones are refused: a misspelt name would otherwise
    // fall back to a default without a word.
    void onlyFields(const json& object, const std::string& where,
                    std::initializer_list<const char*> known) const {
        // Has to come first: item iteration in nlohmann also runs over lists, with the indices as
        // keys, and would report those as unknown fields. It also means that callers can look up
        // fields in the object afterwards.
        if (!object.is_object()) fail(where, "expected an object");
        for (const auto& item : object.items()) {
            bool found = false;
            for (const char* name : known) found = found || item.key() == name;
            if (!found) fail(join(where, item.key()), "unknown field");
        }
    }

    // The result refers into `object`, so it lives only as long as the parsed tree. A field set to
    // null counts as present here and is left to the caller's type check.
    const json& required(const json& object, const std::string& where, const char* name) const {
        auto it = object.find(name);
        if (it == object.end()) fail(join(where, name), "missing field");
        return *it;
    }

    // Accepts JSON integers as well as fractions, so a gain may be written 1 or 1.0.
    double number(const json& value, const std::string& field) const {
        if (!value.is_number()) fail(field, "expected a number");
        return value.get<double>();
    }

    // Tells integers by how the number is stored, not by its value: 3.0 is held as a
    // floating-point number and is refused.
    int32_t integer(const json& value, const std::string& field) const {
        if (!value.is_number_integer()) fail(field, "expected an integer");
        // Unsigned values are compared as unsigned. Read as int64_t, 18446744073709551615 would
        // turn into -1 and pass the range test.
        if (value.is_number_unsigned()
                ? value.get<uint64_t>() > uint64_t{std::numeric_limits<int32_t>::max()}
                : value.get<int64_t>() < std::numeric_limits<int32_t>::min() ||
                      value.get<int64_t>() > std::numeric_limits<int32_t>::max())
            fail(field, "outside the 32-bit integer range");
        return static_cast<int32_t>(value.get<int64_t>());
    }

    // An absent field gives nullopt, while an empty text is kept as an empty text. A null value is
    // refused, since it is present but not a text.
    std::optional<std::string> optionalText(const json& object, const std::string& where,
                                            const char* name) const {
        auto it = object.find(name);
        if (it == object.end()) return std::nullopt;
        if (!it->is_string()) fail(join(where, name), "expected a text");
        return it->get<std::string>();
    }

    const json& array(const json& value, const std::string& field) const {
        if (!value.is_array()) fail(field, "expected a list");
        return value;
    }

    static std::string join(const std::string& where, const std::string& name) {
        return joinField(where, name);
    }
    // The index counts from 0, as in "listA[3]" for the fourth entry.
    static std::string at(const std::string& field, size_t index) {
        return indexField(field, index);
    }

    // Can run once per reader, as its last step moves the text out. The Setup is returned only
    // when every section has passed; a failure hands out nothing half filled.
    Setup read() {
        // Tested before parsing, so an oversized text costs no parse. A text of exactly the limit
        // is still accepted, and the shift by 20 bits turns bytes into MiB for the message.
        if (text_.size() > kSetupTextLimit)
            failSetup(messagePrefix(name_) + std::to_string(text_.size()) +
                      " bytes; a setup holds at most " + std::to_string(kSetupTextLimit >> 20) +
                      " MiB");
        json root = parseJson(text_, name_);
        Setup setup;
        setup.path = name_;
        if (!root.is_object()) fail("(top level)", "expected an object");

        const json& family = required(root, "", "family");
        // A family that is not a text equals none of the names and ends in the last branch, so it
        // needs no type check of its own. Each branch lists the top-level fields of its family, so
        // a field of another family, such as codeScale in a main setup, is refused as unknown.
        if (family == traitsOf(Family::Main).name) {
            setup.family = Family::Main;
            onlyFields(root, "", {"family", "channels", "listA", "listB", "selection"});
        } else if (family == traitsOf(Family::Lyra).name) {
            setup.family = Family::Lyra;
            onlyFields(root, "",
                       {"family", "channels", "listA", "selection", "codeScale", "linearity"});
        } else if (family == traitsOf(Family::Range).name) {
            setup.family = Family::Range;
            onlyFields(root, "",
                       {"family", "channels", "listA", "listB", "selection", "groupRange"});
        } else {
            fail("family", "expected \"main\", \"lyra\" or \"range\"");
        }
        // Taken only now that setup.family is set, since these are the limits of the chosen
        // family.
        const FamilyTraits& limits = setup.traits();

        // Must run before readScanList, which looks up every listed channel in setup.channels.
        readChannels(root, setup, limits);
        if (setup.family == Family::Lyra) readLyra(root, setup);
        if (setup.family == Family::Range) readGroupRanges(root, setup);

        setup.listA = readScanList(root, "listA", setup, limits);
        if (limits.pairedLists) {
            setup.listB = readScanList(root, "listB", setup, limits);
            if (setup.listB.size() != setup.listA.size())
                fail("listB", std::to_string(setup.listB.size()) + " entries where listA has " +
                                  std::to_string(setup.listA.size()) +
                                  "; a frame alternates the two lists entry by entry");
        }
        readSelection(root, setup, limits);
        // Written from the parsed tree rather than from the text, so comments and layout are gone.
        // The original text is kept beside it unchanged, and moving it must stay after the last
        // use of text_.
        setup.json = root.dump();
        setup.text = std::move(text_);
        return setup;
    }

    // Fills setup.channels, keyed by channel number. Entries may come in any order, and channels
    // without an entry are simply uncalibrated.
    void readChannels(const json& root, Setup& setup, const FamilyTraits& limits) const {
        const json& channels = array(required(root, "", "channels"), "channels");
        for (size_t i = 0; i < channels.size(); ++i) {
            std::string where = at("channels", i);
            const json& entry = channels[i];
            // The field names are checked before any value is read, so a misspelt required field
            // is reported as unknown rather than as missing.
            switch (setup.family) {
                case Family::Main:
                    onlyFields(
                        entry, where,
                        {"channel", "name", "unit", "offset", "positiveGain", "negativeGain"});
                    break;
                case Family::Lyra:
                    onlyFields(entry, where,
                               {"channel", "name", "unit", "offset", "gain", "breakpoints",
                                "coefficients"});
                    break;
                case Family::Range:
                    onlyFields(entry, where, {"channel", "name", "unit", "ranges"});
                    break;
            }
            int32_t number = integer(required(entry, where, "channel"), join(where, "channel"));
            if (number < 1 || number > limits.channels)
                fail(join(where, "channel"), "channel " + std::to_string(number) +
                                                 " is outside the family's channels 1.." +
                                                 std::to_string(limits.channels));
            // Has to precede the operator[] below, which creates the entry: after it, every
            // channel would look like a duplicate.
            if (setup.channels.count(number))
                fail(join(where, "channel"),
                     "channel " + std::to_string(number) + " is calibrated twice");
            ChannelSetup& channel = setup.channels[number];
            channel.name = optionalText(entry, where, "name");
            channel.unit = optionalText(entry, where, "unit");
            switch (setup.family) {
                case Family::Main:
                    // A family with one calibration per channel keeps it in ranges[0]; the range
                    // family fills one slot per range.
                    channel.ranges[0] = readGainPair(entry, where);
                    break;
                case Family::Lyra:
                    readLyraChannel(entry, where, channel);
                    break;
                case Family::Range: {
                    std::string field = join(where, "ranges");
                    const json& ranges = array(required(entry, where, "ranges"), field);
                    const size_t count = static_cast<size_t>(limits.ranges);
                    // The count must match exactly, since the loop below reads an entry for each
                    // range and a list order is the only thing that tells the ranges apart.
                    if (ranges.size() != count)
                        fail(field, std::to_string(ranges.size()) +
                                        " entries; give the calibration of all " +
                                        std::to_string(count) + " ranges");
                    for (size_t r = 0; r < count; ++r) {
                        onlyFields(ranges[r], at(field, r),
                                   {"offset", "positiveGain", "negativeGain"});
                        channel.ranges[r] = readGainPair(ranges[r], at(field, r));
                    }
                    break;
                }
            }
        }
    }

    // Shared by the main family, which passes the channel entry itself, and the range family,
    // which passes one element of "ranges". All three numbers are required.
    GainOffset readGainPair(const json& entry, const std::string& where) const {
        GainOffset pair;
        pair.offset = number(required(entry, where, "offset"), join(where, "offset"));
        pair.positiveGain =
            number(required(entry, where, "positiveGain"), join(where, "positiveGain"));
        pair.negativeGain =
            number(required(entry, where, "negativeGain"), join(where, "negativeGain"));
        return pair;
    }

    // The family has a single gain, which is stored as positiveGain of ranges[0]; negativeGain is
    // not set here. Breakpoints are read before the coefficients because their number decides how
    // many coefficients are wanted.
    void readLyraChannel(const json& entry, const std::string& where, ChannelSetup& channel) const {
        channel.ranges[0].offset = number(required(entry, where, "offset"), join(where, "offset"));
        channel.ranges[0].positiveGain =
            number(required(entry, where, "gain"), join(where, "gain"));
        std::string breakField = join(where, "breakpoints");
        if (auto it = entry.find("breakpoints"); it != entry.end()) {
            const json& list = array(*it, breakField);
            const size_t row = static_cast<size_t>(traitsOf(Family::Lyra).breakpoints);
            // Fewer breakpoints than a full row are fine, and so is none; only more than the row
            // holds are refused.
            if (list.size() > row)
                fail(breakField,
                     std::to_string(list.size()) + " entries; a row holds " + std::to_string(row));
            for (size_t k = 0; k < list.size(); ++k) {
                int32_t level = integer(list[k], at(breakField, k));
                // A zero ends the row, so it cannot be a breakpoint's level.
                if (level == 0) fail(at(breakField, k), "0 cannot be a breakpoint (it ends a row)");
                // Compares with the level pushed in the previous round, so equal levels are
                // refused too: -100, 50, 50 fails at index 2.
                if (k > 0 && level <= channel.breakpoints.back())
                    fail(at(breakField, k), "breakpoints must ascend");
                channel.breakpoints.push_back(level);
            }
        }
        std::string coefficientField = join(where, "coefficients");
        if (auto it = entry.find("coefficients"); it != entry.end()) {
            const json& list = array(*it, coefficientField);
            for (size_t k = 0; k < list.size(); ++k) {
                double divisor = number(list[k], at(coefficientField, k));
                // Also catches -0.0, which compares equal to 0.
                if (divisor == 0) fail(at(coefficientField, k), "a divisor of 0");
                channel.coefficients.push_back(divisor);
            }
        } else if (channel.breakpoints.empty()) {
            channel.coefficients.push_back(1.0);  // no correction
        }
        // Without breakpoints there is still one divisor, either given or the 1.0 set above. With
        // three breakpoints and no "coefficients" field the list stays empty, and the message says
        // 0 entries, 3 wanted. An explicit empty list is refused as well.
        size_t wanted = channel.breakpoints.empty() ? 1 : channel.breakpoints.size();
        if (channel.coefficients.size() != wanted)
            fail(coefficientField, std::to_string(channel.coefficients.size()) + " entries; " +
                                       std::to_string(wanted) +
                                       " wanted, one per breakpoint (one without breakpoints)");
    }

    void readLyra(const json& root, Setup& setup) const {
        // When "linearity" is absent, the value that Setup starts with stays in force.
        if (auto it = root.find("linearity"); it != root.end()) {
            if (!it->is_boolean()) fail("linearity", "expected true or false");
            setup.linearity = it->get<bool>();
        }
        // The scale may be negative, as only its magnitude is tested. The test is written as a
        // negated >= so that a NaN, for which every comparison is false, would be refused too.
        setup.codeScale = number(required(root, "", "codeScale"), "codeScale");
        // Every 24-bit code divided by the scale must fit a 32-bit level.
        if (!(std::fabs(setup.codeScale) >= 1.0 / 256))
            fail("codeScale", "must be at least 1/256 in magnitude");
    }

    // Stores one range per channel group, in group order; channel c belongs to group (c - 1) %
    // groups.
    void readGroupRanges(const json& root, Setup& setup) const {
        const json& ranges = array(required(root, "", "groupRange"), "groupRange");
        const FamilyTraits& traits = setup.traits();
        const size_t groups = static_cast<size_t>(traits.groups);
        if (ranges.size() != groups)
            fail("groupRange", std::to_string(ranges.size()) + " entries; give the range of each " +
                                   "of the " + std::to_string(groups) + " channel groups");
        for (size_t g = 0; g < groups; ++g) {
            int32_t range = integer(ranges[g], at("groupRange", g));
            // Ties the wording of the message below to the traits: a different number of ranges
            // stops the build until the text is adapted.
            static_assert(traitsOf(Family::Range).ranges == 3, "the message names the ranges");
            if (range < 0 || range >= traits.ranges)
                fail(at("groupRange", g), "a range is 0, 1 or 2");
            setup.groupRange[g] = range;
        }
    }

    // Returns the channel numbers as written, counted from 1 and in scan order. A channel may
    // appear more than once.
    std::vector<int32_t> readScanList(const json& root, const char* name, const Setup& setup,
                                      const FamilyTraits& limits) const {
        const json& list = array(required(root, "", name), name);
        if (list.empty()) fail(name, "the scan list is empty");
        if (list.size() > static_cast<size_t>(limits.listCapacity))
            fail(name, std::to_string(list.size()) + " entries; the family's list holds " +
                           std::to_string(limits.listCapacity));
        std::vector<int32_t> entries;
        for (size_t i = 0; i < list.size(); ++i) {
            int32_t channel = integer(list[i], at(name, i));
            if (channel < 1 || channel > limits.channels)
                fail(at(name, i), "channel " + std::to_string(channel) +
                                      " is outside the family's channels 1.." +
                                      std::to_string(limits.channels));
            // Holds for every position, including those that the selection later leaves out, so
            // each scan entry is sure to have a calibration.
            if (!setup.channels.count(channel))
                fail(at(name, i),
                     "channel " + std::to_string(channel) + " has no calibration in \"channels\"");
            entries.push_back(channel);
        }
        return entries;
    }

    // Without a "selection" field nothing is changed. With one, a mark list is required for each
    // scan list of the family, and naming listB in a family without paired lists is an unknown
    // field.
    void readSelection(const json& root, Setup& setup, const FamilyTraits& limits) const {
        auto it = root.find("selection");
        if (it == root.end()) return;
        if (limits.pairedLists)
            onlyFields(*it, "selection", {"listA", "listB"});
        else
            onlyFields(*it, "selection", {"listA"});
        // Set by the presence of the field alone, even when every mark selects its position.
        setup.selectedOnly = true;
        // Marks belong to list positions, not to channels, so a channel listed twice can be
        // selected at one place and left out at the other. Each mark is reduced to 1 or 0: true, 1
        // and -3 all give 1.
        auto readMarks = [&](const char* name, const std::vector<int32_t>& scan) {
            std::string field = join("selection", name);
            const json& marks = array(required(*it, "selection", name), field);
            if (marks.size() != scan.size())
                fail(field, std::to_string(marks.size()) + " entries where the scan list has " +
                                std::to_string(scan.size()));
            std::vector<int32_t> words;
            for (size_t i = 0; i < marks.size(); ++i) {
                if (marks[i].is_boolean())
                    words.push_back(marks[i].get<bool>() ? 1 : 0);
                else
                    words.push_back(integer(marks[i], at(field, i)) != 0 ? 1 : 0);
            }
            return words;
        };
        // Needs the finished scan lists, whose sizes the marks are compared with.
        setup.selectionA = readMarks("listA", setup.listA);
        if (limits.pairedLists) setup.selectionB = readMarks("listB", setup.listB);
    }

private:
    // Holds the text until read() moves it into the Setup.
    std::string text_;
    std::string name_;
};

}  // namespace

// Takes both texts by value and moves them on, so a caller that moves its text in avoids a copy of
// the whole setup.
Setup readSetup(std::string text, std::string fileName) {
    return SetupReader(std::move(text), std::move(fileName)).read();
}

}  // namespace ostrel::host
