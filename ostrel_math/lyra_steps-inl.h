// The vector form of the LYRA module's block operations, written once against `Lanes` (the SSE2,
// AVX2 or AVX-512 registers of x86/lanes.h): included in each level's namespace by lyra_kernels.h
// (x86/each_level.h), after the main path's steps, with no include guard and no includes of its
// own. The tables it reads and what it does are described in lyra_kernels.h.

// The search over a row of `Used` breakpoints, unrolled: in each lane, how many breakpoints the
// level passes before the first one it is below; for a row that ascends, how many it is not below.
template <int32_t Used, bool Ascends>
inline Lanes::Counts passedBreakpoints(const LyraTables::Row& row, const Doubles& level) {
    auto notYetBelow = Lanes::allSet();
    auto passed = Lanes::noCounts();
    for (int32_t k = 0; k < Used; ++k) {
        const Doubles breakpoint = Lanes::broadcast(row.breakpoint[k]);
        if (Ascends) {
            passed = Lanes::countWhere(passed, Lanes::notBelow(level, breakpoint));
        } else {
            notYetBelow = Lanes::andNot(Lanes::below(level, breakpoint), notYetBelow);
            passed = Lanes::countWhere(passed, notYetBelow);
        }
    }
    return passed;
}

// The divisors of kDoubles levels on a row of `Used` breakpoints, in place of the levels.
// `Ascends`: 1 or 0 where the caller has tested the row's order, −1 to test it here.
template <int32_t Used, int32_t Ascends>
inline void correctionDivisors(const LyraTables::Row& row, Doubles& level) {
    const bool ascends = Ascends < 0 ? row.ascends : Ascends == 1;
    const Lanes::Counts passed = ascends ? passedBreakpoints<Used, true>(row, level)
                                         : passedBreakpoints<Used, false>(row, level);
    Doubles s[LyraTables::kNumbers];
    Lanes::pick<Used + 1>(row.segment, passed, s);
    level = Lanes::add(
        Lanes::div(Lanes::mul(Lanes::sub(level, s[LyraTables::kStart]), s[LyraTables::kRise]),
                   s[LyraTables::kWidth]),
        s[LyraTables::kBase]);
}

template <int32_t Ascends, int32_t... Used>
inline void correctionDivisors(const LyraTables::Row& row, Doubles& level,
                               std::integer_sequence<int32_t, Used...>) {
    (void)((row.used == Used && (correctionDivisors<Used, Ascends>(row, level), true)) || ...);
}

// The correction divisors of kDoubles levels on one row, in place of the levels: through the
// search unrolled for the row's number of breakpoints (a chain of tests, not a table of
// functions, whose call the sanitizer build would check with its C++ run-time). A 32-bit build
// (eight vector registers) tests the row's order first: tested within each number, the two
// searches' broadcasts of the same breakpoints were taken out above the test, all at once, and
// spilled (module translation of 8 Ki words under Wine, AVX-512: 0.820 against 0.803 ns a word),
// where the 64-bit build is 2–4% faster with the order tested last.
inline void correctionDivisors(const LyraTables::Row& row, Doubles& level) {
    constexpr auto kUsed = std::make_integer_sequence<int32_t, kBreakpointsPerRow + 1>{};
    if constexpr (sizeof(void*) > 4)
        correctionDivisors<-1>(row, level, kUsed);
    else if (row.ascends)
        correctionDivisors<1>(row, level, kUsed);
    else
        correctionDivisors<0>(row, level, kUsed);
}

// Positions a block of the three passes holds.
inline constexpr int32_t kLyraBlockPositions = 16;

// The levels of kDoubles codes: the truncated products with the reciprocal where codeScale is a
// power of two (LevelScale::Way::Product, the exact quotients), else the truncated quotients. The
// vector form divides where the scalar conversion tests its products (LevelScale): at every level
// here the division costs less than the test (AVX-512 0.77 against 0.95 ns a word, AVX2 1.34
// against 1.47: the kernels are bound by their other work, and the divisions overlap it), also
// when a whole register is tested at once and divided only where a lane is near an integer
// (AVX-512 0.90 against 0.75: bench/README.md).
inline Doubles levelsOf(const LyraTables& t, const Doubles& code, const Doubles& codeScale,
                        const Doubles& reciprocal) {
    if (t.levelWay == LevelScale::Way::Product)
        return Lanes::truncated(Lanes::mul(code, reciprocal));
    return Lanes::truncated(Lanes::div(code, codeScale));
}

// The module values of kDoubles frames at `count` consecutive positions of a frame (at most
// kLyraBlockPositions), the first at `words` and each frame `row` words on: value[k] holds
// position k of every frame. `channel[k]`: the position's channel index, −1 for one that is left
// out (its value is not computed).
template <class Word>
void lyraBlockValues(const LyraTables& t, const int8_t* channel, int32_t count,
                     const uint32_t* words, size_t row, Doubles (&value)[kLyraBlockPositions]) {
    constexpr int32_t n = Lanes::kDoubles;
    using Doubles = Doubles;
    Doubles level[kLyraBlockPositions];
    const Doubles codeScale = Lanes::broadcast(t.codeScale);
    const Doubles reciprocal = Lanes::broadcast(t.reciprocal);
    // Pass 1: the values before the correction, and the levels.
    const auto firstPass = [&](int32_t k, Lanes::Row column) {
        const int32_t c = channel[k];
        if (c < 0) return;
        const Doubles code = Lanes::rowCodes<Word>(column);
        value[k] = Lanes::sub(Lanes::mul(code, Lanes::broadcast(t.gain[c])),
                              Lanes::broadcast(t.offset[c]));
        if (t.correcting) level[k] = levelsOf(t, code, codeScale, reciprocal);
    };
    const int32_t grouped = count / n * n;
    for (int32_t j = 0; j < grouped; j += n) {
        Lanes::Row rows[n];
        for (int32_t r = 0; r < n; ++r) rows[r] = Lanes::loadRow(words + r * row + j);
        Lanes::turn(rows);
        for (int32_t k = 0; k < n; ++k) firstPass(j + k, rows[k]);
    }
    for (int32_t k = grouped; k < count; ++k) firstPass(k, Lanes::loadColumn(words + k, row));
    if (!t.correcting) return;
    // Pass 2: the divisors, in place of the levels; pass 3: the quotients.
    for (int32_t k = 0; k < count; ++k)
        if (channel[k] >= 0) correctionDivisors(t.row[channel[k]], level[k]);
    for (int32_t k = 0; k < count; ++k)
        if (channel[k] >= 0) value[k] = Lanes::div(value[k], level[k]);
}

// The interleaved values of `groups` × kDoubles frames whose tags all pass. `channel[j]`: the
// channel index of position j, −1 where the selection leaves it out; those positions get the
// output's SkipValue, exact in either precision.
// `streaming` (f64 output on a 16-byte boundary): the frame rows go out with non-temporal stores.
template <class Value>
void lyraTranslateGroups(const LyraTables& t, const int8_t* channel, int32_t length,
                         const uint32_t* words, Value* values, int32_t frames, bool streaming) {
    constexpr int32_t n = Lanes::kDoubles;
    using Doubles = Doubles;
    const size_t row = static_cast<size_t>(length);
    const Doubles skip = Lanes::broadcast(static_cast<double>(kSkipValue<Value>));
    for (int32_t f = 0; f + n <= frames; f += n) {
        const uint32_t* block = words + static_cast<size_t>(f) * row;
        Value* out = values + static_cast<size_t>(f) * row;
        for (int32_t first = 0; first < length; first += kLyraBlockPositions) {
            const int32_t count = std::min(kLyraBlockPositions, length - first);
            Doubles value[kLyraBlockPositions];
            lyraBlockValues<Word24>(t, channel + first, count, block + first, row, value);
            for (int32_t k = 0; k < count; ++k)
                if (channel[first + k] < 0) value[k] = skip;
            const int32_t grouped = count / n * n;
            // Turned in place: value[j + r] then holds frame r's positions j .. j + n − 1.
            for (int32_t j = 0; j < grouped; j += n) {
                Doubles byFrame[n];
                for (int32_t k = 0; k < n; ++k) byFrame[k] = value[j + k];
                Lanes::turn(byFrame);
                for (int32_t k = 0; k < n; ++k) value[j + k] = byFrame[k];
            }
            // Frame by frame, so that each frame's bytes go out in address order and a streamed
            // line is whole before the next one starts: by halves of frames, 16 lines were open
            // at once and the f64 translation of 32 Mi words took 1.2 ns a word, in order 0.9–1.0.
            for (int32_t r = 0; r < n; ++r)
                for (int32_t j = 0; j < grouped; j += n) {
                    Value* destination = out + r * row + first + j;
                    if constexpr (sizeof(Value) == sizeof(double)) {
                        if (streaming) {
                            Lanes::streamPieces(destination, value[j + r]);
                            continue;
                        }
                    }
                    Lanes::store(destination, value[j + r]);
                }
            for (int32_t k = grouped; k < count; ++k) {
                double lane[n];
                Lanes::store(lane, value[k]);
                for (int32_t r = 0; r < n; ++r)
                    storeUnaligned(out + r * row + first + k, static_cast<Value>(lane[r]));
            }
        }
    }
}

// The per-channel values of `frames` (a multiple of kDoubles) frames whose tags all pass, for the
// positions the scatter plan delivers. A channel at one position a frame gets its values as one
// store a group; one at several positions, value by value at its rank. The cursors move past them.
template <class Scatter>
void lyraTransposeGroups(const LyraTables& t, const Scatter& s, int32_t length,
                         const uint32_t* words, int32_t frames,
                         double* (&cursor)[kLyraChannelCount]) {
    constexpr int32_t n = Lanes::kDoubles;
    const size_t row = static_cast<size_t>(length);
    for (int32_t f = 0; f < frames; f += n) {
        const uint32_t* block = words + static_cast<size_t>(f) * row;
        for (int32_t first = 0; first < length; first += kLyraBlockPositions) {
            const int32_t count = std::min(kLyraBlockPositions, length - first);
            Doubles value[kLyraBlockPositions];
            lyraBlockValues<Word24>(t, s.channel + first, count, block + first, row, value);
            for (int32_t k = 0; k < count; ++k) {
                const int32_t c = s.channel[first + k];
                if (c < 0) continue;
                const size_t stride = static_cast<size_t>(s.perFrame[c]);
                double* destination =
                    cursor[c] + static_cast<size_t>(f) * stride + s.rank[first + k];
                if (stride == 1) {
                    Lanes::store(destination, value[k]);
                } else {
                    double lane[n];
                    Lanes::store(lane, value[k]);
                    for (int32_t r = 0; r < n; ++r)
                        storeUnaligned(destination + static_cast<size_t>(r) * stride, lane[r]);
                }
            }
        }
    }
    for (int32_t c = 0; c < kLyraChannelCount; ++c)
        if (cursor[c] != nullptr) cursor[c] += static_cast<size_t>(frames) * s.perFrame[c];
}

// Chunks of whole frames: checked, then converted in frame groups; the chunk with a failing word
// and the frames past the last group of each chunk go through `walk(firstFrame, frames)`, the
// scalar walk, which returns the status.
template <class Groups, class Walk>
int32_t lyraChunks(const LyraChecks& checks, const uint32_t* words, int32_t frameCount,
                   Groups groups, Walk walk) {
    const int32_t length = checks.length;
    const int32_t chunkFrames = framesPerChunk(length);
    for (int32_t first = 0; first < frameCount; first += chunkFrames) {
        const int32_t frames = std::min(chunkFrames, frameCount - first);
        const uint32_t* chunk = words + static_cast<size_t>(first) * static_cast<size_t>(length);
        if (!allTagsPass(checks, chunk, static_cast<size_t>(frames) * static_cast<size_t>(length)))
            return walk(first, frames);
        const int32_t grouped = frames / Lanes::kDoubles * Lanes::kDoubles;
        groups(first, grouped);
        if (grouped < frames) {
            const int32_t status = walk(first + grouped, frames - grouped);
            if (status != OSTREL_SUCCESS) return status;
        }
    }
    return OSTREL_SUCCESS;
}

// The module translation over `Lanes`, for a Ready plan whose conversions are all accepted.
template <class Value>
int32_t lyraTranslateWithLanes(Lanes, const LyraPlan& plan, const LyraCalibrationSet& calibration,
                               const LinearityTable* linearity, const LyraCalibrator& calibrator,
                               const uint32_t* words, Value* values, int32_t frameCount,
                               char* errorText, bool streaming) {
    LyraChecks checks;
    fillTagTable<Word24>(checks, plan, 0, plan.length);
    int8_t channel[LyraPlan::kMaxPositions];
    uint32_t wanted = 0;
    for (int32_t j = 0; j < plan.length; ++j) {
        const bool lyraChannel = plan.channel[j] < kLyraChannelCount;
        channel[j] = static_cast<int8_t>(lyraChannel ? plan.channel[j] : -1);
        if (lyraChannel) wanted |= 1u << plan.channel[j];
    }
    LyraTables tables;
    fillLyraTables(tables, calibration, linearity, wanted);
    const size_t row = static_cast<size_t>(plan.length);
    // Only the widest registers outrun the memory at 32 Mi words (AVX-512 1.35 → 0.9–1.0 ns a
    // word); SSE2 and AVX2 are bound by their arithmetic and gain nothing (AVX2 1.46 either way,
    // SSE2 2.63 with ordinary stores against 2.68 streamed).
    streaming = streaming && Lanes::kDoubles >= 8;
    const int32_t status = lyraChunks(
        checks, words, frameCount,
        [&](int32_t first, int32_t frames) {
            lyraTranslateGroups(tables, channel, plan.length, words + first * row,
                                values + first * row, frames, streaming);
        },
        [&](int32_t first, int32_t frames) {
            // The streamed values before the walk's stores and its message.
            if (streaming) Lanes::fence();
            TranslationSink<Value, LyraCalibrator> sink{values + first * row, calibrator};
            return walkFrames<Word24>(plan, words + first * row, frames, errorText, sink);
        });
    if (streaming) Lanes::fence();
    return status;
}

// The module transposition over `Lanes`, for a Ready plan whose conversions are all accepted;
// `sink` holds the cursors. Channel arrays that overlap take the walk in position order.
template <class Sink>
int32_t lyraTransposeWithLanes(Lanes, const LyraPlan& plan, const LyraCalibrationSet& calibration,
                               const LinearityTable* linearity, Sink& sink, const uint32_t* words,
                               int32_t frameCount, char* errorText) {
    LyraScatter scatter;
    countDeliveries(scatter, plan, sink.cursor);
    if (outputsOverlap<kLyraChannelCount>(sink.cursor, scatter.perFrame, frameCount))
        return walkFrames<Word24>(plan, words, frameCount, errorText, sink);
    int32_t seen[kLyraChannelCount] = {};
    fillScatterWindow(scatter, plan, 0, plan.length, sink.cursor, seen);
    LyraChecks checks;
    fillTagTable<Word24>(checks, plan, 0, plan.length);
    uint32_t wanted = 0;
    for (int32_t c = 0; c < kLyraChannelCount; ++c)
        if (scatter.perFrame[c] != 0) wanted |= 1u << c;
    LyraTables tables;
    fillLyraTables(tables, calibration, linearity, wanted);
    const size_t row = static_cast<size_t>(plan.length);
    return lyraChunks(
        checks, words, frameCount,
        [&](int32_t first, int32_t frames) {
            lyraTransposeGroups(tables, scatter, plan.length, words + first * row, frames,
                                sink.cursor);
        },
        [&](int32_t first, int32_t frames) {
            return walkFrames<Word24>(plan, words + first * row, frames, errorText, sink);
        });
}
