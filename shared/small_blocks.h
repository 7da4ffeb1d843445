// Small blocks: a call of a few frames spends more on its per-call preparation (the plan of its
// positions, the calibration table, the vector form's position tables) than on its words. A block
// of at most the words below goes through the frame walk straight from the caller's records instead
// (RecordPlan), each word's calibration read as it is converted, rounded as the table would round
// it: the same numbers, the same checks in the same order, the same stop at a mismatch, and the
// same refusals. A translation without a selection goes, at the levels that gather (AVX2 and
// AVX-512), through the walk's vector form (small_translation-inl.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "frame_walk.h"
#include "gathered_records.h"
#include "kernel_set.h"
#include "x86/lanes.h"

// The small translations' vector form once for each level, in its namespace against its Lanes.
#define OSTREL_LEVEL_KERNELS "small_translation-inl.h"
#include "x86/each_level.h"

namespace ostrel {

// The largest small blocks, in words, measured with bench/ (blocks of 1 to 8 frames of 32 words
// against the prepared block at the fastest level): the walk from the records costs about 1.3 ns a
// word (3.2 for the module's), the preparation about 90 ns for a translation, 180 for a
// transposition and 250 for the module.
inline constexpr int64_t kSmallTranslationWords = 64;
// A translation the walk's vector form takes: about 0.7 ns a word at AVX-512 (the range family's
// f64 translation of 1 to 8 frames of 32 words: 72 against 115 ns at 3 frames, 116 against 119 at
// 5, 137 against 123 at 6).
inline constexpr int64_t kSmallVectorTranslationWords = 128;
inline constexpr int64_t kSmallTranspositionWords = 160;
inline constexpr int64_t kSmallLyraBlockWords = 96;

// The largest sink the small walk works on a copy of.
inline constexpr size_t kSinkCopiedBytes = 64;

// Whether a block of `frameCount` frames of this list goes the small way, for an operation whose
// small blocks have at most `largest` words. Blocks with nothing to convert, and lists too long,
// may go that way too: it refuses and returns as the prepared path does.
template <class Shape, class List>
inline bool isSmallBlock(const List& scanList, int32_t frameCount, int64_t largest) {
    const int32_t listLength = scanList.listLength;
    if (listLength <= 0 || frameCount <= 0) return true;
    // At most 2 × (2^31 − 1)^2: within the 64-bit range.
    const int64_t words = int64_t{Shape::kPositionsPerEntry} * listLength * int64_t{frameCount};
    return words <= largest;
}

// The walk of a small block from the records with a plan of type Plan.
template <class Word, class Plan, class List, class Sink>
int32_t walkRecords(const List& scanList, const List* selection, bool selectedOnly,
                    const uint32_t* words, int32_t frameCount, char* errorText, Sink& sink) {
    Plan plan;
    const PlanResult planned = makeFramePlan(plan, scanList, selection, selectedOnly, frameCount);
    if (planned != PlanResult::Ready) return statusOf(planned);
    // A translation's sink, a few fields, is copied, so that the walk holds them in registers
    // rather than reading them through the reference for every word (a tenth of a frame's time); a
    // transposition's 32 cursors cost more to copy than that saves.
    if constexpr (sizeof(Sink) <= kSinkCopiedBytes) {
        Sink local = sink;
        return walkFrames<Word>(plan, words, frameCount, errorText, local);
    } else {
        return walkFrames<Word>(plan, words, frameCount, errorText, sink);
    }
}

// The walk of a small block into `sink`, from the records, compiled once for a selection and once
// without: a flag tested at every position takes a register, which 32-bit x86 does not have to
// spare. The walks are compiled into this function (flatten), as a call would take the copied
// sink's fields out of registers again.
template <class Word, class Shape, class List, class Sink>
[[gnu::flatten]] int32_t walkSmallBlock(const List& scanList, const List* selection,
                                        bool selectedOnly, const uint32_t* words,
                                        int32_t frameCount, char* errorText, Sink& sink) {
    if (selectedOnly)
        return walkRecords<Word, RecordPlan<Shape, List, Selection::Always>>(
            scanList, selection, selectedOnly, words, frameCount, errorText, sink);
    return walkRecords<Word, RecordPlan<Shape, List, Selection::Never>>(
        scanList, selection, selectedOnly, words, frameCount, errorText, sink);
}

// The vector form of a small translation (small_translation-inl.h) as an operation for runAtLevel
// (kernel_set.h): 1 where the level's vector form has converted the block, 0 where it leaves the
// block to the others (at the levels that do not gather, always).
template <class Word, class List, class Number, class Value>
struct SmallVectorTranslation {
    const List& scanList;
    GatheredRecords records;
    const uint32_t* words;
    Value* values;
    int32_t frameCount;
    int32_t positions;

    int32_t walk() const { return 0; }
#if OSTREL_X86_VECTORS
    template <class Lanes>
    int32_t run() const {
        if constexpr (Lanes::kGathers)
            return translateSmallWithLanes<Word, Number>(Lanes{}, scanList, records, words, values,
                                                         frameCount, positions);
        return 0;
    }
#endif
};

// A small translation (at most kSmallVectorTranslationWords words) at `level`: its vector form
// where the level has one and takes the block; otherwise the walk from the records, or for a block
// of more than kSmallTranslationWords words `prepared()`, the prepared block. A block with a
// selection does not take the vector form: the walk converts only the positions the selection
// marks, and with every other position marked the vector form, which gathers for every position,
// took longer. `calibrator` reads a word's calibration from the records, rounded to its Number,
// and tells where the records keep it (gathered()).
template <class Word, class List, class Calibrator, class Value, class Prepared>
int32_t translateSmallBlock(VectorLevel level, const List& scanList, const List* selection,
                            bool selectedOnly, Calibrator calibrator, const uint32_t* words,
                            Value* values, int32_t frameCount, char* errorText,
                            const Prepared& prepared) {
    int32_t positions = 0;
    if (!selectedOnly &&
        framePositions<PairedFrame>(scanList, frameCount, positions) == PlanResult::Ready) {
        SmallVectorTranslation<Word, List, typename Calibrator::Number, Value> vectorForm{
            scanList, calibrator.gathered(), words, values, frameCount, positions};
        if (runAtLevel(level, vectorForm) != 0) return OSTREL_SUCCESS;
    }
    if (!isSmallBlock<PairedFrame>(scanList, frameCount, kSmallTranslationWords)) return prepared();
    TranslationSink<Value, Calibrator> sink{values, calibrator};
    return walkSmallBlock<Word, PairedFrame>(scanList, selection, selectedOnly, words, frameCount,
                                             errorText, sink);
}

}  // namespace ostrel
