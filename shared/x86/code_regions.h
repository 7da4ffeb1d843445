// Regions of code compiled for an instruction set beyond the build's own: every function declared
// between OSTREL_BEGIN_AVX2_CODE and OSTREL_END_AVX2_CODE, templates and lambdas included, is
// compiled for AVX2, as if it carried target("avx2"); between OSTREL_BEGIN_AVX512_CODE and
// OSTREL_END_AVX512_CODE for AVX-512 F, BW, DQ and VL (which include AVX2). Only code that runs
// after the CPU has been asked (kernel_set.h) may stand there.
#pragma once

#if defined(__clang__)
#define OSTREL_BEGIN_AVX2_CODE \
    _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define OSTREL_END_AVX2_CODE _Pragma("clang attribute pop")
// One line: a _Pragma takes a single string literal, which clang-format would break.
// clang-format off
#define OSTREL_BEGIN_AVX512_CODE _Pragma("clang attribute push(__attribute__((target(\"avx512f,avx512bw,avx512dq,avx512vl\"))), apply_to = function)")
// clang-format on
#define OSTREL_END_AVX512_CODE _Pragma("clang attribute pop")
#else
#define OSTREL_BEGIN_AVX2_CODE _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define OSTREL_END_AVX2_CODE _Pragma("GCC pop_options")
#define OSTREL_BEGIN_AVX512_CODE \
    _Pragma("GCC push_options") _Pragma("GCC target(\"avx512f,avx512bw,avx512dq,avx512vl\")")
#define OSTREL_END_AVX512_CODE _Pragma("GCC pop_options")
#endif
