// Setups of each family written as setup text, opened through the C interface, and words of their
// frames, for the host layer's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "caller_records.h"
#include "ostrel_host.h"

namespace host_tests {

struct SetupCloser {
    void operator()(ostrel_host_setup* setup) const { ostrel_host_close(setup); }
};
using SetupHandle = std::unique_ptr<ostrel_host_setup, SetupCloser>;

// Opens `text`; a failure to open fails the test with the message. `fileName` may be null.
inline SetupHandle open(const std::string& text, const char* fileName = "test.json") {
    ostrel_host_error error{};
    SetupHandle setup(ostrel_host_open(text.data(), text.size(), fileName, &error));
    EXPECT_NE(setup, nullptr) << error.message;
    return setup;
}

// The message of a setup that must not open (and that it is a bad setup).
inline std::string refusal(const std::string& text, const char* fileName = "test.json") {
    ostrel_host_error error{};
    ostrel_host_setup* setup = ostrel_host_open(text.data(), text.size(), fileName, &error);
    EXPECT_EQ(setup, nullptr);
    ostrel_host_close(setup);
    EXPECT_EQ(error.kind, OSTREL_HOST_BAD_SETUP) << error.message;
    return error.message;
}

inline std::string list(const std::vector<int>& entries) {
    std::string text = "[";
    for (size_t i = 0; i < entries.size(); ++i) {
        if (i > 0) text += ',';
        text += std::to_string(entries[i]);
    }
    return text + "]";
}

// A family's setup with `channels` calibrated (channel c: offset c / 8, gains c and 2c, in every
// range), its lists, and `extra` fields.
struct FamilySetup {
    int32_t family;
    std::vector<int> listA, listB;  // listB empty for the LYRA family
    std::string extra;

    std::string text(const std::vector<int>& channels) const {
        const char* names[] = {"main", "lyra", "range"};
        std::string text = std::string("{\"family\": \"") + names[family] + "\", \"channels\": [";
        for (size_t i = 0; i < channels.size(); ++i) {
            const std::string c = std::to_string(channels[i]);
            const std::string offset = std::to_string(channels[i] * 0.125);
            const std::string pair = "\"offset\": " + offset + ", \"positiveGain\": " + c +
                                     ", \"negativeGain\": " + std::to_string(2 * channels[i]);
            text += i ? ", " : "";
            text += "{\"channel\": " + c + ", ";
            if (family == OSTREL_HOST_FAMILY_MAIN)
                text += pair + "}";
            else if (family == OSTREL_HOST_FAMILY_LYRA)
                text += "\"offset\": " + offset + ", \"gain\": " + c + "}";
            else
                text += "\"ranges\": [{" + pair + "}, {" + pair + "}, {" + pair + "}]}";
        }
        text += "], \"listA\": " + list(listA);
        if (!listB.empty()) text += ", \"listB\": " + list(listB);
        if (family == OSTREL_HOST_FAMILY_LYRA) text += ", \"codeScale\": 1, \"linearity\": false";
        if (family == OSTREL_HOST_FAMILY_RANGE) text += ", \"groupRange\": [0, 1, 2, 0]";
        return text + extra + "}";
    }
};

}  // namespace host_tests
