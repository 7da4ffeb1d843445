/*
 * Converts a single code: runCode reads the setup, codeWord turns the typed text into an
 * acquisition word, and the library's one-code conversion gives the value that is printed.
 */
#include "code.h"

#include <charconv>
#include <cstdio>
#include <optional>

#include "setup_file.h"
#include "text.h"
#include "tool_error.h"

namespace ostrel::tool {

namespace {

// The word of a code typed as a signed decimal within the family's code width, or of a whole word
// typed in hexadecimal.
uint32_t codeWord(const std::string& text, const FamilyTraits& traits) {
    const int bits = traits.codeBits;
    // With 24 code bits the limits are -8388608 and 8388607.
    const int64_t lowest = -(int64_t{1} << (bits - 1));
    const int64_t highest = (int64_t{1} << (bits - 1)) - 1;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // A bare "0x" takes the decimal branch, where the leftover x gets it refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        uint32_t word = 0;
        auto result = std::from_chars(first + 2, last, word, 16);
        if (result.ec == std::errc() && result.ptr == last) return word;
    } else {
        int64_t code = 0;
        auto result = std::from_chars(first, last, code);
        // The mask keeps the low bits of the two's complement form: with 24 bits, -1 becomes
        // 0xFFFFFF and the bits above the code stay 0.
        if (result.ec == std::errc() && result.ptr == last && code >= lowest && code <= highest)
            return static_cast<uint32_t>(code) & ((uint32_t{1} << bits) - 1);
    }
    failInput("CODE: \"" + text + "\" is neither a code from " + std::to_string(lowest) + " to " +
              std::to_string(highest) + " nor a word in 0x... form");
}

}  // namespace

int runCode(const CodeOptions& options) {
    Setup setup = readSetupFile(options.setupPath);
    const FamilyTraits& traits = setup.traits();
    if (traits.groups == 0 && options.range >= 0)
        failInput("--range: only the range family has ranges");
    uint32_t word = codeWord(options.code, traits);
    double value = host::convertOneCode(setup, *makeFamilyRecords(setup), options.channel, word,
                                        options.range);
    std::printf("value: %s\n", shortestText(value).c_str());
    return kExitSuccess;
}

}  // namespace ostrel::tool
