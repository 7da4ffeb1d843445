// The instruction-set levels the block operations run at, and the choice of the fastest one the CPU
// offers. Scalar is the plain per-word walk, the definition the vector levels are held to; SSE2 is
// the baseline of every x86 build (32-bit included); AVX2 and AVX-512 (F, BW, DQ and VL together)
// are taken where the CPU and the OS support them.
#pragma once

#include <cstdint>

namespace ostrel {

enum class VectorLevel : int32_t { Scalar = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };
inline constexpr VectorLevel kHighestLevel = VectorLevel::Avx512;

#if defined(__i386__) || defined(__x86_64__)
#define OSTREL_X86_VECTORS 1
#else
#define OSTREL_X86_VECTORS 0
#endif

// Whether this machine can run `level`. The answer comes from the compiler run-time's CPU model,
// which reads CPUID once and keeps it; it reports AVX2 only when XGETBV shows that the OS saves
// the XMM and YMM state, and the AVX-512 features only when it also saves the opmask and all of
// the ZMM state. The first call fills it in when the loader has not run the run-time's initialiser
// yet. Nothing of ours is stored.
inline bool machineRuns(VectorLevel level) {
#if OSTREL_X86_VECTORS
    __builtin_cpu_init();
    switch (level) {
        case VectorLevel::Scalar:
        case VectorLevel::Sse2:
            return true;
        case VectorLevel::Avx2:
            return __builtin_cpu_supports("avx2");
        case VectorLevel::Avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    }
    return false;
#else
    return level == VectorLevel::Scalar;
#endif
}

// The level every export runs at: the fastest one this machine runs. Asked on every call.
inline VectorLevel fastestLevel() {
    if (machineRuns(VectorLevel::Avx512)) return VectorLevel::Avx512;
    if (machineRuns(VectorLevel::Avx2)) return VectorLevel::Avx2;
    if (machineRuns(VectorLevel::Sse2)) return VectorLevel::Sse2;
    return VectorLevel::Scalar;
}

}  // namespace ostrel
