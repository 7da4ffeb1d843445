// The block operations of both libraries through a per-call channel table, as operations for
// runAtLevel (kernel_set.h): the frame walk itself (frame_walk.h) at Scalar, its vector form
// (block_runner-inl.h) at SSE2, AVX2 and AVX-512. `plan` is Ready; outputs of `streamFrom` bytes or
// more are written with non-temporal stores (kStreamingBytes for the exports).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "block_tables.h"
#include "channel_table.h"
#include "frame_walk.h"
#include "kernel_set.h"
#include "x86/lanes.h"

// The vector form once for each level, in its namespace against its Lanes.
#define OSTREL_LEVEL_KERNELS "block_level_kernels-inl.h"
#include "x86/each_level.h"

namespace ostrel {

// Interleaved output, the channel checked at every converted position.
template <class Word, class Plan, class Number, class Value>
struct TableTranslation {
    const Plan& plan;
    const ChannelTable<Number>& table;
    const uint32_t* words;
    Value* values;
    int32_t frameCount;
    char* errorText;
    uint64_t streamFrom;

    int32_t walk() const {
        TranslationSink<Value, TableCalibrator<Word, Number>> sink{values, {&table}};
        return walkFrames<Word>(plan, words, frameCount, errorText, sink);
    }
#if OSTREL_X86_VECTORS
    template <class Lanes>
    int32_t run() const {
        return translateWithLanes<Word>(Lanes{}, plan, table, words, values, frameCount, errorText,
                                        streamFrom);
    }
#endif
};

template <class Word, class Plan, class Number, class Value>
int32_t translateBlock(VectorLevel level, const Plan& plan, const ChannelTable<Number>& table,
                       const uint32_t* words, Value* values, int32_t frameCount, char* errorText,
                       uint64_t streamFrom) {
    TableTranslation<Word, Plan, Number, Value> operation{plan,       table,     words,     values,
                                                          frameCount, errorText, streamFrom};
    return runAtLevel(level, operation);
}

// Per-channel output; the channel checked at every converted position when `Checks`.
template <class Word, bool Checks, class Plan, class Number>
struct TableTransposition {
    using Sink = TranspositionSink<kChannelCount, Checks, TableCalibrator<Word, Number>>;
    const Plan& plan;
    const ChannelTable<Number>& table;
    const uint32_t* words;
    int32_t frameCount;
    Sink& sink;
    char* errorText;
    uint64_t streamFrom;

    int32_t walk() const { return walkFrames<Word>(plan, words, frameCount, errorText, sink); }
#if OSTREL_X86_VECTORS
    template <class Lanes>
    int32_t run() const {
        return transposeWithLanes<Word, Checks>(Lanes{}, plan, table, words, frameCount, sink,
                                                errorText, streamFrom);
    }
#endif
};

template <class Word, bool Checks, class Plan, class Number>
int32_t transposeBlock(VectorLevel level, const Plan& plan, const ChannelTable<Number>& table,
                       const uint32_t* words, double* const* channelValues, int32_t frameCount,
                       char* errorText, uint64_t streamFrom) {
    using Operation = TableTransposition<Word, Checks, Plan, Number>;
    typename Operation::Sink sink(channelValues, TableCalibrator<Word, Number>{&table});
    Operation operation{plan, table, words, frameCount, sink, errorText, streamFrom};
    return runAtLevel(level, operation);
}

}  // namespace ostrel
