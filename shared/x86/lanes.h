// The x86 vector code of the block operations, all of it: the SSE2, AVX2 and AVX-512 registers with
// the few operations the kernels use, under the same names (sse2::Lanes, avx2::Lanes,
// avx512::Lanes). The kernels themselves (block_steps-inl.h, block_runner-inl.h, the module's
// lyra_steps-inl.h) are written once against `Lanes` and know no instruction set:
// x86/each_level.h includes them in each level namespace, the AVX2 and AVX-512 copies inside code
// regions of their instruction sets, so that each level gets its own functions compiled for its
// own instruction set. kernel_set.h picks the level.
//
// Every operation is a single IEEE-754 operation per lane, or moves bits: no fused multiply-add,
// no approximation, so each lane computes what the scalar rule computes, bit for bit.
#pragma once

#include "vector_level.h"

#if OSTREL_X86_VECTORS
#include "x86/avx2_lanes.h"
#include "x86/avx512_lanes.h"
#include "x86/code_regions.h"
#include "x86/sse2_lanes.h"
#endif
