// Loading and unloading both DLLs thousands of times, as a host that loads a driver per
// measurement does, with a call each round: afterwards the process has the same next free TLS
// index and the same number of handles, and its memory has not grown with the rounds.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include <set>
#include <string>

#include "exports.h"

namespace {

// The index the next TlsAlloc hands out: it climbs when a load takes a slot that the unload
// does not give back.
DWORD nextTlsIndex() {
    const DWORD index = TlsAlloc();
    TlsFree(index);
    return index;
}

DWORD handleCount() {
    DWORD count = 0;
    GetProcessHandleCount(GetCurrentProcess(), &count);
    return count;
}

SIZE_T privateBytes() {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                         sizeof counters);
    return counters.PrivateUsage;
}

// One round: load, bind one export by name, call it, unload.
void round(const std::string& library) {
    HMODULE module = LoadLibraryA(library.c_str());
    ASSERT_NE(module, nullptr) << library << ": error " << GetLastError();
    using Check = int32_t(OSTREL_CALL*)(double, double, double, double*);
    const auto check = reinterpret_cast<Check>(reinterpret_cast<void*>(
        GetProcAddress(module, library == "ostrel_math.dll" ? "ostrelMath_povCheckValueAbs"
                                                            : "ostrelmMath_povCheckValueAbs")));
    ASSERT_NE(check, nullptr);
    double difference = 0;
    EXPECT_EQ(check(1.0, 1.1, 0.1, &difference), 0);
    ASSERT_TRUE(FreeLibrary(module));
}

TEST(LoadUnload, ThousandsOfRoundsLeakNothing) {
    constexpr int kWarmUp = 50, kRounds = 3000;
    // A round leaked 37 KiB before; allowed here is less than 8 bytes a round.
    constexpr SIZE_T kAllowedGrowth = 24 * 1024;
    for (const std::string& library : libraryFileNames()) {
        SCOPED_TRACE(library);
        for (int i = 0; i < kWarmUp; ++i) ASSERT_NO_FATAL_FAILURE(round(library));
        const DWORD tlsBefore = nextTlsIndex(), handlesBefore = handleCount();
        const SIZE_T bytesBefore = privateBytes();
        for (int i = 0; i < kRounds; ++i) ASSERT_NO_FATAL_FAILURE(round(library));
        EXPECT_EQ(nextTlsIndex(), tlsBefore);
        EXPECT_EQ(handleCount(), handlesBefore);
        EXPECT_LT(privateBytes(), bytesBefore + kAllowedGrowth)
            << "grew by " << (privateBytes() - bytesBefore) << " bytes";
    }
}

}  // namespace
