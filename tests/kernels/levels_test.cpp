// The levels themselves: which ones this machine runs, asked of the CPU independently of the
// library, so that a level the machine could run is never skipped unnoticed.
#include <gtest/gtest.h>

#include <cstdio>

#include "block_kernels.h"
#include "kernel_support.h"

#if OSTREL_X86_VECTORS
#include <cpuid.h>
#endif

using ostrel::VectorLevel;

namespace {

#if OSTREL_X86_VECTORS
// XCR0: which register states the OS saves (and restores on a switch).
unsigned savedStates() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return 0;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return low;
}

// AVX2 usable: the CPU has AVX and AVX2 (leaf 1 ECX bit 28, leaf 7 EBX bit 5), and the OS saves the
// SSE and AVX registers (XCR0 bits 1 and 2).
bool cpuHasAvx2() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_AVX)) return false;
    if ((savedStates() & 0x6u) != 0x6u) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}

// AVX-512 usable: AVX2, the CPU has F, DQ, BW and VL (leaf 7 EBX bits 16, 17, 30, 31), and the OS
// also saves the opmask registers, the upper halves of ZMM0-15 and ZMM16-31 (XCR0 bits 5, 6, 7).
bool cpuHasAvx512() {
    unsigned a, b, c, d;
    if (!cpuHasAvx2() || (savedStates() & 0xE0u) != 0xE0u) return false;
    constexpr unsigned kFeatures = bit_AVX512F | bit_AVX512DQ | bit_AVX512BW | bit_AVX512VL;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & kFeatures) == kFeatures;
}

TEST(VectorLevels, MachineRunsWhatTheCpuOffers) {
    EXPECT_TRUE(ostrel::machineRuns(VectorLevel::Scalar));
    EXPECT_TRUE(ostrel::machineRuns(VectorLevel::Sse2));
    EXPECT_EQ(ostrel::machineRuns(VectorLevel::Avx2), cpuHasAvx2());
    EXPECT_EQ(ostrel::machineRuns(VectorLevel::Avx512), cpuHasAvx512());
    const VectorLevel fastest = cpuHasAvx512() ? VectorLevel::Avx512
                                : cpuHasAvx2() ? VectorLevel::Avx2
                                               : VectorLevel::Sse2;
    EXPECT_EQ(ostrel::fastestLevel(), fastest);
    std::printf("levels this machine runs: Scalar, SSE2%s%s; the exports run %s\n",
                cpuHasAvx2() ? ", AVX2" : "", cpuHasAvx512() ? ", AVX512" : "",
                kernel_support::levelName(ostrel::fastestLevel()));
}
#endif

}  // namespace
