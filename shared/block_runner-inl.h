// The chunk runner of the vector form of the frame walk, written once against `Lanes` like the
// steps it runs (block_steps-inl.h) and included after them in each level's namespace
// (block_level_kernels-inl.h), with no include guard. It decides how a block is cut into runs,
// windows and chunks of frames, which of them have their tags checked first, where the scalar walk
// takes over, and whether the output is streamed past the caches:
//   - A frame of up to kWindowPositions positions is described whole, repeated past its end so
//     that a step never wraps, and the block is one run through it, checked as it goes.
//   - A longer frame goes window by window over chunks of frames; a chunk has all its tags checked
//     first, and a chunk with a failing word goes through the scalar walk, which writes everything
//     before that word and stops. So does a transposition, whose values are written out of word
//     order, for every frame length.
//   - An output of `streamFrom` bytes or more (kStreamingBytes, output_streaming.h, for the
//     exports) is written with non-temporal stores where its arrays' alignment allows; they are
//     fenced before anything else is written (the scalar walk of a failing chunk, the message,
//     which may share the output's bytes) and before the call returns.

// Whether every word of a chunk of `frames` frames passes its check. A frame described whole is
// checked through `t` as it stands; a longer one window by window, `t` filled anew for each.
template <class Word, class Plan>
bool chunkPasses(PositionTable& t, const Plan& plan, const uint32_t* chunk, int32_t frames) {
    const size_t row = static_cast<size_t>(plan.length);
    if (plan.length <= kWindowPositions)
        return allTagsPass(t, chunk, static_cast<size_t>(frames) * row);
    for (int32_t first = 0; first < plan.length; first += kWindowPositions) {
        const int32_t length = std::min(kWindowPositions, plan.length - first);
        fillTagTable<Word>(t, plan, first, length);
        for (int32_t f = 0; f < frames; ++f)
            if (!allTagsPass(t, chunk + f * row + first, static_cast<size_t>(length))) return false;
    }
    return true;
}

// The interleaved output of a frame longer than a window: chunk by chunk, each checked first,
// then window by window.
template <class Word, class Plan, class Number, class Value>
int32_t translateWindows(PositionTable& t, const Plan& plan, const ChannelTable<Number>& table,
                         const uint32_t* words, Value* values, int32_t frameCount, char* errorText,
                         bool streaming) {
    const size_t row = static_cast<size_t>(plan.length);
    const int32_t chunkFrames = framesPerChunk(plan.length);
    for (int32_t first = 0; first < frameCount; first += chunkFrames) {
        const int32_t frames = std::min(chunkFrames, frameCount - first);
        const uint32_t* chunk = words + static_cast<size_t>(first) * row;
        Value* out = values + static_cast<size_t>(first) * row;
        if (!chunkPasses<Word>(t, plan, chunk, frames)) {
            // The streamed values before the walk's stores and its message.
            if (streaming) Lanes::fence();
            TranslationSink<Value, TableCalibrator<Word, Number>> sink{out, {&table}};
            return walkFrames<Word>(plan, chunk, frames, errorText, sink);
        }
        for (int32_t j = 0; j < plan.length; j += kWindowPositions) {
            const int32_t length = std::min(kWindowPositions, plan.length - j);
            describeWindow<Word, kNegativeGain>(t, plan, j, length, table);
            for (int32_t f = 0; f < frames; ++f)
                convertRunTo<Word, false>(t, chunk + f * row + j, out + f * row + j,
                                          static_cast<size_t>(length), streaming);
        }
    }
    return OSTREL_SUCCESS;
}

// The interleaved output of `frameCount` frames (a Ready plan): one element per word, SkipValue at
// left-out positions, the channel checked at converted ones.
template <class Word, class Plan, class Number, class Value>
int32_t translateWithLanes(Lanes, const Plan& plan, const ChannelTable<Number>& table,
                           const uint32_t* words, Value* values, int32_t frameCount,
                           char* errorText, uint64_t streamFrom) {
    PositionTable t;
    const size_t row = static_cast<size_t>(plan.length);
    const size_t count = static_cast<size_t>(frameCount) * row;
    const bool streaming = uint64_t{count} * sizeof(Value) >= streamFrom;
    if (plan.length > kWindowPositions) {
        const int32_t status =
            translateWindows<Word>(t, plan, table, words, values, frameCount, errorText, streaming);
        if (streaming) Lanes::fence();
        return status;
    }
    describeWindow<Word, kNegativeGain>(t, plan, 0, plan.length, table);
    const size_t written = convertRunTo<Word, true>(t, words, values, count, streaming);
    // The streamed values before anything else, the message included (it may share their bytes).
    if (streaming) Lanes::fence();
    if (written == count) return OSTREL_SUCCESS;
    return reportMismatch<Word>(errorText, plan, static_cast<int32_t>(written % row),
                                words[written]);
}

// Whether every array the transposition writes lies on an 8-byte boundary, as the streams need.
template <int32_t ChannelCount>
bool arraysOnDoubleBoundaries(double* const* cursor, const int32_t* perFrame) {
    for (int32_t c = 0; c < ChannelCount; ++c)
        if (perFrame[c] != 0 && cursor[c] != nullptr &&
            reinterpret_cast<uintptr_t>(cursor[c]) % sizeof(double) != 0)
            return false;
    return true;
}

// Chunk by chunk of frames: the chunk's tags checked first when `Checks`, then its values
// delivered window by window, and the cursors moved past it. A chunk with a failing word goes
// through the walk in position order. Each variant in a frame of its own: inlined into its caller,
// one would keep its tables there while the caller ran the other.
template <class Word, bool Checks, bool Streaming, class Plan, class Number, class Scatter,
          class Sink>
[[gnu::noinline]] int32_t transposeChunks(Scatter& s, const Plan& plan,
                                          const ChannelTable<Number>& table, const uint32_t* words,
                                          int32_t frameCount, Sink& sink, char* errorText) {
    PositionTable t;
    int32_t seen[kChannelCount];
    const bool whole = plan.length <= kWindowPositions;
    if (whole) {
        describeWindow<Word, kNegativeGain>(t, plan, 0, plan.length, table);
        std::fill(seen, seen + kChannelCount, 0);
        fillScatterWindow(s, plan, 0, plan.length, sink.cursor, seen);
    }
    const size_t row = static_cast<size_t>(plan.length);
    const int32_t chunkFrames = framesPerChunk(plan.length, Streaming);
    const char* blockEnd =
        reinterpret_cast<const char*>(words + static_cast<size_t>(frameCount) * row);
    // A streamed block of whole frames has each chunk after the first checked while the chunk
    // before it streams out (TagCheck); one whose check has not begun is checked at its turn with
    // the held checks. Not in a 32-bit build, where the check's state in the frame groups' loops
    // took registers they need (range family, 32 Mi words under Wine: 0.268 ns a word without a
    // selection either way, 0.182 against 0.225 with one).
    TagCheck<PositionTable> nextCheck;
    constexpr bool kChecksAhead = Checks && Streaming && sizeof(void*) > 4;
    for (int32_t first = 0; first < frameCount; first += chunkFrames) {
        const int32_t frames = std::min(chunkFrames, frameCount - first);
        const uint32_t* chunk = words + static_cast<size_t>(first) * row;
        const bool passes =
            !Checks || (nextCheck.begun(chunk) ? nextCheck.finish()
                                               : chunkPasses<Word>(t, plan, chunk, frames));
        if (!passes) {
            if (Streaming) Lanes::fence();  // the streamed values before the walk's stores
            return walkFrames<Word>(plan, chunk, frames, errorText, sink);
        }
        const uint32_t* const nextChunk = chunk + static_cast<size_t>(frames) * row;
        ReadAhead ahead{reinterpret_cast<const char*>(nextChunk), blockEnd};
        if (kChecksAhead && whole && first + frames < frameCount) {
            const int32_t nextFrames = std::min(chunkFrames, frameCount - first - frames);
            nextCheck.start(t, nextChunk, static_cast<size_t>(nextFrames) * row);
            ahead.check = &nextCheck;
        }
        std::fill(seen, seen + kChannelCount, 0);
        for (int32_t j = 0; j < plan.length; j += kWindowPositions) {
            const int32_t length = std::min(kWindowPositions, plan.length - j);
            if (!whole) {
                describeWindow<Word, kNegativeGain>(t, plan, j, length, table);
                fillScatterWindow(s, plan, j, length, sink.cursor, seen);
            }
            if (s.oncePerFrame)
                transposeFrameGroups<Word, Streaming>(t, s, chunk + j, row, frames, sink.cursor,
                                                      ahead);
            else
                transposeThroughBuffer<Word>(t, s, chunk + j, row, frames, sink.cursor);
        }
        for (int32_t c = 0; c < kChannelCount; ++c)
            if (sink.cursor[c] != nullptr)
                sink.cursor[c] += static_cast<size_t>(frames) * static_cast<size_t>(s.perFrame[c]);
    }
    return OSTREL_SUCCESS;
}

// The per-channel output of `frameCount` frames (a Ready plan), `sink` holding the cursors (the
// copies of the caller's channel pointers); the channel checked at every converted position when
// `Checks`. A block whose channel arrays overlap goes through the walk in position order. Streamed
// when the arrays receive `streamFrom` bytes or more, each channel at most once a frame (in runs
// of its own) and on an 8-byte boundary.
template <class Word, bool Checks, class Plan, class Number, class Sink>
int32_t transposeWithLanes(Lanes, const Plan& plan, const ChannelTable<Number>& table,
                           const uint32_t* words, int32_t frameCount, Sink& sink, char* errorText,
                           uint64_t streamFrom) {
    ScatterPlan<kWindowPositions, kChannelCount> s;
    countDeliveries(s, plan, sink.cursor);
    if (outputsOverlap<kChannelCount>(sink.cursor, s.perFrame, frameCount))
        return walkFrames<Word>(plan, words, frameCount, errorText, sink);
    const bool streaming = s.oncePerFrame &&
                           deliveredBytes<kChannelCount>(s.perFrame, frameCount) >= streamFrom &&
                           arraysOnDoubleBoundaries<kChannelCount>(sink.cursor, s.perFrame);
    if (!streaming)
        return transposeChunks<Word, Checks, false>(s, plan, table, words, frameCount, sink,
                                                    errorText);
    const int32_t status =
        transposeChunks<Word, Checks, true>(s, plan, table, words, frameCount, sink, errorText);
    Lanes::fence();
    return status;
}
