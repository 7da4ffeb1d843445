// The steps of the vector form of the frame walk, written once against `Lanes` (the SSE2 or AVX2
// registers of x86/lanes.h): included in each level's namespace (x86/each_level.h, through
// block_level_kernels-inl.h), with no include guard and no includes of its own.
//
// The channel checks and the conversion of a step of kStepWords words through a PositionTable,
// runs of steps, and the frame groups of a transposition. The scalar walk (frame_walk.h) stays the
// definition; each step takes its words in order and computes every value with the scalar rule's
// operations:
//   - a left-out position carries gains 0 and offset −SkipValue, so the conversion yields SkipValue
//     there with no branch, and a zero check mask so that its tag always passes;
//   - a step whose words all pass is converted in place; one with a failing word is converted into
//     a local buffer, of which only the words before the first failing one are copied out, so
//     nothing at or after that position is touched;
//   - the gain is picked by the code's sign, then one product and one difference in double, no
//     fused multiply-add.
// Caller arrays are loaded and stored unaligned, or with non-temporal stores to the aligned
// addresses within them (StreamingStores), never outside them.

using Doubles = Lanes::Doubles;

// How this level keeps a position's negative gain in its tables (block_tables.h).
inline constexpr NegativeGain kNegativeGain =
    Lanes::kKeepsGainFlip ? NegativeGain::AsFlip : NegativeGain::AsIs;

// The conversion of a register of values, in order: elements written with ordinary stores.
struct OrdinaryStores {
    static Lanes::Words loadWords(const uint32_t* p) { return Lanes::loadWords(p); }
    template <class Value>
    static void pair(Value* out, const Doubles& low, const Doubles& high) {
        Lanes::storePair(out, low, high);
    }
};

// ... or with non-temporal stores, `out` on a boundary of Lanes::kStreamAlignment bytes. Only a
// memory-sized block streams, so its words come from memory, not from the caches.
struct StreamingStores {
    static Lanes::Words loadWords(const uint32_t* p) { return Lanes::loadUncachedWords(p); }
    template <class Value>
    static void pair(Value* out, const Doubles& low, const Doubles& high) {
        Lanes::streamPair(out, low, high);
    }
};

// The numbers of the step at table position p, read from the table as the step needs them.
template <class Table>
struct TableStep {
    const Table& t;
    int32_t p;
    // The agreement of the kWords words from step word h with their checks.
    auto agree(const Lanes::Words& words, int32_t h) const {
        return Lanes::agree(words, Lanes::loadWords(t.tagMask + p + h),
                            Lanes::loadWords(t.tagBits + p + h));
    }
    // The numbers of the kDoubles positions from step word q.
    Doubles positive(int32_t q) const { return Lanes::load(t.positiveGain + p + q); }
    Doubles negative(int32_t q) const { return Lanes::load(t.negativeGain + p + q); }
    Doubles offset(int32_t q) const { return Lanes::load(t.offset + p + q); }
};

// ... or held for a whole run, whose steps come back to the same few table positions
// (TagTable::repeat): loaded once instead of once a step, in registers where the level has enough
// (AVX-512 in 64-bit builds), else spilled by the compiler to fixed stack slots, which still beat
// the table's indexed reads (measured with bench/, 8 Ki words: AVX2 0.156 against 0.189 ns a word,
// SSE2 0.351 against 0.375, AVX-512 in the 32-bit DLL under Wine 0.127 against 0.164). The checks
// alone, for a pass that only checks, ...
struct HeldChecks {
    static constexpr int32_t kWordRegisters = kStepWords / Lanes::kWords;
    Lanes::Words mask[kWordRegisters], bits[kWordRegisters];

    template <class Table>
    HeldChecks(const Table& t, int32_t p) {
        for (int32_t r = 0; r < kWordRegisters; ++r) {
            mask[r] = Lanes::loadWords(t.tagMask + p + r * Lanes::kWords);
            bits[r] = Lanes::loadWords(t.tagBits + p + r * Lanes::kWords);
        }
    }
    auto agree(const Lanes::Words& words, int32_t h) const {
        return Lanes::agree(words, mask[h / Lanes::kWords], bits[h / Lanes::kWords]);
    }
};

// ... and with the calibration, for a conversion.
struct HeldStep : HeldChecks {
    static constexpr int32_t kDoubleRegisters = kStepWords / Lanes::kDoubles;
    Doubles positiveGain[kDoubleRegisters], negativeGain[kDoubleRegisters],
        offsets[kDoubleRegisters];

    HeldStep(const PositionTable& t, int32_t p) : HeldChecks(t, p) {
        for (int32_t r = 0; r < kDoubleRegisters; ++r) {
            positiveGain[r] = Lanes::load(t.positiveGain + p + r * Lanes::kDoubles);
            negativeGain[r] = Lanes::load(t.negativeGain + p + r * Lanes::kDoubles);
            offsets[r] = Lanes::load(t.offset + p + r * Lanes::kDoubles);
        }
    }
    Doubles positive(int32_t q) const { return positiveGain[q / Lanes::kDoubles]; }
    Doubles negative(int32_t q) const { return negativeGain[q / Lanes::kDoubles]; }
    Doubles offset(int32_t q) const { return offsets[q / Lanes::kDoubles]; }
};

// Code × gain (by the code's sign) − offset for the kDoubles positions from step word q.
template <class Numbers>
inline Doubles convertDoubles(const Numbers& n, int32_t q, const Lanes::SignedCodes& codes) {
    const auto gain = Lanes::gainBySign(codes, n.positive(q), n.negative(q));
    return Lanes::sub(Lanes::mul(Lanes::valueOf(codes), gain), n.offset(q));
}

// Whether every word of the step passes its check; the words read as the run's Stores read them.
template <class Stores = OrdinaryStores, class Numbers>
inline bool stepPasses(const Numbers& n, const uint32_t* words) {
    auto all = n.agree(Stores::loadWords(words), 0);
    for (int32_t h = Lanes::kWords; h < kStepWords; h += Lanes::kWords)
        all = Lanes::bothAgree(all, n.agree(Stores::loadWords(words + h), h));
    return Lanes::allAgree(all);
}

// Bit i set: word i of the step fails its check.
template <class Numbers>
inline uint32_t stepFailures(const Numbers& n, const uint32_t* words) {
    uint32_t failing = 0;
    for (int32_t h = 0; h < kStepWords; h += Lanes::kWords)
        failing |= Lanes::disagreeing(n.agree(Lanes::loadWords(words + h), h)) << h;
    return failing;
}

// The values of the step.
template <class Word, class Stores, class Numbers, class Value>
inline void convertStep(const Numbers& n, const uint32_t* words, Value* out) {
    for (int32_t h = 0; h < kStepWords; h += Lanes::kWords) {
        Lanes::SignedCodes low, high;
        Lanes::template signedCodes<Word>(Stores::loadWords(words + h), words + h, low, high);
        Stores::pair(out + h, convertDoubles(n, h, low),
                     convertDoubles(n, h + Lanes::kDoubles, high));
    }
}

// A step of `lanes` words (at most kStepWords) of which `failing` marks the mismatches: converted
// into a local buffer, of which the words before the first failing one (all of them when none
// fails) are copied out. Returns the number copied.
template <class Word, class Value>
size_t finishStep(const PositionTable& t, int32_t p, const uint32_t* words, Value* out,
                  int32_t lanes, uint32_t failing) {
    Value converted[kStepWords];
    convertStep<Word, OrdinaryStores>(TableStep<PositionTable>{t, p}, words, converted);
    const int32_t good = failing == 0 ? lanes : std::countr_zero(failing);
    std::memcpy(static_cast<void*>(out), converted, static_cast<size_t>(good) * sizeof(Value));
    return static_cast<size_t>(good);
}

// The whole rounds of `Repeat` steps of a run from table position p (Repeat × step ≡ 0 mod
// length: each round starts at p again), their numbers held in registers. Returns the words done,
// and sets `stopped` when a word failed its check (the words before it are written).
template <class Word, bool Checks, class Stores, int32_t Repeat, class Value>
size_t convertHeldRounds(const PositionTable& t, int32_t p, const uint32_t* words, Value* out,
                         size_t count, bool& stopped) {
    int32_t position[Repeat];
    for (int32_t r = 0, q = p; r < Repeat; ++r, q = (q + t.step) % t.length) position[r] = q;
    static_assert(Repeat == 1 || Repeat == 2);
    const HeldStep first(t, position[0]), second(t, position[Repeat - 1]);  // one step: the same
    size_t slot = 0;
    for (; count - slot >= Repeat * kStepWords; slot += Repeat * kStepWords) {
        for (int32_t r = 0; r < Repeat; ++r) {
            const HeldStep& n = r == 0 ? first : second;
            const size_t at = slot + static_cast<size_t>(r) * kStepWords;
            if (Checks && !stepPasses<Stores>(n, words + at)) {
                stopped = true;
                return at + finishStep<Word>(t, position[r], words + at, out + at, kStepWords,
                                             stepFailures(n, words + at));
            }
            convertStep<Word, Stores>(n, words + at, out + at);
        }
    }
    return slot;
}

// Converts `count` words that start at table position p into `out`, one element per word,
// checking tags when `Checks`. Returns the number of elements stored: all of them, or those before
// the first word that fails its check. The numbers of a run that repeats after one or two steps
// are held (HeldStep). Inlined where the table lives, so that a 32-bit build
// reaches the table's arrays from the stack pointer instead of holding a register for each.
template <class Word, bool Checks, class Stores, class Value>
[[gnu::always_inline]] inline size_t convertRun(const PositionTable& t, int32_t p,
                                                const uint32_t* words, Value* out, size_t count) {
    constexpr uint32_t kAllLanes = (1u << kStepWords) - 1;
    size_t slot = 0;
    bool stopped = false;
    if (t.repeat == 1)
        slot = convertHeldRounds<Word, Checks, Stores, 1>(t, p, words, out, count, stopped);
    else if (t.repeat == 2)
        slot = convertHeldRounds<Word, Checks, Stores, 2>(t, p, words, out, count, stopped);
    if (stopped) return slot;
    const int32_t length = t.length, step = t.step;  // kept in registers across the stores
    for (; count - slot >= kStepWords; slot += kStepWords) {
        const TableStep<PositionTable> n{t, p};
        if (Checks && !stepPasses<Stores>(n, words + slot))
            return slot + finishStep<Word>(t, p, words + slot, out + slot, kStepWords,
                                           stepFailures(n, words + slot));
        convertStep<Word, Stores>(n, words + slot, out + slot);
        p += step;
        if (p >= length) p -= length;
    }
    if (slot == count) return slot;
    // The ragged tail: its words copied into a full step, the lanes past the block ignored.
    const int32_t lanes = static_cast<int32_t>(count - slot);
    uint32_t tail[kStepWords] = {};
    std::memcpy(tail, words + slot, static_cast<size_t>(lanes) * sizeof(uint32_t));
    const uint32_t inBlock = kAllLanes >> (kStepWords - lanes);
    const uint32_t failing =
        Checks ? stepFailures(TableStep<PositionTable>{t, p}, tail) & inBlock : 0u;
    return slot + finishStep<Word>(t, p, tail, out + slot, lanes, failing);
}

// convertRun from table position 0, with non-temporal stores when `streaming`: the elements before
// the first aligned address of `out` go with ordinary stores, the rest streamed. A double array on
// a 4-byte (not 8-byte) boundary has no aligned address in it and is written with ordinary stores.
template <class Word, bool Checks, class Value>
[[gnu::always_inline]] inline size_t convertRunTo(const PositionTable& t, const uint32_t* words,
                                                  Value* out, size_t count, bool streaming) {
    constexpr size_t kAlign = Lanes::kStreamAlignment;
    const auto address = reinterpret_cast<uintptr_t>(out);
    if (!streaming || address % sizeof(Value) != 0)
        return convertRun<Word, Checks, OrdinaryStores>(t, 0, words, out, count);
    const size_t head = std::min(count, (kAlign - address % kAlign) % kAlign / sizeof(Value));
    const size_t written = convertRun<Word, Checks, OrdinaryStores>(t, 0, words, out, head);
    if (written < head) return written;
    const auto p = static_cast<int32_t>(head % static_cast<size_t>(t.length));
    return head +
           convertRun<Word, Checks, StreamingStores>(t, p, words + head, out + head, count - head);
}

// Whether every word of the whole rounds of `Repeat` steps from table index 0 passes its check,
// the checks held in registers; `slot` is left after the last round.
template <int32_t Repeat, class Table>
bool heldRoundsPass(const Table& t, const uint32_t* words, size_t count, size_t& slot) {
    static_assert(Repeat == 1 || Repeat == 2);
    const HeldChecks first(t, 0), second(t, Repeat == 1 ? 0 : t.step);  // one step: the same
    auto all = first.agree(Lanes::loadWords(words), 0);  // a start; checked again below
    for (; count - slot >= Repeat * kStepWords; slot += Repeat * kStepWords)
        for (int32_t r = 0; r < Repeat; ++r)
            for (int32_t h = 0; h < kStepWords; h += Lanes::kWords)
                all = Lanes::bothAgree(
                    all, (r == 0 ? first : second)
                             .agree(Lanes::loadWords(words + slot + r * kStepWords + h), h));
    return Lanes::allAgree(all);
}

// The channel check of `count` words from the table's index 0, step by step: a few steps at a time
// (advance) or all that are left (finish). A streamed transposition checks the next chunk a few
// steps a frame group while the chunk before it streams out, behind the reads ahead that bring its
// words in: checked all at once before the chunk's values, it left the memory without stores.
template <class Table>
struct TagCheck {
    const Table* t = nullptr;  // null: no words under check
    const uint32_t* words = nullptr;
    size_t count = 0, slot = 0;
    int32_t p = 0;
    bool passes = true;

    void start(const Table& table, const uint32_t* first, size_t wordCount) {
        *this = TagCheck{&table, first, wordCount};
    }
    // Whether the check of the words from `first` is under way (a step or more made).
    bool begun(const uint32_t* first) const { return t != nullptr && words == first && slot > 0; }
    // Up to `steps` more steps, each ending `lag` bytes or more before the address `limit`.
    void advance(int32_t steps, uintptr_t limit, size_t lag) {
        const int32_t length = t->length, step = t->step;
        for (; steps > 0 && count - slot >= kStepWords &&
               reinterpret_cast<uintptr_t>(words + slot + kStepWords) + lag <= limit;
             --steps, slot += kStepWords) {
            passes &= stepPasses(TableStep<Table>{*t, p}, words + slot);
            p += step;
            if (p >= length) p -= length;
        }
    }
    // The rest; whether every word passed. The check is over afterwards.
    bool finish() {
        constexpr uint32_t kAllLanes = (1u << kStepWords) - 1;
        advance(INT32_MAX, reinterpret_cast<uintptr_t>(words + count), 0);
        if (slot < count) {
            const int32_t lanes = static_cast<int32_t>(count - slot);
            uint32_t tail[kStepWords] = {};
            std::memcpy(tail, words + slot, static_cast<size_t>(lanes) * sizeof(uint32_t));
            passes &= (stepFailures(TableStep<Table>{*t, p}, tail) &
                       (kAllLanes >> (kStepWords - lanes))) == 0;
        }
        t = nullptr;
        return passes;
    }
};

// Whether every word of `count` (starting at the table's index 0) passes its channel check; the
// checks of a table that repeats after one or two steps held (HeldChecks).
template <class Table>
bool allTagsPass(const Table& t, const uint32_t* words, size_t count) {
    TagCheck<Table> check;
    check.start(t, words, count);
    // A whole number of rounds is back at index 0, where the steps go on.
    if (count >= kStepWords && t.repeat == 1)
        check.passes = heldRoundsPass<1>(t, words, count, check.slot);
    if (count >= kStepWords && t.repeat == 2)
        check.passes = heldRoundsPass<2>(t, words, count, check.slot);
    return check.finish();
}

// The values of kDoubles frames `row` words apart at the kDoubles positions from j of the table,
// turned as they are computed (Lanes::turnRows): v[k] holds position j + k of the kDoubles frames.
// With `Scaled` the gains are the table's times 2^-(unused bits) and the codes are left at the top
// of their words (scaledGains).
template <class Word, bool Scaled>
inline void frameGroup(const uint32_t* words, size_t row, const Doubles& positive,
                       const Doubles& negative, const Doubles& offset,
                       Doubles (&v)[Lanes::kDoubles]) {
    Lanes::turnRows(
        [&](int32_t r) {
            const auto codes =
                Lanes::template signedRowCodes<Word, Scaled>(Lanes::loadRow(words + r * row));
            return Lanes::sub(
                Lanes::mul(Lanes::valueOf(codes), Lanes::gainBySign(codes, positive, negative)),
                offset);
        },
        v);
}

// 2^-(unused bits): a code left at the top of its word is the code times its inverse.
template <class Word>
constexpr double gainScale() {
    return 1.0 / static_cast<double>(1u << (32 - Word::kCodeBits));
}

// Whether every gain of the table times gainScale is exact, so that the top-aligned code times the
// scaled gain is the code times the gain, bit for bit (the same exact product, rounded once). A
// NaN stays a NaN.
template <class Word>
bool scaledGains(const PositionTable& t) {
    constexpr double kScale = gainScale<Word>();
    const auto exact = [&](double gain) { return gain != gain || gain * kScale / kScale == gain; };
    for (int32_t j = 0; j < t.length; ++j)
        if (!exact(t.positiveGain[j]) || !exact(t.negativeGain[j])) return false;
    return true;
}

// The words of the next chunk, asked of the memory a cache line at a time while the frame groups of
// this one go through their columns (which, read straight from memory, would come line by line
// out of order): by then the next chunk is in the cache. Only addresses within the block.
struct ReadAhead {
    const char* next;
    const char* end;
    TagCheck<PositionTable>* check = nullptr;  // the next chunk's, kCheckLag bytes behind `next`
};

// How far the next chunk's check stays behind the reads ahead: what the memory has not yet
// brought in by the time the check reaches it (about 15 frame groups of 8 × 8 words).
inline constexpr size_t kCheckLag = 4096;

// Doubles a store of a register lies past an aligned address when it starts at `p`.
inline int32_t shiftOf(const double* p) {
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p) / sizeof(double) % Lanes::kDoubles);
}

// Where the kDoubles positions from j of a frame go: each one's channel array at the cursor, or
// null where the position delivers nothing; and whether they all lie as far past an aligned
// address (`shift` doubles), as one aligned stream of each needs.
struct GroupDestinations {
    double* array[Lanes::kDoubles];
    bool any = false, sameShift = true;
    int32_t shift = -1;
};

template <class Scatter, int32_t ChannelCount>
GroupDestinations destinationsOf(const Scatter& s, int32_t j,
                                 double* const (&cursor)[ChannelCount]) {
    GroupDestinations d;
    for (int32_t k = 0; k < Lanes::kDoubles; ++k) {
        const int8_t channel = s.channel[j + k];
        d.array[k] = channel >= 0 ? cursor[channel] : nullptr;
        if (d.array[k] == nullptr) continue;
        d.any = true;
        if (d.shift >= 0 && shiftOf(d.array[k]) != d.shift) d.sameShift = false;
        d.shift = shiftOf(d.array[k]);
    }
    return d;
}

// The numbers of the kDoubles positions from j of the table, as frameGroup takes them.
struct GroupNumbers {
    Doubles positive, negative, offset;
};

template <class Word, bool Scaled>
GroupNumbers numbersOf(const PositionTable& t, int32_t j) {
    const Doubles scale = Lanes::broadcast(Scaled ? gainScale<Word>() : 1.0);
    return {Lanes::mul(Lanes::load(t.positiveGain + j), scale),
            Lanes::mul(Lanes::load(t.negativeGain + j), scale), Lanes::load(t.offset + j)};
}

// Frames [first, last) of the kDoubles positions from j, one word at a time.
template <class Word>
void groupOneByOne(const PositionTable& t, const GroupDestinations& d, const uint32_t* words,
                   size_t row, int32_t j, int32_t first, int32_t last) {
    for (int32_t f = first; f < last; ++f)
        for (int32_t k = 0; k < Lanes::kDoubles; ++k)
            if (d.array[k] != nullptr)
                storeUnaligned(d.array[k] + f, convertAtPosition<Word, kNegativeGain>(
                                                   t, j + k, words[f * row + j + k]));
}

// The table's positions (a frame, or a window of one) of `frames` frames `row` words apart, when
// every channel is delivered at most once a frame: kDoubles positions at a time, each group through
// all the frames kDoubles at a time, so that the group's numbers are loaded once and each channel
// receives a long run of stores. The values of kDoubles frames × kDoubles positions are turned in
// registers so that each position's values go to its channel as one store. With `Streaming` the
// stores are non-temporal: when the group's arrays all lie as far past an aligned address, the
// frames before the first aligned one go one word at a time and the rest in aligned stores, two
// groups together where the next group's arrays lie alike too, so that each line of words comes
// into the first-level cache once instead of once a group; otherwise each channel has a Stream of
// its own. The frames past the last group and the positions past the last group go one word at a
// time. Every word has passed its check (or none is checked); the cursors stay where they are.
// Each frame group reads as many bytes of the next chunk ahead as it takes in (at least a line),
// so that the next chunk is in the cache by the end of this one.
template <class Word, bool Streaming, bool Scaled, class Scatter, int32_t ChannelCount>
void transposeFrameGroupsAs(const PositionTable& t, const Scatter& s, const uint32_t* words,
                            size_t row, int32_t frames, double* const (&cursor)[ChannelCount],
                            ReadAhead& ahead) {
    constexpr int32_t n = Lanes::kDoubles;
    const int32_t length = t.length;
    const int32_t grouped = length / n * n;
    // Kept in registers, out of reach of the stores, and given back at the end.
    const char* next = ahead.next;
    const char* const end = ahead.end;
    constexpr int32_t kLinesAGroup =
        std::max<int32_t>(1, n * n * static_cast<int32_t>(sizeof(uint32_t)) / kCacheLine);
    // Only a streamed block checks ahead (block_runner-inl.h); the others keep the test out of
    // their loops.
    TagCheck<PositionTable>* const check = Streaming ? ahead.check : nullptr;
    // The steps of the next chunk a frame group checks: as many words as it converts.
    constexpr int32_t kStepsAGroup = std::max<int32_t>(1, n * n / kStepWords);
    const auto readAhead = [&](int32_t lines) {
        for (int32_t line = 0; line < lines && next < end; ++line, next += kCacheLine)
            Lanes::prefetch(next);
        if (Streaming && check != nullptr)
            check->advance(lines / kLinesAGroup * kStepsAGroup, reinterpret_cast<uintptr_t>(next),
                           kCheckLag);
    };
    Doubles v[n];
    // The frame group of the positions from j at frame f, in v.
    const auto group = [&](int32_t j, const GroupNumbers& numbers, int32_t f) {
        frameGroup<Word, Scaled>(words + j + f * row, row, numbers.positive, numbers.negative,
                                 numbers.offset, v);
    };
    for (int32_t j = 0; j < grouped; j += n) {
        const GroupDestinations d = destinationsOf(s, j, cursor);
        if (!d.any) continue;
        const GroupNumbers numbers = numbersOf<Word, Scaled>(t, j);
        int32_t f = 0;
        bool pairedWithNext = false;
        if (Streaming && d.sameShift) {
            const int32_t head = std::min(frames, (n - d.shift) % n);
            const GroupDestinations e =
                j + 2 * n <= grouped ? destinationsOf(s, j + n, cursor) : GroupDestinations{};
            pairedWithNext = e.any && e.sameShift && e.shift == d.shift;
            const GroupNumbers numbersAfter =
                pairedWithNext ? numbersOf<Word, Scaled>(t, j + n) : numbers;
            // The frame group from frame f of the positions from `first`, streamed to `to`.
            const auto streamGroup = [&](const GroupDestinations& to, int32_t first,
                                         const GroupNumbers& numbersThere, int32_t f) {
                group(first, numbersThere, f);
                for (int32_t k = 0; k < n; ++k)
                    if (to.array[k] != nullptr) Lanes::stream(to.array[k] + f, v[k]);
            };
            groupOneByOne<Word>(t, d, words, row, j, 0, head);
            if (pairedWithNext) groupOneByOne<Word>(t, e, words, row, j + n, 0, head);
            for (f = head; f + n <= frames; f += n) {
                readAhead(pairedWithNext ? 2 * kLinesAGroup : kLinesAGroup);
                streamGroup(d, j, numbers, f);
                if (pairedWithNext) streamGroup(e, j + n, numbersAfter, f);
            }
            if (pairedWithNext) groupOneByOne<Word>(t, e, words, row, j + n, f, frames);
        } else if (Streaming && frames >= n) {
            Lanes::Stream stream[n];
            group(j, numbers, 0);
            for (int32_t k = 0; k < n; ++k)
                if (d.array[k] != nullptr) stream[k].open(d.array[k], v[k]);
            for (f = n; f + n <= frames; f += n) {
                readAhead(kLinesAGroup);
                group(j, numbers, f);
                for (int32_t k = 0; k < n; ++k)
                    if (d.array[k] != nullptr) stream[k].put(v[k]);
            }
            for (int32_t k = 0; k < n; ++k)
                if (d.array[k] != nullptr) stream[k].finish();
        } else {
            for (; f + n <= frames; f += n) {
                readAhead(kLinesAGroup);
                group(j, numbers, f);
                for (int32_t k = 0; k < n; ++k)
                    if (d.array[k] != nullptr) Lanes::store(d.array[k] + f, v[k]);
            }
        }
        groupOneByOne<Word>(t, d, words, row, j, f, frames);
        if (pairedWithNext) j += n;
    }
    for (int32_t j = grouped; j < length; ++j) {
        if (s.channel[j] < 0) continue;
        double* destination = cursor[s.channel[j]];
        for (int32_t f = 0; f < frames; ++f)
            storeUnaligned(destination + f,
                           convertAtPosition<Word, kNegativeGain>(t, j, words[f * row + j]));
    }
    ahead.next = next;
}

// transposeFrameGroupsAs with the gains scaled where the level picks gains from the codes' doubles
// and every gain of the table is scaled exactly (scaledGains): one shift a row fewer. Not for a
// streamed block, bound by the memory, where it measured slower (bench/README.md).
template <class Word, bool Streaming, class Scatter, int32_t ChannelCount>
void transposeFrameGroups(const PositionTable& t, const Scatter& s, const uint32_t* words,
                          size_t row, int32_t frames, double* const (&cursor)[ChannelCount],
                          ReadAhead& ahead) {
    constexpr bool kScales = !Lanes::kKeepsGainFlip && !Streaming;
    if (kScales && scaledGains<Word>(t))
        transposeFrameGroupsAs<Word, Streaming, kScales>(t, s, words, row, frames, cursor, ahead);
    else
        transposeFrameGroupsAs<Word, Streaming, false>(t, s, words, row, frames, cursor, ahead);
}

// The table's positions of `frames` frames `row` words apart delivered through the buffer: any
// number of values a frame for a channel.
template <class Word, class Scatter, int32_t ChannelCount>
void transposeThroughBuffer(const PositionTable& t, const Scatter& s, const uint32_t* words,
                            size_t row, int32_t frames, double* const (&cursor)[ChannelCount]) {
    double buffer[kBufferWords];
    const int32_t length = t.length;
    const int32_t rowsPerPass = kBufferWords / length;
    for (int32_t first = 0; first < frames; first += rowsPerPass) {
        const int32_t rows = std::min(rowsPerPass, frames - first);
        const uint32_t* source = words + static_cast<size_t>(first) * row;
        if (row == static_cast<size_t>(length)) {
            // A whole frame: one run over the rows, the table wrapping from frame to frame.
            convertRun<Word, false, OrdinaryStores>(t, 0, source, buffer,
                                                    static_cast<size_t>(rows) * row);
        } else {
            for (int32_t r = 0; r < rows; ++r)
                convertRun<Word, false, OrdinaryStores>(t, 0, source + r * row, buffer + r * length,
                                                        static_cast<size_t>(length));
        }
        scatterRows(s, length, buffer, first, rows, cursor);
    }
}
