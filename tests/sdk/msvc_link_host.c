/*
 * A host built the way an MSVC project builds one: compiled for the MSVC target and linked by an
 * MSVC-compatible linker against the .lib import libraries, with no C run-time at all. It calls an
 * export of each library and exits 0 only when the results are right.
 */
#include "ostrel_math.h"
#include "ostrelm_math.h"

/* The MSVC compiler references this symbol from any code that uses floating point. */
int _fltused = 0;

int __stdcall hostMain(void) {
    static GainPair gains[32];
    static CalibrationSet calibration;
    gains[3].positiveGain = 0.5;
    calibration.gains = gains;
    calibration.offset[3] = 1.0;
    if (ostrelMath_cod2val(&calibration, 10, 3) != 4.0) return 1;

    static RangeOffsetTable offsets;
    static RangeGainTable rangeGains;
    rangeGains.pair[2][3].negativeGain = 0.25;
    offsets.offset[2][3] = 1.0;
    /* 0x3FFF8 is the 18-bit code -8. */
    if (ostrelmMath_cod2val(&offsets, &rangeGains, 2, 0x3FFF8, 3) != -3.0) return 1;
    return 0;
}
