/*
 * ostrelm_math.h — measurement arithmetic of the range family (18-bit words).
 *
 * Instruments of this family deliver 32-bit acquisition words with a 5-bit
 * channel tag and an 18-bit signed code:
 *
 *   bits 31..23  not used, ignored by every operation
 *   bits 22..18  channel tag: the channel index (channel number - 1), 0..31
 *   bits 17..0   code, 18-bit two's complement (bit 17 is the sign),
 *                -131072..131071
 *
 * A channel number runs 1..32 (scan lists and messages); a channel index is
 * the number - 1, 0..31 (calibration tables, tags, index arguments).
 *
 * Ranges and channel groups
 *   Every channel is calibrated separately in each of three measuring ranges
 *   0, 1 and 2. The 32 channels fall into four groups, channel index c
 *   belonging to group c % 4 (group 0: channels 1, 5, 9, ... 29; group 3:
 *   channels 4, 8, ... 32). The block operations convert channel c in the
 *   range groupRange[c % 4] of the scan list; ostrelmMath_cod2val converts in
 *   the range its caller names.
 *
 * The conversion rule: value = code * gain - offset[r][c], the gain being
 * pair[r][c].positiveGain for codes >= 0 (bit 17 clear) and
 * pair[r][c].negativeGain for codes < 0; the product and the difference are
 * each rounded to double.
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
 *   cod2val            rangeIndex,            not 0..2, not 0..31   quiet NaN; nothing read.
 *                      channelIndex           (each on its own)     (1, -1) is refused although
 *                                                                   it names pair 31 of range 0
 *   translate*,        scanList->listLength   above 1024            InvalidArgumentError;
 *   transpose                                                       nothing written
 *   translate*,        scanList->groupRange   not 0..2 (any of 4)   InvalidArgumentError, also
 *   transpose                                                       for an empty block or an
 *                                                                   unlisted group; nothing
 *                                                                   written
 *   translate*,        listLength, frameCount zero or negative      0; no word read, nothing
 *   transpose                                                       written
 *   translate*,        entry at a converted   tag is not entry - 1  ChannelMismatchError at the
 *   transpose          position               (entry not 1..32 too) first such position, null
 *                                                                   channel array or not
 *   translate*,        entry at a left-out    anything              no effect
 *   transpose          position
 *   translate*,        errorText              null, at a mismatch   ChannelMismatchError;
 *   transpose                                                       no text written
 *   translate*,        selection              null, selectedOnly 0  fine: never read
 *   transpose
 *   transpose          channelValues[c]       null                  channel c's words are
 *                                                                   checked, never converted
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
 *
 *   Not checked, the caller's contract: null or short records and arrays
 *   that an operation reads or writes (offsetTable, gainTable, scanList, a
 *   selection when selectedOnly is nonzero, rawWords, values, channelValues
 *   and its non-null arrays), which must have the sizes given with each
 *   operation. A null check of them could not tell a short one from a good
 *   one; a null errorText is accepted because the status alone already
 *   reports a mismatch.
 */
#ifndef OSTRELM_MATH_H
#define OSTRELM_MATH_H

#include "ostrel_common.h"
#include "ostrel_verification.h"

#pragma pack(push, 4)

/* The offsets of every channel in every range, and the selection flag:
 * 772 bytes. Only read. */
typedef struct RangeOffsetTable {
    double offset[3][32]; /* byte 0: offset[r][c] at byte 256 r + 8 c, the zero offset of channel
                             index c in range r, subtracted after scaling */
    int32_t selectedOnly; /* byte 768: nonzero: the block operations convert only the positions
                             that the selection marks */
} RangeOffsetTable;

/* The gains of every channel in every range, held in the record itself:
 * 1544 bytes. Only read. */
typedef struct RangeGainTable {
    unsigned char reserved[8]; /* bytes 0..7: never read; any bit pattern */
    GainPair pair[3][32];      /* byte 8: pair[r][c] at byte 8 + 512 r + 16 c */
} RangeGainTable;

/* The scan configuration: 8236 bytes. Only groupRange, listLength, listA and
 * listB are read. A selection is a second record of this layout; of it only
 * the words of listA and listB at the frame's positions are read. */
typedef struct RangeScanList {
    int32_t reserved0;     /* word 0: the caller's own, not read */
    int32_t groupRange[4]; /* byte 4: the range (0..2) of channel group g = c % 4 */
    int32_t reserved5[3];  /* words 5..7: not read */
    int32_t listLength;    /* byte 32: entries used in each list, 0..1024 */
    int32_t reserved9[2];  /* words 9, 10: not read */
    int32_t listA[1024];   /* byte 44: channel numbers (1..32) of the even frame positions */
    int32_t listB[1024];   /* byte 4140: channel numbers (1..32) of the odd frame positions */
} RangeScanList;

#pragma pack(pop)

OSTREL_ASSERT_LAYOUT(offsetof(RangeOffsetTable, selectedOnly) == 768,
                     "RangeOffsetTable.selectedOnly at 768");
OSTREL_ASSERT_LAYOUT(sizeof(RangeOffsetTable) == 772, "RangeOffsetTable is 772 bytes");
OSTREL_ASSERT_LAYOUT(offsetof(RangeGainTable, pair) == 8, "RangeGainTable.pair at 8");
OSTREL_ASSERT_LAYOUT(sizeof(RangeGainTable) == 1544, "RangeGainTable is 1544 bytes");
OSTREL_ASSERT_LAYOUT(offsetof(RangeScanList, groupRange) == 4, "RangeScanList.groupRange at 4");
OSTREL_ASSERT_LAYOUT(offsetof(RangeScanList, listLength) == 32, "RangeScanList.listLength at 32");
OSTREL_ASSERT_LAYOUT(offsetof(RangeScanList, listA) == 44, "RangeScanList.listA at 44");
OSTREL_ASSERT_LAYOUT(offsetof(RangeScanList, listB) == 4140, "RangeScanList.listB at 4140");
OSTREL_ASSERT_LAYOUT(sizeof(RangeScanList) == 8236, "RangeScanList is 8236 bytes");

/*
 * Converts the code of one word for channel index `channelIndex` (0..31) in
 * range `rangeIndex` (0..2): reads offset[rangeIndex][channelIndex] and
 * pair[rangeIndex][channelIndex], nothing else (neither selectedOnly nor a
 * scan list). Only bits 17..0 of `codeWord` are used, so a whole word or a
 * bare code can be passed; the tag is not compared. An index outside its
 * bounds returns a quiet NaN and reads nothing.
 */
OSTREL_API double OSTREL_CALL ostrelmMath_cod2val(const RangeOffsetTable* offsetTable,
                                                  const RangeGainTable* gainTable,
                                                  int32_t rangeIndex, uint32_t codeWord,
                                                  int32_t channelIndex);

/*
 * Converts `frameCount` frames of words into one value per word, in word
 * order, each channel in the range of its group. A frame is 2 * listLength
 * positions alternating listA[0], listB[0], listA[1], listB[1], ...; the word
 * of position j in frame f is rawWords[f * 2 * listLength + j] and its value
 * goes to the same index of `values`.
 *
 * When offsetTable->selectedOnly is nonzero, a position whose selection word
 * is zero gets OSTREL_SKIP_VALUE and its tag is not looked at; when it is
 * zero the selection is not read and may be null. A converted position's
 * word must carry the tag entry - 1: otherwise the channel-mismatch message
 * ("ожидали канал %d, получили %d" in Windows-1251, at most 39 bytes) goes
 * into errorText and the call returns ChannelMismatchError at once; the
 * values before that position stay, nothing from it on is touched.
 *
 * A zero or negative listLength or frameCount returns 0 and writes nothing;
 * for the limits on listLength and groupRange see the policy above.
 *
 * The Float variant writes f32 values: it narrows every channel's offset
 * and gains to f32 once per call, multiplies and subtracts in double, and
 * rounds the result to f32 once. Its values can therefore differ from the
 * f64 export's, rounded.
 */
OSTREL_API OSTREL_CHECK_RESULT int32_t OSTREL_CALL ostrelmMath_translateResults(
    const RangeOffsetTable* offsetTable, const RangeGainTable* gainTable,
    const RangeScanList* scanList, const RangeScanList* selection, const uint32_t* rawWords,
    double* values, int32_t frameCount, char* errorText);

OSTREL_API OSTREL_CHECK_RESULT int32_t OSTREL_CALL ostrelmMath_translateResultsFloat(
    const RangeOffsetTable* offsetTable, const RangeGainTable* gainTable,
    const RangeScanList* scanList, const RangeScanList* selection, const uint32_t* rawWords,
    float* values, int32_t frameCount, char* errorText);

/*
 * Converts a block as ostrelmMath_translateResults does (f64), but delivers
 * the values per channel: channelValues[c] is the f64 array of channel index
 * c (null: not wanted). Each value goes to its channel's next element, in
 * block order, densely: left-out positions write nothing. The caller's
 * pointer array is copied and never written.
 *
 * Every converted position's tag is compared with the scan list, also for a
 * channel whose array is null: a mismatch writes the channel-mismatch message
 * into errorText and returns ChannelMismatchError at once; the values
 * written before stay in the arrays. Returns 0 otherwise, or
 * InvalidArgumentError (nothing written) by the policy above. channelValues
 * must hold 32 readable elements for a non-empty block.
 */
OSTREL_API OSTREL_CHECK_RESULT int32_t OSTREL_CALL ostrelmMath_transposeResults(
    const RangeOffsetTable* offsetTable, const RangeGainTable* gainTable,
    const RangeScanList* scanList, const RangeScanList* selection, const uint32_t* rawWords,
    double* const* channelValues, int32_t frameCount, char* errorText);

/*
 * The verification checks ostrelmMath_povCheckValueAbs and
 * ostrelmMath_povCheckValueProc: see ostrel_verification.h.
 */
OSTREL_API int32_t OSTREL_CALL ostrelmMath_povCheckValueAbs(double referenceValue,
                                                            double measuredValue, double tolerance,
                                                            double* difference);
OSTREL_API int32_t OSTREL_CALL
ostrelmMath_povCheckValueProc(double normalisingValue, double referenceValue, double measuredValue,
                              double permissibleError, char* toleranceText, char* reducedErrorText);

/*
 * Run-time binding: the type of each export as a function pointer,
 * PFN_<export name>, for a host that loads the DLL and binds by name:
 *
 *   HMODULE dll = LoadLibraryA("ostrelm_math.dll");
 *   PFN_ostrelmMath_translateResults translate =
 *       OSTREL_GET_PROC(dll, ostrelmMath_translateResults);
 */
typedef double(OSTREL_CALL* PFN_ostrelmMath_cod2val)(const RangeOffsetTable*, const RangeGainTable*,
                                                     int32_t, uint32_t, int32_t);
typedef int32_t(OSTREL_CALL* PFN_ostrelmMath_translateResults)(
    const RangeOffsetTable*, const RangeGainTable*, const RangeScanList*, const RangeScanList*,
    const uint32_t*, double*, int32_t, char*);
typedef int32_t(OSTREL_CALL* PFN_ostrelmMath_translateResultsFloat)(
    const RangeOffsetTable*, const RangeGainTable*, const RangeScanList*, const RangeScanList*,
    const uint32_t*, float*, int32_t, char*);
typedef int32_t(OSTREL_CALL* PFN_ostrelmMath_transposeResults)(
    const RangeOffsetTable*, const RangeGainTable*, const RangeScanList*, const RangeScanList*,
    const uint32_t*, double* const*, int32_t, char*);
typedef int32_t(OSTREL_CALL* PFN_ostrelmMath_povCheckValueAbs)(double, double, double, double*);
typedef int32_t(OSTREL_CALL* PFN_ostrelmMath_povCheckValueProc)(double, double, double, double,
                                                                char*, char*);

#endif /* OSTRELM_MATH_H */
