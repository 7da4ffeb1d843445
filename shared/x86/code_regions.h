// Regions of code compiled for an instruction set beyond the build's own: every function declared
// between OSTREL_BEGIN_AVX2_CODE and OSTREL_END_AVX2_CODE, templates and lambdas included, is
// compiled for AVX2, as if it carried target("avx2"). Only code that runs after the CPU has been
// asked (kernel_set.h) may stand there.
#pragma once

#if defined(__clang__)
#define OSTREL_BEGIN_AVX2_CODE \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define OSTREL_END_AVX2_CODE _Pragma("clang attribute pop")
#else
#define OSTREL_BEGIN_AVX2_CODE _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define OSTREL_END_AVX2_CODE _Pragma("GCC pop_options")
#endif
