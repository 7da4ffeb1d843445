/*
 * ostrel_host.h — setup files, family facts and checked conversion for host programs.
 *
 * The host layer is the one place that reads setup files and knows the families above the
 * libraries' records: the command-line tool links it, and other hosts (the Python package) bind
 * this C interface to the shared library libostrel_host.so (ostrel_host.dll on Windows). It calls
 * ostrel_math and ostrelm_math through their public exports; neither of them exports it.
 *
 * Conventions
 *   - The C calling convention of the platform (cdecl on 32-bit Windows), no C++ types.
 *   - Text in and out is UTF-8. Messages never carry invalid UTF-8: bytes of the caller's text
 *     that are not valid UTF-8 are shown escaped (\xff).
 *   - Every call that can fail takes an ostrel_host_error* (null allowed: the outcome is then
 *     only the returned kind) and returns the kind of its outcome, OSTREL_HOST_OK on success.
 *     There is no hidden per-thread or per-handle error state.
 *   - Channel numbers run 1..channels of the family; channel indices (the pointer arrays of a
 *     transposition) are the number - 1.
 *
 * Thread safety
 *   A setup is never changed after ostrel_host_open: any number of threads may convert with one
 *   setup at the same time (each call's scratch is its own). ostrel_host_close must not run while
 *   another call uses the setup. The family table and ostrel_host_word_of_code touch no state.
 */
#ifndef OSTREL_HOST_H
#define OSTREL_HOST_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(OSTREL_HOST_BUILDING_DLL)
#define OSTREL_HOST_API __declspec(dllexport)
#elif defined(OSTREL_HOST_STATIC)
#define OSTREL_HOST_API
#else
#define OSTREL_HOST_API __declspec(dllimport)
#endif
#else
#define OSTREL_HOST_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface: additions raise it, a binding checks it at load. */
#define OSTREL_HOST_API_VERSION 3
OSTREL_HOST_API int32_t ostrel_host_api_version(void);
/* The release the host layer belongs to, as ostrel --version shows it ("1.0.0"). (Version 2) */
OSTREL_HOST_API const char* ostrel_host_version(void);

/* A setup text longer than this (64 MiB) is refused as a bad setup before it is parsed: a setup
 * of the largest family holds a few hundred kilobytes, so anything near the bound is not one. */
#define OSTREL_HOST_SETUP_TEXT_LIMIT (64u * 1024u * 1024u)

/* The outcome of a call. */
enum {
    OSTREL_HOST_OK = 0,
    OSTREL_HOST_BAD_SETUP = 1,        /* the setup text cannot be used; nothing was made */
    OSTREL_HOST_REFUSED_ARGUMENT = 2, /* an argument outside what the call takes, or the
                                         library's InvalidArgumentError; nothing written */
    OSTREL_HOST_MISMATCH = 3,         /* a converted word's tag names another channel than the
                                         scan list; the values before it are written */
    OSTREL_HOST_INTERNAL = 4          /* a fault of the host layer, a status no export should
                                         return, or memory ran out */
};

/* The families, as ostrel_host_family_facts_of and ostrel_host_setup_family number them. */
enum { OSTREL_HOST_FAMILY_MAIN = 0, OSTREL_HOST_FAMILY_LYRA = 1, OSTREL_HOST_FAMILY_RANGE = 2 };
#define OSTREL_HOST_FAMILY_COUNT 3

/* What one family's records hold, read off the libraries' public structs. */
typedef struct ostrel_host_family_facts {
    int32_t family;        /* OSTREL_HOST_FAMILY_* */
    const char* name;      /* the setup's "family" value: "main", "lyra", "range" (static) */
    int32_t channels;      /* channel numbers run 1..channels; a transposition takes this many
                              channel pointers */
    int32_t list_capacity; /* entries of each scan list */
    int32_t paired_lists;  /* nonzero: frames alternate listA and listB */
    int32_t code_bits;     /* the word's low bits hold the signed code */
    int32_t tag_shift;     /* the 5-bit channel tag (channel index) starts at this bit */
    int32_t ranges;        /* calibration ranges per channel */
    int32_t groups;        /* channel groups that each take one range (0: none); channel c is in
                              group (c - 1) % groups */
    int32_t breakpoints;   /* linearity breakpoints per channel (0: no correction) */
} ostrel_host_family_facts;

/* Where a checked conversion stopped. Frames and word indices count from the call's first word
 * plus first_frame frames (so a caller converting a capture piece by piece gets the capture's
 * numbers). */
#define OSTREL_HOST_LIBRARY_MESSAGE_SIZE 192
typedef struct ostrel_host_mismatch {
    uint64_t frame;              /* first_frame + the frame of the failing word in the call */
    uint64_t word_index;         /* frame * frame_length + position */
    uint64_t values_before;      /* a translation: the values written before the failing word
                                    (its index in the call's words) */
    uint64_t channel_values[32]; /* a transposition: values written into each channel's array
                                    before the failing word, by channel index */
    uint32_t word;               /* the failing word */
    int32_t position;            /* its position in the frame */
    int32_t expected_channel;    /* the scan list's entry at the position */
    int32_t found_channel;       /* the channel its tag names (1..32) */
    char library_message[OSTREL_HOST_LIBRARY_MESSAGE_SIZE]; /* the library's text, in UTF-8 */
} ostrel_host_mismatch;

/* The failure of a call. message is what the tool prints after "ostrel: ": for a bad setup the
 * file, the field and the problem ("main.json: listA[3]: channel 40 is outside the family's
 * channels 1..32"); for a mismatch "channel mismatch at frame F, position P (word W of the
 * capture): <library text> (expected channel E, got channel G)". A message longer than the
 * buffer is cut at a character boundary. */
#define OSTREL_HOST_MESSAGE_SIZE 4096
typedef struct ostrel_host_error {
    int32_t kind;           /* OSTREL_HOST_*; OSTREL_HOST_OK after a call that succeeded */
    int32_t library_status; /* the export's status behind a refused argument or internal fault
                               (0 where none) */
    char message[OSTREL_HOST_MESSAGE_SIZE]; /* UTF-8, zero-terminated; empty on success */
    ostrel_host_mismatch mismatch;          /* kind OSTREL_HOST_MISMATCH only */
} ostrel_host_error;

/* The family table: facts of family 0..OSTREL_HOST_FAMILY_COUNT-1 (REFUSED_ARGUMENT for others). */
OSTREL_HOST_API int32_t ostrel_host_family_facts_of(int32_t family, ostrel_host_family_facts* facts,
                                                    ostrel_host_error* error);

/* The word of a signed `code` of `family` (the tag bits zero): REFUSED_ARGUMENT when the code is
 * outside the family's code width ("code 8388608 is not a code from -8388608 to 8388607"). */
OSTREL_HOST_API int32_t ostrel_host_word_of_code(int32_t family, int64_t code, uint32_t* word,
                                                 ostrel_host_error* error);

/* ----- setups */

typedef struct ostrel_host_setup ostrel_host_setup;

/* Reads and checks a setup from `size` bytes of JSON at `text` (// and block comments allowed;
 * no terminating zero needed). `file_name` (UTF-8) begins every message ("main.json: listA[0]:
 * ..."); null or empty for a setup without a file: the messages begin with the field. Returns the
 * setup, or null with the failure in *error (kind BAD_SETUP; REFUSED_ARGUMENT for a null text of a
 * nonzero size; INTERNAL). A size above OSTREL_HOST_SETUP_TEXT_LIMIT is refused before any of the
 * text is read. */
OSTREL_HOST_API ostrel_host_setup* ostrel_host_open(const char* text, size_t size,
                                                    const char* file_name,
                                                    ostrel_host_error* error);
OSTREL_HOST_API void ostrel_host_close(ostrel_host_setup* setup); /* null is fine */

/* The text the setup was opened from, byte for byte (for pickling: reopening it gives the same
 * setup), and its size; valid until close. */
OSTREL_HOST_API const char* ostrel_host_setup_text(const ostrel_host_setup* setup, size_t* size);
/* The setup's fields as plain JSON, zero-terminated: no comments, the keys of each object in
 * order, numbers that read back as the same doubles, UTF-8; valid until close. (Version 2) */
OSTREL_HOST_API const char* ostrel_host_setup_json(const ostrel_host_setup* setup, size_t* size);
/* The file name the messages use ("" where none was given). */
OSTREL_HOST_API const char* ostrel_host_setup_file_name(const ostrel_host_setup* setup);

OSTREL_HOST_API int32_t ostrel_host_setup_family(const ostrel_host_setup* setup);
/* Words in one frame. */
OSTREL_HOST_API int32_t ostrel_host_frame_length(const ostrel_host_setup* setup);
/* Position `position` (0..frame_length-1) of a frame, in capture order: the channel its scan list
 * names and whether it is converted (not left out by the selection). REFUSED_ARGUMENT outside. */
OSTREL_HOST_API int32_t ostrel_host_position(const ostrel_host_setup* setup, int32_t position,
                                             int32_t* channel, int32_t* converted,
                                             ostrel_host_error* error);
/* Converted positions of channel number `channel` in a frame: the values a transposition writes
 * into its array per frame (0 for a channel with none, or outside the family). */
OSTREL_HOST_API int32_t ostrel_host_values_per_frame(const ostrel_host_setup* setup,
                                                     int32_t channel);
/* Nonzero when the setup calibrates channel number `channel`. */
OSTREL_HOST_API int32_t ostrel_host_calibrated(const ostrel_host_setup* setup, int32_t channel);
/* The optional "name" and "unit" of a calibrated channel (UTF-8, zero-terminated), or null where
 * the setup gives none; valid until close. */
OSTREL_HOST_API const char* ostrel_host_channel_name(const ostrel_host_setup* setup,
                                                     int32_t channel);
OSTREL_HOST_API const char* ostrel_host_channel_unit(const ostrel_host_setup* setup,
                                                     int32_t channel);
/* The range family: the range of channel group `group` ("groupRange"); -1 otherwise. */
OSTREL_HOST_API int32_t ostrel_host_group_range(const ostrel_host_setup* setup, int32_t group);

/* ----- checked conversion
 *
 * `words` holds `frames` whole frames; the call cuts them into export calls itself, large enough
 * for the libraries to stream their output past the caches, so a host should hand over its whole
 * block. first_frame only numbers the frames in a mismatch. Every converted word's tag is
 * checked, in every layout and family; at a mismatch the call returns OSTREL_HOST_MISMATCH with
 * the values before the failing word written and the rest of the output left as it was. */

/* Interleaved, as acquired: frames * frame_length values. Positions the selection leaves out
 * hold 1e32, or a quiet NaN where nan_left_out is nonzero. */
OSTREL_HOST_API int32_t ostrel_host_translate(const ostrel_host_setup* setup, const uint32_t* words,
                                              uint64_t frames, uint64_t first_frame, double* values,
                                              int32_t nan_left_out, ostrel_host_error* error);
OSTREL_HOST_API int32_t ostrel_host_translate_f32(const ostrel_host_setup* setup,
                                                  const uint32_t* words, uint64_t frames,
                                                  uint64_t first_frame, float* values,
                                                  int32_t nan_left_out, ostrel_host_error* error);

/* Per channel: channel_values[c] (c = 0..channels-1 of the family, by channel index; null: not
 * wanted) receives channel c+1's values densely in block order, frames *
 * ostrel_host_values_per_frame(c+1) of them. The arrays must not overlap one another or words. */
OSTREL_HOST_API int32_t ostrel_host_transpose(const ostrel_host_setup* setup, const uint32_t* words,
                                              uint64_t frames, uint64_t first_frame,
                                              double* const* channel_values,
                                              ostrel_host_error* error);

/* One code through the family's single-code export: the value of `word`'s code (its tag plays
 * no part) for calibrated channel number `channel`, in calibration range `range` for the range
 * family (-1: the range of the channel's group; other families take -1 only). REFUSED_ARGUMENT
 * for an uncalibrated channel, a range outside the family's or one the library refuses. */
OSTREL_HOST_API int32_t ostrel_host_code(const ostrel_host_setup* setup, int32_t channel,
                                         uint32_t word, int32_t range, double* value,
                                         ostrel_host_error* error);

/* ----- values back to words, and a simulated instrument (interface version 3)
 *
 * A value is encoded as the code whose conversion by the family's library is nearest to it; of
 * codes equally near, the one nearer zero, and of c and -c the positive one. A value beyond the
 * span of its channel's values (below the least or above the greatest any code gives) takes the
 * code of the nearer end, and is counted in *clipped (null allowed), or with
 * OSTREL_HOST_REFUSE_BEYOND_SPAN is refused. NaN is always refused. A channel the encoder cannot
 * invert is refused too, naming the reason: a code that converts to an infinity or a NaN, or a
 * LYRA channel with the correction on, a code scale under 16 and values that turn back. Positions
 * the selection leaves out are encoded like the others. Every word carries its position's tag. */
enum { OSTREL_HOST_CLIP = 0, OSTREL_HOST_REFUSE_BEYOND_SPAN = 1 };

/* `frames` frames of values, interleaved as acquired (frames * frame_length), into as many
 * words. REFUSED_ARGUMENT as said above, with the channel and the value's index in the message. */
OSTREL_HOST_API int32_t ostrel_host_encode(const ostrel_host_setup* setup, const double* values,
                                           uint64_t frames, int32_t beyond_span, uint32_t* words,
                                           uint64_t* clipped, ostrel_host_error* error);

/* Frames [first_frame, first_frame + frames) of a simulated capture, frames * frame_length
 * words. `signals` holds `count` texts "CHANNEL=EXPRESSION" (UTF-8): each a sum of numbers and
 * dc(v), sine/square/triangle/ramp(amplitude, hertz[, phase degrees[, offset]]),
 * steps(low, high, count, hertz), noise(rms[, seed]); the frame's channels without one carry 0.
 * `rate`: frames a second. A frame depends on its number alone, so a capture made in pieces is
 * the one made whole. REFUSED_ARGUMENT for a text that does not parse, a channel outside the
 * frame or given twice, a rate that is not a positive number, and as ostrel_host_encode. */
OSTREL_HOST_API int32_t ostrel_host_synth(const ostrel_host_setup* setup,
                                          const char* const* signals, int32_t count, double rate,
                                          uint64_t first_frame, uint64_t frames,
                                          int32_t beyond_span, uint32_t* words, uint64_t* clipped,
                                          ostrel_host_error* error);

#ifdef __cplusplus
}
#endif

#endif /* OSTREL_HOST_H */
