/*
 * A minimal host of ostrel_math: fills a calibration and a scan list, converts a block of frames
 * interleaved and per channel, then feeds a block with a wrong channel tag and prints the library's
 * diagnosis.
 */
#include <stdio.h>
#include <string.h>

#include "ostrel_math.h"

enum { LIST_LENGTH = 2, FRAME_LENGTH = 2 * LIST_LENGTH, FRAMES = 3 };

/* A word of channel number `channel` carrying the low 24 bits of `code`. */
static uint32_t sampleWord(int channel, int32_t code) {
    return ((uint32_t)(channel - 1) << 27) | ((uint32_t)code & 0xFFFFFFu);
}

/* Prints Windows-1251 text as UTF-8: ASCII as it is, Cyrillic letters as two bytes. */
static void printCp1251(const char* text) {
    for (const unsigned char* p = (const unsigned char*)text; *p != 0; ++p) {
        if (*p < 0x80) {
            putchar(*p);
        } else if (*p >= 0xC0) {
            unsigned codePoint = 0x410u + (*p - 0xC0u);
            putchar((int)(0xC0u | (codePoint >> 6)));
            putchar((int)(0x80u | (codePoint & 0x3Fu)));
        } else {
            putchar('?');
        }
    }
}

int main(void) {
    static GainPair gains[32];
    static CalibrationSet calibration;
    static ScanList scanList;
    uint32_t words[FRAMES * FRAME_LENGTH];
    double values[FRAMES * FRAME_LENGTH];
    char errorText[OSTREL_MISMATCH_TEXT_SIZE];
    int f, j, status;

    /* Channels 1..4: 1 µV per code above zero, 1.001 µV below, a small offset each. */
    for (j = 0; j < 32; ++j) {
        gains[j].positiveGain = 1e-6;
        gains[j].negativeGain = 1.001e-6;
        calibration.offset[j] = 0.0001 * j;
    }
    calibration.gains = gains;
    calibration.selectedOnly = 0;

    /* A frame runs listA[0], listB[0], listA[1], listB[1]: channels 1, 2, 3, 4. */
    scanList.listLength = LIST_LENGTH;
    scanList.listA[0] = 1;
    scanList.listB[0] = 2;
    scanList.listA[1] = 3;
    scanList.listB[1] = 4;

    for (f = 0; f < FRAMES; ++f)
        for (j = 0; j < FRAME_LENGTH; ++j)
            words[f * FRAME_LENGTH + j] = sampleWord(j == 0   ? 1
                                                     : j == 1 ? 2
                                                     : j == 2 ? 3
                                                              : 4,
                                                     (f + 1) * 100000 * (j % 2 ? -1 : 1));

    status = ostrelMath_translateResults(&calibration, &scanList, NULL, words, values, FRAMES,
                                         errorText);
    printf("Interleaved translation of %d frames: status %d\n", FRAMES, status);
    for (f = 0; f < FRAMES; ++f) {
        printf("  frame %d:", f);
        for (j = 0; j < FRAME_LENGTH; ++j)
            printf("  ch%d %+.6f V", j + 1, values[f * FRAME_LENGTH + j]);
        printf("\n");
    }

    {
        double perChannel[4][FRAMES];
        double* channelValues[32] = {0};
        for (j = 0; j < 4; ++j) channelValues[j] = perChannel[j];
        status = ostrelMath_transposeResults(&calibration, &scanList, NULL, words, channelValues,
                                             FRAMES, NULL);
        printf("Per-channel transposition: status %d\n", status);
        for (j = 0; j < 4; ++j) {
            printf("  channel %d:", j + 1);
            for (f = 0; f < FRAMES; ++f) printf(" %+.6f", perChannel[j][f]);
            printf("\n");
        }
    }

    /* Frame 1, position 3 arrives from channel 7 where the scan list expects channel 4. */
    words[1 * FRAME_LENGTH + 3] = sampleWord(7, 123);
    memset(values, 0, sizeof values);
    status = ostrelMath_translateResults(&calibration, &scanList, NULL, words, values, FRAMES,
                                         errorText);
    printf("Block with a wrong channel tag: status %d (ChannelMismatchError is %d)\n", status,
           (int)ChannelMismatchError);
    if (status == ChannelMismatchError) {
        printf("  message: ");
        printCp1251(errorText);
        printf("\n");
    }
    return status == ChannelMismatchError ? 0 : 1;
}
