/*
 * ostrel_math.h — the first conversion library.
 *
 * Instruments of this family deliver 32-bit acquisition words with a 5-bit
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
 * Arguments outside the limits (one policy for the whole library)
 *   - A value-returning export given an index outside its tables returns a
 *     quiet NaN and reads nothing outside the tables.
 *   - A status-returning export given a list length beyond its lists'
 *     capacity returns InvalidArgumentError and writes nothing.
 *   - The transposition skips a converted position whose list entry is not a
 *     channel number (outside 1..32): its word is consumed, nothing is
 *     written and no cursor moves.
 *   - Null pointers that an operation reads through are the caller's
 *     contract and are not checked; the exceptions (a null `selection` when
 *     selectedOnly is zero, null channel arrays, a null `errorText` in the
 *     transposition) are named with each operation.
 */
#ifndef OSTREL_MATH_H
#define OSTREL_MATH_H

#include "ostrel_common.h"
#include "ostrel_verification.h"

#pragma pack(push, 4)

/* The calibration record: 264 bytes on 32-bit builds. Only read. */
typedef struct CalibrationSet {
    double offset[32];     /* byte 0: zero offset of channel index c, subtracted after scaling */
    const GainPair* gains; /* byte 256: the caller's table of 32 gain pairs */
    int32_t selectedOnly;  /* byte 260: nonzero: the block operations convert only the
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

OSTREL_ASSERT_LAYOUT32(offsetof(CalibrationSet, gains) == 256, "CalibrationSet.gains at 256");
OSTREL_ASSERT_LAYOUT32(offsetof(CalibrationSet, selectedOnly) == 260,
                       "CalibrationSet.selectedOnly at 260");
OSTREL_ASSERT_LAYOUT32(sizeof(CalibrationSet) == 264, "CalibrationSet is 264 bytes");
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
 * values before that position stay, nothing from it on is touched.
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
 * The verification checks ostrelMath_povCheckValueAbs and
 * ostrelMath_povCheckValueProc: see ostrel_verification.h.
 */
OSTREL_DECLARE_VERIFICATION_CHECKS(ostrelMath_);

#endif /* OSTREL_MATH_H */
