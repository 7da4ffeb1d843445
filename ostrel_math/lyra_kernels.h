// The vector form of the LYRA module's block operations: the per-call tables here, the kernels in
// lyra_steps-inl.h, written once against `Lanes` (the SSE2, AVX2 or AVX-512 registers of
// x86/lanes.h) and included below in each level's namespace. The module walk and conversion of
// lyra_blocks.cpp and lyra_calibrator.h stay the definition. A lane is a frame: kDoubles frames of
// one position are converted together, so that they share one channel and its correction row.
//   - Each chunk of frames has its tags checked first; a chunk with a failing word goes through the
//     scalar walk, which writes everything before that word and stops. The frames past the last
//     group of a chunk go through the walk too.
//   - The breakpoint search counts, in every lane at once, the used breakpoints passed before the
//     first one the level is below: the scalar search's result i, for any row (for a row that
//     ascends, simply the breakpoints at or below the level). Each result has four numbers
//     (start, rise, width, base), picked for every lane, so that the divisor is always
//     ((level − start) × rise) / width + base: the interpolation itself between breakpoints, and
//     base exactly elsewhere (start −2^31 and rise −0 make the quotient −0 there).
//   - The three divisions (code by codeScale, unless that is a power of two, the interpolation, the
//     value by the divisor) are single vector divisions, once a word, in the scalar rule's order
//     with no fused multiply-add: the same numbers bit for bit. They run in three passes over a
//     block of positions (levels and values; divisors; quotients), so that the divisions of many
//     lanes are under way together.
//   - The translation turns kDoubles positions × kDoubles frames in registers and stores frame
//     rows; the transposition stores each position's values at its channel's cursor.
#pragma once

#include <algorithm>
#include <cstring>
#include <utility>

#include "block_kernels.h"
#include "block_tables.h"
#include "lyra_calibrator.h"

namespace ostrel {

using LyraPlan = FramePlan<SingleFrame, ScanList>;
// The channel checks of a whole module frame (the module's numbers come from LyraTables).
using LyraChecks = TagTable<LyraPlan::kMaxPositions>;
using LyraScatter = ScatterPlan<LyraPlan::kMaxPositions, kLyraChannelCount>;

// The per-call numbers of the module conversion, for the channels the block converts.
struct LyraTables {
    static constexpr int32_t kResults = kBreakpointsPerRow + 1;
    // The divisor for result i of the search (the first used breakpoint the level is below, or
    // `used` for none): ((level − start) × rise) / width + base, its four numbers by kind, each
    // kind padded to whole registers of four.
    enum Number { kStart, kRise, kWidth, kBase, kNumbers };
    static constexpr int32_t kSlots = 12;
    static_assert(kSlots >= kResults && kSlots % 4 == 0);
    // One correction row: its used breakpoints, whether they ascend, and its segments.
    struct Row {
        int32_t used;
        bool ascends;  // strictly: the search's result is then the count of breakpoints passed
        double breakpoint[kBreakpointsPerRow];
        alignas(32) double segment[kNumbers][kSlots];
    };
    bool correcting;
    double codeScale;
    double reciprocal;  // of codeScale: the levels come from products (LevelScale)
    LevelScale::Way levelWay;
    double gain[kLyraChannelCount];
    double offset[kLyraChannelCount];
    Row row[kLyraChannelCount];
};

// Fills the tables for the channels `wanted` marks (bit c: channel index c); the gains of the
// others are not read, and the correction rows only when the correction is on.
inline void fillLyraTables(LyraTables& t, const LyraCalibrationSet& calibration,
                           const LinearityTable* linearity, uint32_t wanted) {
    t.correcting = calibration.linearityOff == 0;
    const LevelScale scale(t.correcting ? calibration.codeScale : 1.0);
    t.codeScale = scale.codeScale;
    t.reciprocal = scale.reciprocal;
    t.levelWay = scale.way;
    for (int32_t c = 0; c < kLyraChannelCount; ++c) {
        if ((wanted >> c & 1) == 0) continue;
        t.gain[c] = loadUnaligned(calibration.gains + c);
        t.offset[c] = calibration.offset[c];
        if (!t.correcting) continue;
        LyraTables::Row& row = t.row[c];
        const int32_t* breakpoint = linearity->breakpoint[c];
        // The table is only 4-byte aligned: coefficients are read through the packed record.
        const auto coefficient = [&](int32_t k) { return linearity->coefficient[c][k]; };
        row.used = 0;
        row.ascends = true;
        while (row.used < kBreakpointsPerRow && breakpoint[row.used] != 0) {
            if (row.used > 0 && breakpoint[row.used] <= breakpoint[row.used - 1])
                row.ascends = false;
            row.breakpoint[row.used] = breakpoint[row.used];
            ++row.used;
        }
        for (int32_t i = 0; i < LyraTables::kSlots; ++i) {
            double(&s)[LyraTables::kNumbers][LyraTables::kSlots] = row.segment;
            // row.used is at most kBreakpointsPerRow; the bounds on i say so again for the
            // compiler, which cannot see it through the stored count.
            if (i >= 1 && i < row.used && i < kBreakpointsPerRow) {
                s[LyraTables::kStart][i] = static_cast<double>(breakpoint[i - 1]);
                s[LyraTables::kRise][i] = coefficient(i) - coefficient(i - 1);
                s[LyraTables::kWidth][i] = exactDifference(breakpoint[i], breakpoint[i - 1]);
                s[LyraTables::kBase][i] = coefficient(i - 1);
            } else {
                // Where the divisor is a coefficient: the level less start is a positive
                // integer, whose product with −0 is −0, which leaves the coefficient as it is when
                // added, −0 and NaN included.
                s[LyraTables::kStart][i] = -2147483648.0;
                s[LyraTables::kRise][i] = -0.0;
                s[LyraTables::kWidth][i] = 1.0;
                s[LyraTables::kBase][i] =
                    i > row.used || i > kBreakpointsPerRow ? 0.0 : coefficient(i == 0 ? 0 : i - 1);
            }
        }
    }
}

}  // namespace ostrel

// The vector form once for each level, in its namespace against its Lanes, beside the main path's.
#define OSTREL_LEVEL_KERNELS "lyra_steps-inl.h"
#include "x86/each_level.h"
