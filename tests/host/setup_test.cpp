// Setups through the C interface: the broken ones refused with the tool's messages (the same
// code prints them), valid UTF-8 in every message, the size bound, and what an opened setup tells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_fixtures.h"
#include "ostrel_version.h"

namespace host_tests {
namespace {

// Each set of lists names the channels a text must calibrate to open: text({1, 2, 3}) covers
// kMain's lists, and kLyra has no listB, so that field is left out of its text.
const FamilySetup kMain{OSTREL_HOST_FAMILY_MAIN, {1, 2}, {3, 1}, ""};
const FamilySetup kLyra{OSTREL_HOST_FAMILY_LYRA, {1, 16}, {}, ""};
const FamilySetup kRange{OSTREL_HOST_FAMILY_RANGE, {1, 2}, {5, 6}, ""};

// `text` is opened under the default name test.json, so `message` starts with that name; it is
// compared whole, and `what` only labels a failure.
struct BrokenSetup {
    const char* what;
    std::string text;
    std::string message;
};

TEST(BrokenSetups, AreRefusedWithTheFileTheFieldAndTheProblem) {
    const std::string main = kMain.text({1, 2, 3});
    // Changes the first occurrence only, which for a channel's field is the one in channels[0].
    // `from` must match the generated text exactly: if it is not found, replace() throws
    // std::out_of_range and the test fails.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = main;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Each case pins one message, even where the text holds several faults: 40 and 41 both lie
    // outside 1..32, but only listA[0] is named. The range case names negativeGain although
    // positiveGain is written before it, so the order of the text does not decide which fault is
    // reported.
    const std::vector<BrokenSetup> cases = {
        {"malformed, with its line", "{\n  \"family\": \"main\",\n  \"listA\": [1,\n}",
         "test.json: malformed JSON: parse error at line 4, column 1: syntax error while parsing "
         "value - unexpected '}'; expected '[', '{', or a literal"},
        {"a key given twice", replaced("\"positiveGain\"", "\"offset\": 2, \"positiveGain\""),
         "test.json: channels[0].offset: given twice"},
        {"a number beyond a double", replaced("\"positiveGain\": 1", "\"positiveGain\": 1e400"),
         "test.json: channels[0].positiveGain: the number 1e400 is outside the range of a double"},
        {"the first fault of two", replaced("\"listA\": [1,2]", "\"listA\": [40,41]"),
         "test.json: listA[0]: channel 40 is outside the family's channels 1..32"},
        {"an unknown field", replaced("\"positiveGain\"", "\"postiveGain\""),
         "test.json: channels[0].postiveGain: unknown field"},
        {"a missing field", replaced(", \"listB\": [3,1]", ""), "test.json: listB: missing field"},
        {"a listed channel without calibration", replaced("\"listB\": [3,1]", "\"listB\": [7,1]"),
         "test.json: listB[0]: channel 7 has no calibration in \"channels\""},
        {"a name that is no text", replaced("\"channel\": 1,", "\"channel\": 1, \"name\": 5,"),
         "test.json: channels[0].name: expected a text"},
        {"the top level not an object", "[1]", "test.json: (top level): expected an object"},
        {"nothing at all", "",
         "test.json: malformed JSON: parse error at line 1, column 1: syntax error while parsing "
         "value - unexpected end of input; expected '[', '{', or a literal"},
        {"a lyra channel beyond the module",
         FamilySetup{OSTREL_HOST_FAMILY_LYRA, {17}, {}, ""}.text({17}),
         "test.json: channels[0].channel: channel 17 is outside the family's channels 1..16"},
        {"a main family's channel in a range setup",
         replaced("\"family\": \"main\"", "\"family\": \"range\""),
         "test.json: channels[0].negativeGain: unknown field"},
        {"a byte that is not UTF-8, shown escaped", "\xff{}",
         "test.json: malformed JSON: parse error at line 1, column 1: syntax error while parsing "
         "value - invalid literal; last read: '\\xff'"},
    };
    for (const BrokenSetup& broken : cases)
        EXPECT_EQ(refusal(broken.text), broken.message) << broken.what;
}

TEST(BrokenSetups, WithoutAFileNameBeginWithTheField) {
    // A setup a host built in code has no file to name.
    const std::string text = kMain.text({1, 2, 3});
    std::string outside = text;
    outside.replace(outside.find("\"listA\": [1,2]"), 14, "\"listA\": [40,2]");
    // Null and the empty string must behave alike: no name and no ": " before the field. The cast
    // gives both elements the type const char*, without which the braced list has no single type
    // to deduce.
    for (const char* none : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(refusal(outside, none),
                  "listA[0]: channel 40 is outside the family's channels 1..32");
        // rfind with position 0 matches at the start only, so this asks whether the message begins
        // that way and leaves its tail unchecked.
        EXPECT_EQ(refusal("{", none).rfind("malformed JSON: parse error at line 1", 0), 0u);
    }
}

TEST(BrokenSetups, ListsAndChannelsEndWhereTheFamilyTableSays) {
    // FamilySetup::text picks the family's name from an array of three by this number, so a
    // further family needs its entry there before this loop reaches it.
    for (int32_t family = 0; family < OSTREL_HOST_FAMILY_COUNT; ++family) {
        ostrel_host_family_facts facts{};
        ASSERT_EQ(ostrel_host_family_facts_of(family, &facts, nullptr), OSTREL_HOST_OK);
        const bool paired = facts.paired_lists != 0;
        // Calibrates one channel and lists it `entries` times, in both lists where the family
        // pairs them. The length of the lists and the channel number can then be pushed past their
        // limits separately.
        auto setup = [&](int entries, int channel) {
            std::vector<int> lists(static_cast<size_t>(entries), channel);
            return FamilySetup{family, lists, paired ? lists : std::vector<int>{}, ""}.text(
                {channel});
        };
        SCOPED_TRACE(facts.name);
        // The limits themselves are allowed: a full list of the family's highest channel opens,
        // and repeats of a channel are no fault.
        EXPECT_NE(open(setup(facts.list_capacity, facts.channels)), nullptr);
        // Channel 1 is valid in each family, so the entry count is the only fault; with paired
        // lists both are too long and listA is the one reported.
        EXPECT_EQ(refusal(setup(facts.list_capacity + 1, 1)),
                  "test.json: listA: " + std::to_string(facts.list_capacity + 1) +
                      " entries; the family's list holds " + std::to_string(facts.list_capacity));
        // The same bad number stands in the lists too, yet the message names channels[0].channel:
        // the calibrated channels are checked ahead of the lists.
        EXPECT_EQ(refusal(setup(1, facts.channels + 1)),
                  "test.json: channels[0].channel: channel " + std::to_string(facts.channels + 1) +
                      " is outside the family's channels 1.." + std::to_string(facts.channels));
    }
}

TEST(BrokenSetups, MessagesAreValidUtf8) {
    // A file name of bytes that are not UTF-8 is escaped like the text.
    EXPECT_EQ(refusal("[", "caf\xe9\xc3.json"),
              "caf\\xe9\\xc3.json: malformed JSON: parse error at line 1, column 2: syntax error "
              "while parsing value - unexpected end of input; expected '[', '{', or a literal");
    // Well-formed sequences stay as they are; an overlong form and a surrogate do not.
    std::string message = refusal("\"\xd0\xaf\xe0\x80\xaf", "Я\xed\xa0\x80.json");
    EXPECT_EQ(message.rfind("Я\\xed\\xa0\\x80.json: malformed JSON", 0), 0u) << message;
    // The reader stops at the first byte that cannot continue the sequence: after e0 the byte 80
    // is already invalid, so af is not in the quoted part.
    EXPECT_NE(message.find("last read: '\"Я\\xe0\\x80'"), std::string::npos) << message;
    // A message longer than the error's buffer is cut between characters.
    const std::string longName(3000, 'x');
    // 3000 single bytes, then 2000 bytes of two-byte characters, overrun the buffer inside the
    // two-byte part. With one byte kept for the terminating null an odd number remains, so the
    // last byte could hold only half a character and is dropped.
    std::string name = longName;
    for (int i = 0; i < 1000; ++i) name += "я";
    message = refusal("[", name.c_str());
    ASSERT_EQ(message.size(), OSTREL_HOST_MESSAGE_SIZE - 2);  // an odd byte left over
    EXPECT_EQ(message.substr(message.size() - 2), "я");
}

TEST(BrokenSetups, TextBeyondTheBoundIsRefusedBeforeItIsRead) {
    // Only the size is looked at: the bytes behind it are never read.
    const char* text = "{}";
    ostrel_host_error error{};
    // The length claimed is far beyond the two bytes of the literal, so a size check placed after
    // any parsing would read past its end.
    EXPECT_EQ(ostrel_host_open(text, OSTREL_HOST_SETUP_TEXT_LIMIT + 1u, "big.json", &error),
              nullptr);
    EXPECT_EQ(error.kind, OSTREL_HOST_BAD_SETUP);
    // 64 * 1024 * 1024 is 67108864, and one byte more is the smallest size refused.
    EXPECT_STREQ(error.message, "big.json: 67108865 bytes; a setup holds at most 64 MiB");
    // The same from the reader the tool hands a file's text to.
    std::string big(OSTREL_HOST_SETUP_TEXT_LIMIT + 1u, ' ');
    // Blanks alone would be refused as malformed JSON, so getting the size message shows that the
    // bound is checked ahead of parsing here as well.
    EXPECT_EQ(refusal(big, "big.json"), "big.json: 67108865 bytes; a setup holds at most 64 MiB");
}

TEST(OpenedSetup, TellsItsFrameLayoutAndChannels) {
    // Drops the closing brace to append one more field, whose text ends with the brace again. The
    // selection's flags run parallel to the lists: the 0 leaves out listA[1], which is channel 2.
    const std::string text = kMain.text({1, 2, 3}).substr(0, kMain.text({1, 2, 3}).size() - 1) +
                             ", \"selection\": {\"listA\": [1, 0], \"listB\": [1, 1]}}";
    SetupHandle setup = open(text);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(ostrel_host_setup_family(setup.get()), OSTREL_HOST_FAMILY_MAIN);
    ASSERT_EQ(ostrel_host_frame_length(setup.get()), 4);
    // Channel and converted flag of each position. The lists {1, 2} and {3, 1} interleave to 1, 3,
    // 2, 1, and the flags {1, 0} and {1, 1} to 1, 1, 0, 1.
    const int wanted[4][2] = {{1, 1}, {3, 1}, {2, 0}, {1, 1}};  // listA[0], listB[0], listA[1], ...
    for (int32_t j = 0; j < 4; ++j) {
        int32_t channel = 0, converted = 0;
        ASSERT_EQ(ostrel_host_position(setup.get(), j, &channel, &converted, nullptr),
                  OSTREL_HOST_OK);
        EXPECT_EQ(channel, wanted[j][0]);
        EXPECT_EQ(converted, wanted[j][1]);
    }
    // Channel 1 stands in listA[0] and listB[1], both selected, hence two values in a frame.
    EXPECT_EQ(ostrel_host_values_per_frame(setup.get(), 1), 2);
    EXPECT_EQ(ostrel_host_values_per_frame(setup.get(), 2), 0);  // left out
    EXPECT_EQ(ostrel_host_values_per_frame(setup.get(), 3), 1);
    // A channel number past the family's 32 gives 0, the same answer as a channel left out.
    EXPECT_EQ(ostrel_host_values_per_frame(setup.get(), 33), 0);
    EXPECT_EQ(ostrel_host_calibrated(setup.get(), 2), 1);
    EXPECT_EQ(ostrel_host_calibrated(setup.get(), 4), 0);
    // A family without ranges answers -1, as does a group past the end in the range setup below.
    EXPECT_EQ(ostrel_host_group_range(setup.get(), 0), -1);

    SetupHandle range = open(kRange.text({1, 2, 5, 6}));
    ASSERT_NE(range, nullptr);
    // The fixture's groupRange is [0, 1, 2, 0], with groups counted from 0: group 2 has range 2,
    // and 4 is one past the last group.
    EXPECT_EQ(ostrel_host_group_range(range.get(), 2), 2);
    EXPECT_EQ(ostrel_host_group_range(range.get(), 4), -1);
}

TEST(OpenedSetup, GivesBackItsTextAndTheNamesAndUnitsOfItsChannels) {
    std::string text = kLyra.text({1, 16});
    text.replace(text.find("\"channel\": 1,"), 13,
                 "\"channel\": 1, \"name\": \"Ток фазы A\", \"unit\": \"мА\",");
    text = "// the module\n" + text;
    SetupHandle setup = open(text, "lyra.json");
    ASSERT_NE(setup, nullptr);
    EXPECT_STREQ(ostrel_host_channel_name(setup.get(), 1), "Ток фазы A");
    EXPECT_STREQ(ostrel_host_channel_unit(setup.get(), 1), "мА");
    // Channel 16 is calibrated but was given no name, which reads as null and not as an empty
    // text.
    EXPECT_EQ(ostrel_host_channel_name(setup.get(), 16), nullptr);
    EXPECT_EQ(ostrel_host_channel_unit(setup.get(), 2), nullptr);  // not calibrated

    size_t size = 0;
    const char* kept = ostrel_host_setup_text(setup.get(), &size);
    // The text comes back byte for byte, with the leading comment and the spacing that the JSON
    // form drops.
    EXPECT_EQ(std::string(kept, size), text);
    EXPECT_STREQ(ostrel_host_setup_file_name(setup.get()), "lyra.json");
}

TEST(OpenedSetup, GivesItsFieldsAsPlainJson) {
    const std::string text =
        "/* a setup */ {\"listA\": [1], \"listB\": [1], // the lists\n"
        "\"family\": \"main\", \"channels\": [{\"offset\": 0.1, \"channel\": 1, "
        "\"unit\": \"мА\", \"negativeGain\": 2e-7, \"positiveGain\": 1}]}";
    SetupHandle setup = open(text);
    ASSERT_NE(setup, nullptr);
    size_t size = 0;
    const std::string json(ostrel_host_setup_json(setup.get(), &size));
    // `json` was built up to the terminating null, so equal sizes show that the reported size
    // leaves the null out and that no null lies inside.
    EXPECT_EQ(json.size(), size);
    EXPECT_EQ(
        json,
        "{\"channels\":[{\"channel\":1,\"negativeGain\":2e-07,\"offset\":0.1,"
        "\"positiveGain\":1,\"unit\":\"мА\"}],\"family\":\"main\",\"listA\":[1],\"listB\":[1]}");
    // The plain form must itself open as a setup and give the same JSON again: keys sorted,
    // comments gone, 2e-7 written as 2e-07.
    SetupHandle again = open(json);
    ASSERT_NE(again, nullptr);
    // The size pointer may be null when the caller relies on the terminating null.
    EXPECT_EQ(std::string(ostrel_host_setup_json(again.get(), nullptr)), json);
    EXPECT_STREQ(ostrel_host_version(), OSTREL_VERSION_STRING);
}

}  // namespace
}  // namespace host_tests
