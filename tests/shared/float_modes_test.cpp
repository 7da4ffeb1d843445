// Every export in the floating-point modes hosts leave set: each SSE rounding mode with
// flush-to-zero and denormals-are-zero on and off, the x87 unit at 24-bit precision or rounding
// toward zero, and the unmasked exceptions of Delphi and C++Builder hosts. The results are those
// of the default modes bit for bit, no exception is raised (an unmasked one would end the
// process), and every call returns with the caller's modes as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "every_export.h"
#include "float_modes.h"

using namespace testing_support;

namespace {

constexpr uint32_t kExceptionFlags = 0x3F;
constexpr uint32_t kMasked = 0x1F80;  // every SSE exception masked
constexpr uint32_t kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;

struct ModeCase {
    std::string name;
    FloatModes modes;
};

std::vector<ModeCase> hostModes(uint16_t defaultX87) {
    std::vector<ModeCase> cases;
    const char* rounding[] = {"nearest", "down", "up", "toward zero"};
    for (uint32_t rc = 0; rc < 4; ++rc) {
        for (uint32_t flush :
             {0u, kFlushToZero, kDenormalsAreZero, kFlushToZero | kDenormalsAreZero})
            cases.push_back({std::string("SSE ") + rounding[rc] +
                                 (flush & kFlushToZero ? " FTZ" : "") +
                                 (flush & kDenormalsAreZero ? " DAZ" : ""),
                             {kMasked | rc << 13 | flush, defaultX87}});
    }
    cases.push_back({"x87 24-bit precision", {kMasked, 0x007F}});
    cases.push_back({"x87 53-bit precision toward zero", {kMasked, 0x0E7F}});
    cases.push_back({"Delphi: x87 0x1332, MXCSR 0x1900", {0x1900, 0x1332}});
    cases.push_back({"every SSE exception unmasked", {0x0000, defaultX87}});
    return cases;
}

TEST(FloatModes, EveryExportGivesTheDefaultBitsAndRestoresTheModes) {
    const FloatModes initial = currentFloatModes();
    const FloatModes standard{kMasked, initial.x87};
    auto calls = std::make_unique<EveryExport>(3);
    setFloatModes(standard);
    const std::vector<unsigned char> wanted = calls->run([] {});

    for (const ModeCase& c : hostModes(initial.x87)) {
        SCOPED_TRACE(c.name);
        std::vector<FloatModes> after;
        after.reserve(1000);
        setFloatModes(c.modes);
        const FloatModes set =
            currentFloatModes();  // as the registers hold them (x87 bit 6 reads 1)
        const std::vector<unsigned char> got =
            calls->run([&] { after.push_back(currentFloatModes()); });
        setFloatModes(standard);
        EXPECT_TRUE(got == wanted) << "results differ from the default modes'";
        ASSERT_FALSE(after.empty());
        // A caller in other SSE modes than the library's gets its MXCSR back exactly, exception
        // flags included: no flag the call raised is left behind. One in the library's own SSE
        // modes keeps them; its flags may gather as with any code.
        const bool foreign = (c.modes.mxcsr & ~kExceptionFlags) != kMasked;
        const uint32_t compared = foreign ? ~0u : ~kExceptionFlags;
        for (const FloatModes& m : after) {
            ASSERT_EQ(m.mxcsr & compared, set.mxcsr & compared);
            ASSERT_EQ(m.x87, set.x87);
        }
    }
    setFloatModes(initial);
}

}  // namespace
