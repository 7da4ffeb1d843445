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
// AVX2 usable: the CPU has it (leaf 7, EBX bit 5), and the OS saves the SSE and AVX registers
// (OSXSAVE, then XCR0 bits 1 and 2).
bool cpuHasAvx2() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    unsigned low, high;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6u) != 6u) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}

TEST(VectorLevels, MachineRunsWhatTheCpuOffers) {
    EXPECT_TRUE(ostrel::machineRuns(VectorLevel::Scalar));
    EXPECT_TRUE(ostrel::machineRuns(VectorLevel::Sse2));
    EXPECT_EQ(ostrel::machineRuns(VectorLevel::Avx2), cpuHasAvx2());
    EXPECT_EQ(ostrel::fastestLevel(), cpuHasAvx2() ? VectorLevel::Avx2 : VectorLevel::Sse2);
    std::printf("levels this machine runs: Scalar, SSE2%s\n", cpuHasAvx2() ? ", AVX2" : "");
}
#endif

}  // namespace
