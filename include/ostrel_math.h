/*
 * ostrel_math.h — measurement arithmetic of the main and LYRA families (24-bit words).
 *
 * Instruments of these families deliver 32-bit acquisition words with a 5-bit
 * channel tag and a 24-bit signed code:
 *
 *   bits 31..27  channel tag: the channel index (channel number - 1), 0..31
 *   bits 26..24  not used, ignored by every operation
 *   bits 23..0   code, 24-bit two's complement (bit 23 is the sign)
 *
 * A channel number runs 1..32 (scan lists and messages); a channel index is
 * the number - 1, 0..31 (calibration tables, tags, index arguments).
 *
 * The conversion rule: value = code * gain - offset[c], the gain being
 * gains[c].positiveGain for codes >= 0 and gains[c].negativeGain for codes
 * < 0; the product and the difference are each rounded to double.
 *
 * See ostrel_common.h for the calling convention, statuses, alignment,
 * threading and text conventions that every export follows.
 *
 * Arguments outside the limits
 *   One policy for the whole library: a value-returning export given an index
 *   outside its tables returns a quiet NaN; a status-returning export given
 *   an argument it cannot honour returns InvalidArgumentError and writes
 *   nothing; nothing is ever read or written outside the records and buffers
 *   an operation names. In detail:
 *
 *   export(s)          argument or field      outside the limits    result
 *   ------------------ ---------------------- --------------------- ---------------------------
 *   cod2val            channelIndex           not 0..31             quiet NaN; nothing read
 *   translate*,        scanList->listLength   above 256             InvalidArgumentError; no
 *   transpose                                                       entry, word or gain read,
 *                                                                   nothing written
 *   translate*,        listLength, frameCount zero or negative      0; no word read, nothing
 *   transpose                                                       written
 *   translate*         entry at a converted   not 1..32             ChannelMismatchError (no
 *                      position                                     tag matches); the message
 *                                                                   names the entry as read
 *   transpose          entry at a converted   not 1..32             position skipped: word
 *                      position                                     consumed, nothing written,
 *                                                                   no cursor moves
 *   translate*,        entry at a left-out    anything              no effect
 *   transpose          position
 *   translate*         errorText              null, at a mismatch   ChannelMismatchError;
 *                                                                   no text written
 *   transpose          errorText              anything, null too    never read or written
 *   translate*,        selection              null, selectedOnly 0  fine: never read
 *   transpose
 *   all                offsets, gains         NaN, infinity         no check: IEEE arithmetic
 *                                                                   gives the value (NaN, inf)
 *   povCheckValueAbs   any value              infinite, NaN         1 (fails); the difference
 *                                                                   from unrounded non-finite
 *                                                                   values
 *   povCheckValueAbs   difference             null                  fine: only the verdict
 *   povCheckValueProc  any value              NaN                   1 (fails); reduced-error
 *                                                                   text "nan"
 *   povCheckValueProc  reference, measured,   infinite              1 (fails); texts "inf",
 *                      permissibleError                             ">100.0" and the like (see
 *                                                                   ostrel_verification.h)
 *   povCheckValueProc  normalisingValue       infinite (the others  r = 0: judged as usual
 *                                             finite)
 *   povCheckValueProc  either text pointer    null                  fine: that text discarded
 *   povCheckValueProc  text buffers           (any argument)        at most 9 ASCII characters
 *                                                                   and the zero: 10 bytes
 *   lyracod2val        channelIndex           not 0..15             InvalidArgumentError;
 *                                                                   *value kept
 *   lyracod2val        codeScale (correction  code / codeScale not  InvalidArgumentError;
 *                      on)                    a number in i32       *value kept
 *   lyracod2val        linearityTable         null, correction off  fine: never read
 *   LYRA*              scanList->listLength   above 256             InvalidArgumentError;
 *                                                                   nothing written
 *   LYRA*              listLength, frameCount zero or negative      0; nothing written
 *   LYRA*              entry at a converted   tag is not entry - 1  ChannelMismatchError at the
 *                      position               (entry not 1..32 too) first such position
 *   LYRA*              entry at a converted   17..32 with its tag   InvalidArgumentError before
 *                      position, or its code  no level (codeScale)  anything is written, unless
 *                                                                   a mismatch comes first
 *   LYRA*              errorText              null, at a mismatch   ChannelMismatchError;
 *                                                                   no text written
 *   LYRAtranspose      channelValues[c]       null                  channel c's words are
 *                                                                   checked, never converted
 *   coefficients       zero divisor           (not an error)        IEEE infinity or NaN, 0
 *
 *   Not checked, the caller's contract: null or short records and arrays
 *   that an operation reads or writes (calibration, gains, scanList, a
 *   selection when selectedOnly is nonzero, rawWords, values, channelValues
 *   and its non-null arrays, the LYRA records, their gains and a linearity
 *   table the correction reads), which must have the sizes given with each
 *   operation. A null check of them could not tell a short one from a good
 *   one; a null errorText is accepted because the status alone already
 *   reports a mismatch.
 */
#ifndef OSTREL_MATH_H
#define OSTREL_MATH_H

#include "ostrel_common.h"
#include "ostrel_verification.h"

#pragma pack(push, 4)

/* The calibration record: 264 bytes on 32-bit builds, 268 on 64-bit builds
 * (where the pointer is 8 bytes; a naturally aligned declaration of a host's
 * own ends in 4 bytes of padding, never read). Only read. Byte offsets are
 * given as 32-bit (64-bit). */
typedef struct CalibrationSet {
    double offset[32];     /* byte 0: zero offset of channel index c, subtracted after scaling */
    const GainPair* gains; /* byte 256: the caller's table of 32 gain pairs */
    int32_t selectedOnly;  /* byte 260 (264): nonzero: the block operations convert only the
                              positions that the selection marks */
} CalibrationSet;

/* The scan list: 2088 bytes. Only listLength, listA and listB are read. A
 * selection is a second record of this layout; of it only the words of
 * listA and listB at the frame's positions are read. */
typedef struct ScanList {
    int32_t reserved0[7]; /* words 0..6: the caller's own, not read */
    int32_t listLength;   /* byte 28: entries used in each list, 0..256 */
    int32_t reserved8[2]; /* words 8, 9: not read */
    int32_t listA[256];   /* byte 40: channel numbers (1..32) of the even frame positions */
    int32_t listB[256];   /* byte 1064: channel numbers (1..32) of the odd frame positions */
} ScanList;

#pragma pack(pop)

OSTREL_ASSERT_LAYOUT(offsetof(CalibrationSet, gains) == 256, "CalibrationSet.gains at 256");
OSTREL_ASSERT_LAYOUT(offsetof(CalibrationSet, selectedOnly) == OSTREL_BY_WIDTH(260, 264),
                     "CalibrationSet.selectedOnly at 260 (264)");
OSTREL_ASSERT_LAYOUT(sizeof(CalibrationSet) == OSTREL_BY_WIDTH(264, 268),
                     "CalibrationSet is 264 (268) bytes");
OSTREL_ASSERT_LAYOUT(offsetof(ScanList, listLength) == 28, "ScanList.listLength at 28");
OSTREL_ASSERT_LAYOUT(offsetof(ScanList, listA) == 40, "ScanList.listA at 40");
OSTREL_ASSERT_LAYOUT(offsetof(ScanList, listB) == 1064, "ScanList.listB at 1064");
OSTREL_ASSERT_LAYOUT(sizeof(ScanList) == 2088, "ScanList is 2088 bytes");

/*
 * Converts the code of one word for one channel: the conversion rule with
 * channel index `channelIndex` (0..31). Only bits 23..0 of `codeWord` are
 * used, so a whole word or a bare code can be passed. Reads offset[c] and
 * gains[c]; not selectedOnly. A channelIndex outside 0..31 returns a quiet
 * NaN and reads nothing.
 */
OSTREL_API double OSTREL_CALL ostrelMath_cod2val(const CalibrationSet* calibration,
                                                 uint32_t codeWord, int32_t channelIndex);

/*
 * Converts `frameCount` frames of words into one value per word, in word
 * order. A frame is 2 * listLength positions alternating listA[0], listB[0],
 * listA[1], listB[1], ...; the word of position j in frame f is
 * rawWords[f * 2 * listLength + j] and its value goes to the same index of
 * `values`.
 *
 * When calibration->selectedOnly is nonzero, a position whose selection word
 * is zero gets OSTREL_SKIP_VALUE and its tag is not looked at; when it is
 * zero the selection is not read and may be null. A converted position's
 * word must carry the tag entry - 1: otherwise the channel-mismatch message
 * ("ожидали канал %d, получили %d" in Windows-1251, at most 39 bytes) goes
 * into errorText and the call returns ChannelMismatchError at once; the
 * values before that position stay, nothing from it on is touched. A null
 * errorText is accepted: the status alone then reports the mismatch.
 *
 * A zero or negative listLength or frameCount returns 0 and writes nothing;
 * a listLength above 256 returns InvalidArgumentError and writes nothing.
 *
 * The Float variant writes f32 values: it narrows every channel's offset
 * and gains to f32 once per call (reading all 32 pairs of a non-empty
 * block), multiplies and subtracts in double, and rounds the result to f32
 * once. Its values can therefore differ from the f64 export's, rounded.
 */
OSTREL_API OSTREL_CHECK_RESULT int32_t OSTREL_CALL ostrelMath_translateResults(
    const CalibrationSet* calibration, const ScanList* scanList, const ScanList* selection,
    const uint32_t* rawWords, double* values, int32_t frameCount, char* errorText);

OSTREL_API OSTREL_CHECK_RESULT int32_t OSTREL_CALL ostrelMath_translateResultsFloat(
    const CalibrationSet* calibration, const ScanList* scanList, const ScanList* selection,
    const uint32_t* rawWords, float* values, int32_t frameCount, char* errorText);

/*
 * Converts a block as ostrelMath_translateResults does, but delivers the
 * values per channel: channelValues[c] is the f64 array of channel index c
 * (null: not wanted). Each value goes to its channel's next element, in
 * block order, densely: left-out positions write nothing. The caller's
 * pointer array is copied and never written.
 *
 * The channel is taken from the scan list alone: tags are never compared,
 * and errorText is neither read nor written (null is fine). A converted
 * position whose entry is outside 1..32 is skipped. Returns 0, or
 * InvalidArgumentError (nothing written) for a listLength above 256.
 * channelValues must hold 32 readable elements on every call.
 */
OSTREL_API OSTREL_CHECK_RESULT int32_t OSTREL_CALL ostrelMath_transposeResults(
    const CalibrationSet* calibration, const ScanList* scanList, const ScanList* selection,
    const uint32_t* rawWords, double* const* channelValues, int32_t frameCount, char* errorText);

/*
 * The LYRA module
 *
 * A 16-channel module (channel numbers 1..16, indices 0..15) that delivers
 * the same 24-bit words. Its calibration differs from the main path's in two
 * ways: one gain per channel serves codes of either sign, and the calibrated
 * value is divided by a correction divisor that follows a piecewise-linear
 * curve of the code's level (the linearity correction, which the caller can
 * switch off). Its frames hold one list: position i of a frame belongs to
 * listA[i], listB is never read.
 *
 * The conversion of code `code` for channel index c:
 *   v     = code * gains[c] - offset[c]       (product, then difference)
 *   level = code / codeScale, truncated toward zero to a signed 32-bit int
 *   value = v / divisor(c, level)             (v itself when linearityOff)
 * The divisor: the search looks along breakpoint[c][0..9], up to the row's
 * first zero, for the first breakpoint greater than the level (signed,
 * strict; the row need not ascend).
 *   - Found at index 0, or the row starts with a zero: coefficient[c][0].
 *   - Found at index i >= 1: with p = level - breakpoint[c][i-1] and
 *     q = breakpoint[c][i] - breakpoint[c][i-1], taken as exact integers
 *     (also when they exceed the signed 32-bit range) and converted to double,
 *       divisor = p * (coefficient[c][i] - coefficient[c][i-1]) / q
 *                 + coefficient[c][i-1]
 *     each operation rounded to double in that order.
 *   - Not found after i >= 1 breakpoints: coefficient[c][i - 1], held from
 *     the last breakpoint on (coefficient[c][9] for a full row).
 * A zero divisor is not detected: the value is an IEEE infinity, or a NaN
 * for 0 / 0, and the status is 0.
 *
 * Limits (the project policy applied to the module):
 *   - A channel index outside 0..15 returns InvalidArgumentError; nothing is
 *     read from the tables and nothing is written.
 *   - With the correction on, a code whose quotient code / codeScale is not
 *     a number within the signed 32-bit range (codeScale zero or NaN, or too
 *     small for the code) has no level: InvalidArgumentError, nothing
 *     written. Any positive codeScale of 1/256 or more gives every 24-bit
 *     code a level (a negative one of -1/256 gives code -8388608 the
 *     level 2^31, which has none). With the correction off codeScale is never read.
 *   - In the block operations, a converted position whose list entry lies in
 *     17..32 and whose word carries the matching tag (so it passes the
 *     channel check) names a channel the module does not have; that, or a
 *     word without a level that would be converted, makes the whole call
 *     return InvalidArgumentError before anything is written, neither values
 *     nor text. A channel mismatch met earlier in the block is reported as
 *     usual instead. Positions the selection leaves out, and in the
 *     transposition words of a module channel whose array is null, are not
 *     converted and so cannot be refused. Calls within these limits pay for
 *     no extra pass: the block is examined first only when the scan list
 *     converts an entry outside 1..16 or codeScale leaves some code without
 *     a level.
 */

#pragma pack(push, 4)

/* The module's calibration record: 276 bytes on 32-bit builds, 284 on 64-bit
 * builds (a naturally aligned declaration of a host's own ends in 4 bytes
 * of padding, never read). Only read. Byte offsets are given as 32-bit
 * (64-bit). The fields up to selectedOnly follow CalibrationSet, but
 * `gains` leads to one f64 per channel instead of a GainPair. */
typedef struct LyraCalibrationSet {
    double offset[32];    /* byte 0: zero offset of channel index c (entries 0..15 used) */
    const double* gains;  /* byte 256: the caller's gains, one f64 per channel index, either sign */
    int32_t selectedOnly; /* byte 260 (264): nonzero: the block operations convert only the
                             positions that the selection marks; not read by
                             ostrelMath_lyracod2val */
#if OSTREL_POINTER_BYTES == 8
    int32_t reserved268; /* 64-bit only, byte 268: where alignment pads before codeScale; not
                            read */
#endif
    double codeScale;     /* byte 264 (272): divisor that turns a code into a level */
    int32_t linearityOff; /* byte 272 (280): nonzero: no linearity correction */
} LyraCalibrationSet;

/* The linearity correction rows of the 16 channels: 2696 bytes. Only bytes
 * 776..2695 are read. Row c uses its breakpoints before the first zero; a
 * coefficient belongs to the breakpoint at the same index. */
typedef struct LinearityTable {
    unsigned char reserved[776]; /* bytes 0..775: the caller's own, never read */
    double coefficient[16][10];  /* byte 776: correction divisor of channel c at breakpoint k */
    int32_t breakpoint[16][10];  /* byte 2056: level of breakpoint k of channel c */
} LinearityTable;

#pragma pack(pop)

OSTREL_ASSERT_LAYOUT(offsetof(LyraCalibrationSet, gains) == 256, "LyraCalibrationSet.gains at 256");
OSTREL_ASSERT_LAYOUT(offsetof(LyraCalibrationSet, selectedOnly) == OSTREL_BY_WIDTH(260, 264),
                     "LyraCalibrationSet.selectedOnly at 260 (264)");
OSTREL_ASSERT_LAYOUT(offsetof(LyraCalibrationSet, codeScale) == OSTREL_BY_WIDTH(264, 272),
                     "LyraCalibrationSet.codeScale at 264 (272)");
OSTREL_ASSERT_LAYOUT(offsetof(LyraCalibrationSet, linearityOff) == OSTREL_BY_WIDTH(272, 280),
                     "LyraCalibrationSet.linearityOff at 272 (280)");
OSTREL_ASSERT_LAYOUT(sizeof(LyraCalibrationSet) == OSTREL_BY_WIDTH(276, 284),
                     "LyraCalibrationSet is 276 (284) bytes");
OSTREL_ASSERT_LAYOUT(offsetof(LinearityTable, coefficient) == 776,
                     "LinearityTable.coefficient at 776");
OSTREL_ASSERT_LAYOUT(offsetof(LinearityTable, breakpoint) == 2056,
                     "LinearityTable.breakpoint at 2056");
OSTREL_ASSERT_LAYOUT(sizeof(LinearityTable) == 2696, "LinearityTable is 2696 bytes");

/*
 * Converts the code of one word for module channel index `channelIndex`
 * (0..15) and stores the value in *value. Only bits 23..0 of `codeWord` are
 * used. Reads offset[c], gains[c], linearityOff and, with the correction on,
 * codeScale and row c of the table; with linearityOff nonzero the table is
 * not read and may be null. Note the argument order: the calibration comes
 * first here, the linearity table first in the block operations.
 *
 * Returns 0 with *value written, or InvalidArgumentError with *value left as
 * it was (see the module's limits above).
 */
OSTREL_API OSTREL_CHECK_RESULT int32_t OSTREL_CALL
ostrelMath_lyracod2val(const LyraCalibrationSet* calibration, const LinearityTable* linearityTable,
                       uint32_t codeWord, int32_t channelIndex, double* value);

/*
 * The module's frame translation: as ostrelMath_translateResults, with two
 * differences. A frame is listLength positions, position i belonging to
 * listA[i] (listB is never read; the selection word of position i is the one
 * at the same offset); and each converted word is converted by the module
 * conversion above, with the channel index entry - 1.
 *
 * Left-out positions get OSTREL_SKIP_VALUE (f64 or f32). A converted word
 * must carry the tag entry - 1, else the channel-mismatch message goes into
 * errorText and the call returns ChannelMismatchError at once, the values
 * before that position kept. A zero or negative listLength or frameCount
 * returns 0 and writes nothing; a listLength above 256, or a conversion the
 * module cannot define, returns InvalidArgumentError and writes nothing.
 *
 * The Float variant computes each value in double exactly as the f64 export
 * does and rounds only the result to f32: its values are the f64 export's,
 * rounded (unlike ostrelMath_translateResultsFloat, which narrows the
 * calibration first).
 */
OSTREL_API OSTREL_CHECK_RESULT int32_t OSTREL_CALL ostrelMath_LYRAtranslateResults(
    const LinearityTable* linearityTable, const LyraCalibrationSet* calibration,
    const ScanList* scanList, const ScanList* selection, const uint32_t* rawWords, double* values,
    int32_t frameCount, char* errorText);

OSTREL_API OSTREL_CHECK_RESULT int32_t OSTREL_CALL ostrelMath_LYRAtranslateResultsFloat(
    const LinearityTable* linearityTable, const LyraCalibrationSet* calibration,
    const ScanList* scanList, const ScanList* selection, const uint32_t* rawWords, float* values,
    int32_t frameCount, char* errorText);

/*
 * The module's frame transposition: the frames and conversion of the module
 * translation, delivered per channel. channelValues holds 16 pointers, one
 * per module channel index (null: not wanted), and must be readable on every
 * call; it is copied and never written. Each value goes to its channel's next
 * element, densely; left-out positions and null channels write nothing.
 *
 * Unlike ostrelMath_transposeResults, every converted word's tag is checked
 * (also where the channel's pointer is null): a mismatch writes the message
 * into errorText and returns ChannelMismatchError at once, the values
 * written before it kept. Returns 0 when the block is done (the status of
 * the last conversion, which is always 0 for a conversion the walk makes),
 * and InvalidArgumentError with nothing written for a listLength above 256
 * or a conversion the module cannot define (see the module's limits above).
 */
OSTREL_API OSTREL_CHECK_RESULT int32_t OSTREL_CALL ostrelMath_LYRAtransposeResults(
    const LinearityTable* linearityTable, const LyraCalibrationSet* calibration,
    const ScanList* scanList, const ScanList* selection, const uint32_t* rawWords,
    double* const* channelValues, int32_t frameCount, char* errorText);

/*
 * The verification checks ostrelMath_povCheckValueAbs and
 * ostrelMath_povCheckValueProc: see ostrel_verification.h.
 */
OSTREL_API int32_t OSTREL_CALL ostrelMath_povCheckValueAbs(double referenceValue,
                                                           double measuredValue, double tolerance,
                                                           double* difference);
OSTREL_API int32_t OSTREL_CALL
ostrelMath_povCheckValueProc(double normalisingValue, double referenceValue, double measuredValue,
                             double permissibleError, char* toleranceText, char* reducedErrorText);

/*
 * Run-time binding: the type of each export as a function pointer,
 * PFN_<export name>, for a host that loads the DLL and binds by name:
 *
 *   HMODULE dll = LoadLibraryA("ostrel_math.dll");
 *   PFN_ostrelMath_translateResults translate =
 *       OSTREL_GET_PROC(dll, ostrelMath_translateResults);
 */
typedef double(OSTREL_CALL* PFN_ostrelMath_cod2val)(const CalibrationSet*, uint32_t, int32_t);
typedef int32_t(OSTREL_CALL* PFN_ostrelMath_translateResults)(const CalibrationSet*,
                                                              const ScanList*, const ScanList*,
                                                              const uint32_t*, double*, int32_t,
                                                              char*);
typedef int32_t(OSTREL_CALL* PFN_ostrelMath_translateResultsFloat)(const CalibrationSet*,
                                                                   const ScanList*, const ScanList*,
                                                                   const uint32_t*, float*, int32_t,
                                                                   char*);
typedef int32_t(OSTREL_CALL* PFN_ostrelMath_transposeResults)(const CalibrationSet*,
                                                              const ScanList*, const ScanList*,
                                                              const uint32_t*, double* const*,
                                                              int32_t, char*);
typedef int32_t(OSTREL_CALL* PFN_ostrelMath_lyracod2val)(const LyraCalibrationSet*,
                                                         const LinearityTable*, uint32_t, int32_t,
                                                         double*);
typedef int32_t(OSTREL_CALL* PFN_ostrelMath_LYRAtranslateResults)(const LinearityTable*,
                                                                  const LyraCalibrationSet*,
                                                                  const ScanList*, const ScanList*,
                                                                  const uint32_t*, double*, int32_t,
                                                                  char*);
typedef int32_t(OSTREL_CALL* PFN_ostrelMath_LYRAtranslateResultsFloat)(
    const LinearityTable*, const LyraCalibrationSet*, const ScanList*, const ScanList*,
    const uint32_t*, float*, int32_t, char*);
typedef int32_t(OSTREL_CALL* PFN_ostrelMath_LYRAtransposeResults)(const LinearityTable*,
                                                                  const LyraCalibrationSet*,
                                                                  const ScanList*, const ScanList*,
                                                                  const uint32_t*, double* const*,
                                                                  int32_t, char*);
typedef int32_t(OSTREL_CALL* PFN_ostrelMath_povCheckValueAbs)(double, double, double, double*);
typedef int32_t(OSTREL_CALL* PFN_ostrelMath_povCheckValueProc)(double, double, double, double,
                                                               char*, char*);

#endif /* OSTREL_MATH_H */
