// Arguments the C interface refuses, each with a message that names it, and one code through the
// single-code exports.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host_fixtures.h"

namespace host_tests {
namespace {

// One setup for each of two families serves a table of calls, each with a single argument out of
// bounds, so that the message has to name that argument. The lambdas hold the locals by reference
// and run in the loop below, while those are still alive.
TEST(RefusedArguments, NameWhatIsRefused) {
    // The name given here comes back as the prefix of the message about the missing calibration.
    SetupHandle main =
        open(FamilySetup{OSTREL_HOST_FAMILY_MAIN, {1}, {2}, ""}.text({1, 2}), "m.json");
    SetupHandle range = open(FamilySetup{OSTREL_HOST_FAMILY_RANGE, {1}, {2}, ""}.text({1, 2}));
    ASSERT_NE(main, nullptr);
    ASSERT_NE(range, nullptr);
    struct Refused {
        const char* what;
        std::function<int32_t(ostrel_host_error*)> call;
        std::string message;
    };
    ostrel_host_family_facts facts{};
    uint32_t word = 0;
    double value = 0;
    int32_t channel = 0;
    const std::vector<Refused> cases = {
        {"a family beyond the table",
         [&](ostrel_host_error* e) { return ostrel_host_family_facts_of(3, &facts, e); },
         "family 3 is not one of the families 0..2"},
        {"a code beyond the word's code bits",
         [&](ostrel_host_error* e) {
             // A signed 24-bit code ends at 2^23 - 1 = 8388607, so 1 << 23 is the first value past
             // the end.
             return ostrel_host_word_of_code(OSTREL_HOST_FAMILY_MAIN, 1 << 23, &word, e);
         },
         "code 8388608 is not a code from -8388608 to 8388607"},
        {"a code below them",
         [&](ostrel_host_error* e) {
             // With 18 bits the lowest code is -2^17 = -131072; this is one below it.
             return ostrel_host_word_of_code(OSTREL_HOST_FAMILY_RANGE, -(1 << 17) - 1, &word, e);
         },
         "code -131073 is not a code from -131072 to 131071"},
        {"a position outside the frame",
         [&](ostrel_host_error* e) {
             // Channels 1 and 2 make a frame of positions 0 and 1, so 2 is the first one outside.
             return ostrel_host_position(main.get(), 2, &channel, nullptr, e);
         },
         "position 2 is outside the frame's positions 0..1"},
        {"a channel without calibration",
         [&](ostrel_host_error* e) { return ostrel_host_code(main.get(), 3, 0, -1, &value, e); },
         "m.json: channel 3 has no calibration in \"channels\""},
        {"a range for a family without ranges",
         [&](ostrel_host_error* e) { return ostrel_host_code(main.get(), 1, 0, 0, &value, e); },
         "range 0: only the range family has ranges"},
        {"a range beyond the family's",
         [&](ostrel_host_error* e) { return ostrel_host_code(range.get(), 1, 0, 3, &value, e); },
         "range 3 is not one of the family's ranges 0..2"},
    };
    for (const Refused& refused : cases) {
        // Zeroed for each case, so that a message left by the case before cannot pass for this
        // one's.
        ostrel_host_error error{};
        EXPECT_EQ(refused.call(&error), OSTREL_HOST_REFUSED_ARGUMENT) << refused.what;
        EXPECT_EQ(error.kind, OSTREL_HOST_REFUSED_ARGUMENT) << refused.what;
        EXPECT_EQ(error.message, refused.message) << refused.what;
        // Without an error struct the kind alone says it.
        EXPECT_EQ(refused.call(nullptr), OSTREL_HOST_REFUSED_ARGUMENT) << refused.what;
    }
}

TEST(OneCode, TakesTheGroupsRangeUnlessOneIsNamed) {
    // Channel 2 in group 1, whose range is 1; every range of it: offset 0.25, gains 2 and 4.
    SetupHandle range = open(FamilySetup{OSTREL_HOST_FAMILY_RANGE, {1}, {2}, ""}.text({1, 2}));
    ASSERT_NE(range, nullptr);
    uint32_t word = 0;
    ASSERT_EQ(ostrel_host_word_of_code(OSTREL_HOST_FAMILY_RANGE, -3, &word, nullptr),
              OSTREL_HOST_OK);
    // -3 in 18 bits is 2^18 - 3 = 262141 = 0x3FFFD: the sign bits above the code are cut off.
    EXPECT_EQ(word, 0x3FFFDu);
    double value = 0;
    ostrel_host_error error{};
    // Sets all the bits above the code, the channel tag's among them: the value must not change,
    // as the channel comes from the argument. Range -1 asks for the group's own range.
    ASSERT_EQ(ostrel_host_code(range.get(), 2, word | 0xFFFC0000u, -1, &value, &error),
              OSTREL_HOST_OK)
        << error.message;
    // A negative code takes the gain 4, which gives -12.25, exact in binary and so compared
    // without a tolerance.
    EXPECT_EQ(value, -3 * 4 - 0.25);
    EXPECT_EQ(error.kind, OSTREL_HOST_OK);
    EXPECT_STREQ(error.message, "");
}

}  // namespace
}  // namespace host_tests
