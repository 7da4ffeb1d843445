/*
 * ostrel_common.h — definitions shared by ostrel_math.h and ostrelm_math.h.
 *
 * Calling convention
 *   Every export is a C function, exported by its undecorated name. On 32-bit
 *   Windows it uses stdcall (arguments pushed last to first, the callee pops
 *   them); elsewhere, 64-bit Windows included, the platform's default C
 *   convention. OSTREL_CALL names it. Each library header gives every export
 *   a function-pointer type, PFN_<export name>, for binding by name.
 *
 * Records and buffers
 *   The caller owns every record, input block, output array and text buffer.
 *   A call only reads the records it is given, only writes the outputs it is
 *   given, and keeps no pointer once it returns. Records and buffers need no
 *   alignment beyond 4 bytes: the record structs are declared with 4-byte
 *   packing (their field offsets are the natural ones all the same, on 32-bit
 *   and on 64-bit builds; see OSTREL_BY_WIDTH), and the libraries never
 *   assume more of an output array. The outputs of one call
 *   (the values array, or the channel arrays of a transposition, and the
 *   text buffer) may overlap one another, the same array may be given for
 *   several channels: what they hold afterwards is what writing each value
 *   in position order, and then the message, leaves. They must not overlap
 *   the call's inputs (records, the word block, the channel pointer array).
 *
 * Large outputs
 *   A block operation whose output is 32 MiB or more (the values array of a
 *   translation, or all the values the channel arrays of a transposition
 *   receive together) writes it with non-temporal stores, which go to memory
 *   past the caches: an output that large does not fit them anyway, and
 *   each of its cache lines then costs one write to memory instead of a read
 *   and a write. Smaller outputs are written through the caches, ready to be
 *   read back. The values, what is written before a channel mismatch and
 *   what overlapping outputs hold afterwards are the same either way, and
 *   all stores are complete before the call returns (a host may hand the
 *   output to another thread at once). Written through the caches whatever
 *   their size: f64 arrays that lie on a 4-byte but not an 8-byte boundary,
 *   the channel arrays of a transposition when one of them does, when they
 *   overlap or when a channel stands at several positions of a frame, and
 *   the outputs of the LYRA module's operations, whose divisions, not the
 *   memory, bound their speed (but its f64 translation's on a 16-byte
 *   boundary on a CPU with AVX-512, which outruns the memory there).
 *
 * Instruction sets
 *   On x86 the block operations run SSE2 code, and AVX2 or AVX-512 code on a
 *   CPU and operating system that support it (AVX-512 F, BW, DQ and VL, with
 *   the opmask and ZMM state saved by the system); the choice is made on
 *   every call from the CPU's own feature report. Every level computes each value with the
 *   same IEEE-754 double operations in the same order (no fused
 *   multiply-add), so the results are identical bit for bit at every level
 *   and on every build.
 *
 * Stack
 *   A call keeps at most 16 KiB on the calling thread's stack, at every
 *   instruction-set level and for any list length and selection within the
 *   limits (its per-call tables: the plan, the calibration of a window of
 *   frame positions, the write cursors). Nothing is allocated. Natively
 *   built libraries probe every page of a larger frame, as the Windows
 *   builds do.
 *
 * Floating-point modes
 *   Every export computes in round-to-nearest with flush-to-zero and
 *   denormals-are-zero off and every exception masked, whatever the caller
 *   has set: the results are the same bits in every host, and no input
 *   raises a floating-point exception. A caller whose MXCSR holds other
 *   modes gets it back exactly as it was, exception flags included; one
 *   already in these modes keeps it as it is (its exception flags may
 *   gather, as with any code). The libraries do no x87 arithmetic: the x87
 *   control word is never read or changed, and only the f64 result of a
 *   cod2val export goes onto the x87 stack, as the 32-bit calling
 *   convention returns it (that load is the one place a caller's x87 masks
 *   still count: with the denormal-operand exception unmasked, which no
 *   common host does, a subnormal result raises it). Loading a DLL changes
 *   no thread's floating-point state.
 *
 * Threads
 *   The libraries hold no state and take no lock. Calls from several threads
 *   are independent as long as they do not share an output array or text
 *   buffer and no record is changed while a call reads it.
 *
 * Text
 *   Text written for the caller is zero-terminated, one byte per character,
 *   Windows-1251. It does not depend on the C run-time or the locale: the
 *   same bytes on every platform.
 */
#ifndef OSTREL_COMMON_H
#define OSTREL_COMMON_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define OSTREL_CALL __stdcall
#else
#define OSTREL_CALL
#endif

/* OSTREL_API starts every export's declaration: C linkage, and visible from
 * the shared library on platforms that hide symbols by default. */
#ifdef __cplusplus
#define OSTREL_EXTERN_C extern "C"
#else
#define OSTREL_EXTERN_C
#endif
#if defined(OSTREL_BUILDING_LIBRARY) && !defined(_WIN32) && defined(__GNUC__)
#define OSTREL_API OSTREL_EXTERN_C __attribute__((visibility("default")))
#else
#define OSTREL_API OSTREL_EXTERN_C
#endif

/* OSTREL_GET_PROC(module, name) binds export `name` of a loaded DLL:
 * GetProcAddress (windows.h, included by the host) converted to the export's
 * PFN_ type, or null when the DLL has no such export. */
#define OSTREL_GET_PROC(module, name) ((PFN_##name)(void (*)(void))GetProcAddress((module), #name))

#if defined(__GNUC__) || defined(__clang__)
#define OSTREL_CHECK_RESULT __attribute__((warn_unused_result))
#else
#define OSTREL_CHECK_RESULT
#endif

/* Status values returned by the block operations (and ostrelMath_lyracod2val). */
enum {
    /* The operation completed. */
    OSTREL_SUCCESS = 0,
    /* 0xBFFC0E0F: a converted word's channel tag disagrees with the scan list;
     * the channel-mismatch message is in the caller's text buffer. */
    ChannelMismatchError = -1074000369,
    /* 0xBFFC0E10: an argument lies outside the limits the operation can honour
     * (for instance a list length above the lists' capacity). Nothing has been
     * written, neither output values nor text. */
    InvalidArgumentError = -1074000368
};

/* Verdicts of the verification checks. */
enum { OSTREL_CHECK_PASSES = 0, OSTREL_CHECK_FAILS = 1 };

/* The longest text of the channel-mismatch message, terminating zero included:
 * "ожидали канал -2147483648, получили 32" in Windows-1251. */
#define OSTREL_MISMATCH_TEXT_SIZE 39

/* The fill value of positions a translation does not convert: 1e32, as f64
 * (bit pattern 0x4693B8B5B5056E17) or rounded to f32 (0x749DC5AE). */
#define OSTREL_SKIP_VALUE 1e32
#define OSTREL_SKIP_VALUE_F32 1e32f

#pragma pack(push, 4)

/* The two gains of one channel; 16 bytes. An array of pairs is packed. */
typedef struct GainPair {
    double positiveGain; /* multiplies codes >= 0, zero included */
    double negativeGain; /* multiplies codes < 0 */
} GainPair;

#pragma pack(pop)

/* OSTREL_ASSERT_LAYOUT pins a record layout at compile time in every
 * language mode a host may use: static_assert from C++11 (and MSVC 2010),
 * _Static_assert from C11, and before them the declaration of an array
 * whose size is negative when the condition fails. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSC_VER) && _MSC_VER >= 1600))
#define OSTREL_ASSERT_LAYOUT(cond, what) static_assert(cond, what)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define OSTREL_ASSERT_LAYOUT(cond, what) _Static_assert(cond, what)
#else
#define OSTREL_ASSERT_LAYOUT(cond, what) extern char ostrel_layout_assertion[(cond) ? 1 : -1]
#endif

/* Records that hold a pointer differ between 32-bit and 64-bit builds:
 * OSTREL_BY_WIDTH(bytes32, bytes64) is the offset or size of this build. On
 * 64-bit builds the pointer fields are 8 bytes and every field sits at the
 * offset a 64-bit compiler gives it naturally (an explicit reserved field
 * stands where it would pad); the records still need only 4-byte alignment. */
#if defined(__SIZEOF_POINTER__)
#define OSTREL_POINTER_BYTES __SIZEOF_POINTER__
#elif defined(_WIN64)
#define OSTREL_POINTER_BYTES 8
#elif defined(_WIN32)
#define OSTREL_POINTER_BYTES 4
#elif defined(UINTPTR_MAX) && UINTPTR_MAX > 0xFFFFFFFFu
/* Not UINTPTR_MAX first: C++ before C++11 defines it only on request. */
#define OSTREL_POINTER_BYTES 8
#else
#define OSTREL_POINTER_BYTES 4
#endif
#if OSTREL_POINTER_BYTES == 8
#define OSTREL_BY_WIDTH(bytes32, bytes64) (bytes64)
#else
#define OSTREL_BY_WIDTH(bytes32, bytes64) (bytes32)
#endif

OSTREL_ASSERT_LAYOUT(sizeof(GainPair) == 16, "GainPair is 16 bytes");
OSTREL_ASSERT_LAYOUT(offsetof(GainPair, negativeGain) == 8, "GainPair.negativeGain at byte 8");

#endif /* OSTREL_COMMON_H */
