// The vector levels, once: includes the kernel file OSTREL_LEVEL_KERNELS names (written against
// `Lanes`, with no include guard) in each level's namespace, the AVX2 copy in a region compiled for
// AVX2 and the AVX-512 copy in one compiled for AVX-512, so that every level gets functions of its
// own, compiled for its own instruction set. Include after defining OSTREL_LEVEL_KERNELS; no
// include guard, it is undefined again here.
#include "x86/lanes.h"

#if OSTREL_X86_VECTORS
namespace ostrel::sse2 {
#include OSTREL_LEVEL_KERNELS
}  // namespace ostrel::sse2

OSTREL_BEGIN_AVX2_CODE
namespace ostrel::avx2 {
#include OSTREL_LEVEL_KERNELS
}  // namespace ostrel::avx2
OSTREL_END_AVX2_CODE

OSTREL_BEGIN_AVX512_CODE
namespace ostrel::avx512 {
#include OSTREL_LEVEL_KERNELS
}  // namespace ostrel::avx512
OSTREL_END_AVX512_CODE
#endif

#undef OSTREL_LEVEL_KERNELS
