// The compiler's x86 intrinsics, for the lanes files. GCC 12 takes the AVX-512 intrinsics'
// deliberately undefined start values (_mm512_undefined_pd() and the like) for reads of
// uninitialised variables wherever they are inlined; the header is read with those warnings off.
#pragma once

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
