// The vector levels of the main and range families' block operations, held to the scalar walk bit
// for bit: every list length, random selections, lists with entries that are no channel, a mismatch
// at every position of a frame, ragged tails, several chunks, outputs on 4-byte boundaries, and
// outputs written with non-temporal stores at every alignment. Each level the machine runs is
// tested; the others are reported as skipped. And the exports' small blocks around their limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <iterator>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

#include "kernel_support.h"
#include "ostrel_math_at_level.h"
#include "ostrelm_math_at_level.h"
#include "small_blocks.h"

using namespace kernel_support;
using ostrel::VectorLevel;

namespace {

// The main family: 24-bit words, one calibration record with a pointer to its gain pairs.
struct MainFamily {
    using Form = caller_records::Word24Form;
    using Records = caller_records::MainBlockRecords;
    static void calibrate(Records& r, Random& random, bool selectedOnly) {
        for (int32_t c = 0; c < 32; ++c) {
            const double offset = random.calibrationNumber();
            r.setChannel(c, {random.calibrationNumber(), random.calibrationNumber(), offset});
        }
        r.calibration.selectedOnly = selectedOnly ? 1 : 0;
    }
    static void setChannel(Records& r, int32_t c, double positive, double negative, double offset) {
        r.setChannel(c, {positive, negative, offset});
    }
    template <class Value>
    static int32_t translate(VectorLevel level, const Records& r, const uint32_t* words,
                             Value* values, int32_t frames, char* text, uint64_t streamFrom) {
        return ostrel::translateResultsAt(level, &r.calibration, &r.list, &r.selection, words,
                                          values, frames, text, streamFrom);
    }
    static int32_t transpose(VectorLevel level, const Records& r, const uint32_t* words,
                             double* const* channels, int32_t frames, char*, uint64_t streamFrom) {
        return ostrel::transposeResultsAt(level, &r.calibration, &r.list, &r.selection, words,
                                          channels, frames, streamFrom);
    }
    template <class Value>
    static int32_t translateSmall(VectorLevel level, const Records& r, const uint32_t* words,
                                  Value* values, int32_t frames, char* text) {
        return ostrel::translateSmallBlockAt(level, &r.calibration, &r.list, &r.selection, words,
                                             values, frames, text);
    }
    // The exports themselves.
    static int32_t translate(const Records& r, const uint32_t* words, double* values,
                             int32_t frames, char* text) {
        return ostrelMath_translateResults(&r.calibration, &r.list, &r.selection, words, values,
                                           frames, text);
    }
    static int32_t translate(const Records& r, const uint32_t* words, float* values, int32_t frames,
                             char* text) {
        return ostrelMath_translateResultsFloat(&r.calibration, &r.list, &r.selection, words,
                                                values, frames, text);
    }
    static int32_t transpose(const Records& r, const uint32_t* words, double* const* channels,
                             int32_t frames, char* text) {
        return ostrelMath_transposeResults(&r.calibration, &r.list, &r.selection, words, channels,
                                           frames, text);
    }
};

// The range family: 18-bit words, offsets and gains per range, a range per channel group.
struct RangeFamily {
    using Form = caller_records::Word18Form;
    using Records = caller_records::RangeBlockRecords;
    static void calibrate(Records& r, Random& random, bool selectedOnly) {
        for (int32_t range = 0; range < 3; ++range) {
            for (int32_t c = 0; c < 32; ++c) {
                const double offset = random.calibrationNumber();
                r.setChannel(range, c,
                             {random.calibrationNumber(), random.calibrationNumber(), offset});
            }
        }
        for (int32_t g = 0; g < 4; ++g)
            r.list.groupRange[g] = static_cast<int32_t>(random.below(3));
        r.offsets.selectedOnly = selectedOnly ? 1 : 0;
    }
    // The channel's numbers in every range.
    static void setChannel(Records& r, int32_t c, double positive, double negative, double offset) {
        for (int32_t range = 0; range < 3; ++range)
            r.setChannel(range, c, {positive, negative, offset});
    }
    template <class Value>
    static int32_t translate(VectorLevel level, const Records& r, const uint32_t* words,
                             Value* values, int32_t frames, char* text, uint64_t streamFrom) {
        return ostrel::rangeTranslateResultsAt(level, &r.offsets, &r.gains, &r.list, &r.selection,
                                               words, values, frames, text, streamFrom);
    }
    static int32_t transpose(VectorLevel level, const Records& r, const uint32_t* words,
                             double* const* channels, int32_t frames, char* text,
                             uint64_t streamFrom) {
        return ostrel::rangeTransposeResultsAt(level, &r.offsets, &r.gains, &r.list, &r.selection,
                                               words, channels, frames, text, streamFrom);
    }
    template <class Value>
    static int32_t translateSmall(VectorLevel level, const Records& r, const uint32_t* words,
                                  Value* values, int32_t frames, char* text) {
        return ostrel::rangeTranslateSmallBlockAt(level, &r.offsets, &r.gains, &r.list,
                                                  &r.selection, words, values, frames, text);
    }
    static int32_t translate(const Records& r, const uint32_t* words, double* values,
                             int32_t frames, char* text) {
        return ostrelmMath_translateResults(&r.offsets, &r.gains, &r.list, &r.selection, words,
                                            values, frames, text);
    }
    static int32_t translate(const Records& r, const uint32_t* words, float* values, int32_t frames,
                             char* text) {
        return ostrelmMath_translateResultsFloat(&r.offsets, &r.gains, &r.list, &r.selection, words,
                                                 values, frames, text);
    }
    static int32_t transpose(const Records& r, const uint32_t* words, double* const* channels,
                             int32_t frames, char* text) {
        return ostrelmMath_transposeResults(&r.offsets, &r.gains, &r.list, &r.selection, words,
                                            channels, frames, text);
    }
};

enum class Entries {
    Any,           // channels at random, most of them at several positions of a frame
    SomeOdd,       // as Any, and now and then an entry that is no channel
    OncePerFrame,  // each channel at most once a frame; the positions past 32 are no channel
};

template <class Path>
struct Block {
    std::unique_ptr<typename Path::Records> records = std::make_unique<typename Path::Records>();
    std::vector<uint32_t> words;
    int32_t frames = 0;

    Block() = default;
    Block(const Block& other)
        : records(std::make_unique<typename Path::Records>(*other.records)),
          words(other.words),
          frames(other.frames) {}

    int32_t frameLength() const { return 2 * records->list.listLength; }
    int32_t entry(int32_t j) const { return caller_records::pairedPosition(records->list, j); }
    void setEntry(int32_t j, int32_t entry, int32_t selected) {
        caller_records::pairedPosition(records->list, j) = entry;
        caller_records::pairedPosition(records->selection, j) = selected;
    }
    // Gives the word at `slot` another tag.
    void breakTag(size_t slot, Random& random) {
        words[slot] ^= (1u + random.below(31)) << Path::Form::kTagShift;
    }
};

// A block of `frames` frames of a random list of `listLength` entries; the words carry the tags
// the list expects, random unused bits and random codes.
template <class Path>
Block<Path> randomBlock(Random& random, int32_t listLength, int32_t frames, bool selectedOnly,
                        Entries entries) {
    Block<Path> b;
    Path::calibrate(*b.records, random, selectedOnly);
    b.records->list.listLength = listLength;
    b.frames = frames;
    int32_t channels[32];
    for (int32_t c = 0; c < 32; ++c) channels[c] = c + 1;
    for (int32_t c = 31; c > 0; --c) std::swap(channels[c], channels[random.below(c + 1)]);
    for (int32_t j = 0; j < b.frameLength(); ++j) {
        int32_t entry = 1 + static_cast<int32_t>(random.below(32));
        if (entries == Entries::SomeOdd && random.below(8) == 0) entry = random.oddEntry(32);
        if (entries == Entries::OncePerFrame) entry = j < 32 ? channels[j] : random.oddEntry(32);
        b.setEntry(j, entry, random.below(3) == 0 ? 0 : static_cast<int32_t>(random.next()));
    }
    for (int32_t f = 0; f < frames; ++f) {
        for (int32_t j = 0; j < b.frameLength(); ++j) {
            const uint32_t tag = (static_cast<uint32_t>(b.entry(j)) - 1u) & 31u;
            b.words.push_back(random.word<typename Path::Form>(tag));
        }
    }
    return b;
}

// How a call writes its output: through the caches as the exports do for a small block, or with
// non-temporal stores whatever its size (streamFrom 0); each array `offset` bytes past a 64-byte
// boundary, channel c's `offset + c × stagger`.
struct Writing {
    uint64_t streamFrom = ostrel::kStreamingBytes;
    size_t offset = 4;
    size_t stagger = 0;
};

// A level, or the export itself (which picks the fastest level, or the walk from the records for
// a small block).
struct Export {};

template <class Path, class Value, class Level>
Run translate(Level level, const Block<Path>& b, const Writing& writing = {}) {
    GuardedOutput out(b.words.size() * sizeof(Value), writing.offset);
    ErrorText text;
    auto* values = reinterpret_cast<Value*>(out.data());
    int32_t status;
    if constexpr (std::is_same_v<Level, Export>)
        status = Path::translate(*b.records, b.words.data(), values, b.frames, text.data());
    else
        status = Path::template translate<Value>(level, *b.records, b.words.data(), values,
                                                 b.frames, text.data(), writing.streamFrom);
    return {status, text.str(), {out.bytes()}};
}

// The channels whose bit is set in `unwanted` get a null array; each other array is as large as
// its channel's share of the block, so that the guard zone shows an overrun.
template <class Path, class Level>
Run transpose(Level level, const Block<Path>& b, uint32_t unwanted, const Writing& writing = {}) {
    size_t listed[32] = {};
    for (int32_t j = 0; j < b.frameLength(); ++j)
        if (b.entry(j) >= 1 && b.entry(j) <= 32) listed[b.entry(j) - 1] += b.frames;
    std::vector<GuardedOutput> arrays;
    double* pointer[32];
    for (int32_t c = 0; c < 32; ++c)
        arrays.emplace_back(listed[c] * sizeof(double),
                            writing.offset + static_cast<size_t>(c) * writing.stagger);
    for (int32_t c = 0; c < 32; ++c)
        pointer[c] = (unwanted >> c & 1) ? nullptr : reinterpret_cast<double*>(arrays[c].data());
    ErrorText text;
    int32_t status;
    if constexpr (std::is_same_v<Level, Export>)
        status = Path::transpose(*b.records, b.words.data(), pointer, b.frames, text.data());
    else
        status = Path::transpose(level, *b.records, b.words.data(), pointer, b.frames, text.data(),
                                 writing.streamFrom);
    Run run{status, text.str(), {}};
    for (const auto& a : arrays) run.output.push_back(a.bytes());
    return run;
}

// The channel arrays carved from one area so that they overlap: channel c's array starts `shift`
// elements after channel c − 1's (0: every channel writes the same array).
template <class Path>
Run transposeOverlapping(VectorLevel level, const Block<Path>& b, size_t shift) {
    const size_t longest = b.words.size();
    GuardedOutput area((31 * shift + longest) * sizeof(double));
    double* pointer[32];
    for (int32_t c = 0; c < 32; ++c)
        pointer[c] = reinterpret_cast<double*>(area.data()) + static_cast<size_t>(c) * shift;
    ErrorText text;
    const int32_t status =
        Path::transpose(level, *b.records, b.words.data(), pointer, b.frames, text.data(), 0);
    return {status, text.str(), {area.bytes()}};
}

// `unwantedBits`: a channel gets a null array where its bit and the next one's are both set.
template <class Path, class Level>
void expectAllSame(Level level, const Block<Path>& b, uint32_t unwantedBits,
                   const Writing& writing = {}) {
    expectSame(translate<Path, double>(level, b, writing),
               translate<Path, double>(VectorLevel::Scalar, b, writing));
    expectSame(translate<Path, float>(level, b, writing),
               translate<Path, float>(VectorLevel::Scalar, b, writing));
    const uint32_t unwanted = unwantedBits & (unwantedBits >> 1);
    expectSame(transpose(level, b, unwanted, writing),
               transpose(VectorLevel::Scalar, b, unwanted, writing));
}

// A small block as the exports convert it, at `level`: the walk from the records at Scalar and
// SSE2, the vector form at the levels that gather.
template <class Path, class Value>
Run translateSmall(VectorLevel level, const Block<Path>& b) {
    GuardedOutput out(b.words.size() * sizeof(Value));
    ErrorText text;
    const int32_t status = Path::template translateSmall<Value>(
        level, *b.records, b.words.data(), reinterpret_cast<Value*>(out.data()), b.frames,
        text.data());
    return {status, text.str(), {out.bytes()}};
}

template <class Path>
void expectSmallSame(VectorLevel level, const Block<Path>& b) {
    expectSame(translateSmall<Path, double>(level, b),
               translateSmall<Path, double>(VectorLevel::Scalar, b));
    expectSame(translateSmall<Path, float>(level, b),
               translateSmall<Path, float>(VectorLevel::Scalar, b));
}

// Numbers whose products and differences the vector form must round, overflow and propagate as the
// walk does: NaNs with payloads of either sign, quiet and signalling; infinities; subnormals;
// numbers that f32 takes to infinity, to a subnormal or to zero.
inline double specialNumber(int32_t i) {
    constexpr double kSpecial[] = {
        std::bit_cast<double>(uint64_t{0x7FF8000000012345}),
        std::bit_cast<double>(uint64_t{0xFFF0000000000ABC}),
        std::bit_cast<double>(uint64_t{0x7FF4000000000001}),
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::denorm_min(),
        -0x1.8p-1030,
        0x1p-140,
        -0x1.ffffffp-127,
        3.5e38,
        -1e300,
        -0.0,
        0.1,
    };
    return kSpecial[i % std::size(kSpecial)];
}

class BlockKernels : public testing::TestWithParam<VectorLevel> {
protected:
    void SetUp() override {
        if (!ostrel::machineRuns(GetParam())) GTEST_SKIP() << "this machine does not run the level";
    }

    template <class Path>
    void everyListLength(int32_t longest) {
        Random random(1);
        for (int32_t listLength = 0; listLength <= longest; ++listLength) {
            SCOPED_TRACE(listLength);
            for (bool selectedOnly : {false, true}) {
                const int32_t frames = 1 + static_cast<int32_t>(random.below(5));
                const auto entries = listLength % 3 == 0 ? Entries::SomeOdd : Entries::Any;
                const auto b = randomBlock<Path>(random, listLength, frames, selectedOnly, entries);
                expectAllSame(GetParam(), b, static_cast<uint32_t>(random.next()));
            }
        }
    }

    // The transposition's form for lists that deliver each channel at most once a frame.
    template <class Path>
    void channelsOnceAFrame() {
        Random random(4);
        for (int32_t listLength = 1; listLength <= 40; ++listLength) {
            SCOPED_TRACE(listLength);
            for (int32_t frames : {1, 3, 4, 5, 8, 11, 600}) {
                const auto b = randomBlock<Path>(random, listLength, frames, random.below(2) != 0,
                                                 Entries::OncePerFrame);
                const uint32_t unwanted = static_cast<uint32_t>(random.next());
                expectSame(transpose(GetParam(), b, unwanted & (unwanted >> 1)),
                           transpose(VectorLevel::Scalar, b, unwanted & (unwanted >> 1)));
                expectSame(transpose(GetParam(), b, 0), transpose(VectorLevel::Scalar, b, 0));
            }
        }
    }

    template <class Path>
    void mismatchAtEveryPosition(std::initializer_list<int32_t> listLengths) {
        Random random(2);
        for (int32_t listLength : listLengths) {
            for (Entries entries : {Entries::Any, Entries::OncePerFrame}) {
                const auto b =
                    randomBlock<Path>(random, listLength, 6, random.below(2) != 0, entries);
                for (int32_t frame : {0, 5}) {
                    for (int32_t j = 0; j < b.frameLength(); ++j) {
                        SCOPED_TRACE(testing::Message() << "list " << listLength << " frame "
                                                        << frame << " position " << j);
                        auto broken = b;
                        broken.breakTag(static_cast<size_t>(frame * b.frameLength() + j), random);
                        expectAllSame(GetParam(), broken, 0x0F0F0F0Fu);
                    }
                }
            }
        }
    }

    // Gains at the bottom of the double range, where a gain times 2^-(unused code bits) is not
    // exact (the transposition's gains are scaled only when every one is), and those where it
    // just still is; one tiny channel among ordinary ones, or every channel tiny.
    template <class Path>
    void tinyGains() {
        constexpr double kTiny = std::numeric_limits<double>::denorm_min();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const struct {
            double positive, negative;
        } gains[] = {{3 * kTiny, -kTiny},     {0x1.fffffffffffffp-1020, 0.5},
                     {0x1.8p-1000, nan},      {0x1p-1008, -0x1.0000000000001p-1008},
                     {0x1p-1022, -0x1p-1022}, {std::numeric_limits<double>::min(), 1e-310}};
        Random random(5);
        for (const auto& g : gains) {
            SCOPED_TRACE(testing::Message() << g.positive << " " << g.negative);
            for (bool everyChannel : {false, true}) {
                auto b = randomBlock<Path>(random, 16, 67, false, Entries::OncePerFrame);
                for (int32_t c = 0; c < 32; ++c)
                    if (everyChannel || c == 5)
                        Path::setChannel(*b.records, c, g.positive, g.negative,
                                         everyChannel ? 0x1p-1060 : random.calibrationNumber());
                expectAllSame(GetParam(), b, 0x30000000u);
            }
        }
    }

    // Small blocks (the exports' way): every list length up to 32 with every frame count that
    // stays small, with and without a selection, sometimes with entries that are no channel, then
    // with one word's tag broken.
    template <class Path>
    void smallBlocks() {
        Random random(13);
        for (int32_t listLength = 1; listLength <= 32; ++listLength) {
            const auto most =
                static_cast<int32_t>(ostrel::kSmallVectorTranslationWords / (2 * listLength));
            for (int32_t frames = 1; frames <= most; ++frames) {
                for (bool selectedOnly : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "list " << listLength << " frames " << frames
                                                    << " selection " << selectedOnly);
                    const auto entries = listLength % 5 == 0 ? Entries::SomeOdd : Entries::Any;
                    auto b = randomBlock<Path>(random, listLength, frames, selectedOnly, entries);
                    expectSmallSame(GetParam(), b);
                    b.breakTag(random.below(b.words.size()), random);
                    expectSmallSame(GetParam(), b);
                }
            }
        }
    }

    // A mismatch at every position of a small block: the vector form writes nothing and the walk
    // stops where it stops.
    template <class Path>
    void smallBlockMismatches() {
        Random random(14);
        for (int32_t listLength : {2, 4, 8, 16, 32}) {
            const auto b = randomBlock<Path>(random, listLength, 32 / listLength, false,
                                             Entries::OncePerFrame);
            for (size_t slot = 0; slot < b.words.size(); ++slot) {
                SCOPED_TRACE(testing::Message() << "list " << listLength << " slot " << slot);
                auto broken = b;
                broken.breakTag(slot, random);
                expectSmallSame(GetParam(), broken);
            }
        }
    }

    template <class Path>
    void smallBlockSpecialNumbers() {
        Random random(15);
        for (int32_t start = 0; start < 13; ++start) {
            SCOPED_TRACE(start);
            auto b = randomBlock<Path>(random, 16, 2, false, Entries::Any);
            for (int32_t c = 0; c < 32; ++c)
                Path::setChannel(*b.records, c, specialNumber(start + c),
                                 specialNumber(start + 3 * c + 1),
                                 specialNumber(start + 5 * c + 2));
            expectSmallSame(GetParam(), b);
        }
    }

    // Blocks of several chunks, with and without a mismatch far into the block.
    template <class Path>
    void largeBlocks() {
        Random random(3);
        for (int32_t listLength : {3, 32, 255}) {
            for (Entries entries : {Entries::SomeOdd, Entries::OncePerFrame}) {
                auto b =
                    randomBlock<Path>(random, listLength, 40000 / listLength + 7, true, entries);
                expectAllSame(GetParam(), b, 0xC0000003u);
                b.breakTag(b.words.size() - 3 * b.words.size() / 8, random);
                expectAllSame(GetParam(), b, 0xC0000003u);
            }
        }
    }
};

// Frames longer than a table's window of positions go window by window over chunks of frames, their
// tags checked first: lengths around the window's size, the longest lists, a block of several
// chunks, and a mismatch at the windows' edges, in the first chunk and in a later one.
TEST_P(BlockKernels, LongFramesMatchTheScalarWalkWindowByWindow) {
    Random random(7);
    for (int32_t listLength : {63, 64, 65, 127, 128, 129, 256}) {
        SCOPED_TRACE(listLength);
        for (bool selectedOnly : {false, true}) {
            expectAllSame(
                GetParam(),
                randomBlock<MainFamily>(random, listLength, 3, selectedOnly, Entries::SomeOdd),
                static_cast<uint32_t>(random.next()));
            expectAllSame(
                GetParam(),
                randomBlock<RangeFamily>(random, listLength * 4, 3, selectedOnly, Entries::SomeOdd),
                static_cast<uint32_t>(random.next()));
        }
    }
    for (Entries entries : {Entries::Any, Entries::OncePerFrame}) {
        const auto b = randomBlock<RangeFamily>(random, 1024, 70, true, entries);
        expectAllSame(GetParam(), b, 0x30000003u);
        for (int32_t frame : {0, 33, 69}) {
            for (int32_t j : {0, 127, 128, 129, 1000, 2047}) {
                SCOPED_TRACE(testing::Message() << "frame " << frame << " position " << j);
                auto broken = b;
                broken.breakTag(static_cast<size_t>(frame) * 2048 + static_cast<size_t>(j), random);
                expectAllSame(GetParam(), broken, 0x0F0F0F0Fu);
            }
        }
    }
}

// Outputs written with non-temporal stores: every start within the widest register (the arrays of a
// transposition each at its own), double arrays on a 4-byte boundary (written through the caches),
// frames described whole and window by window, channels once and several times a frame, blocks of
// several chunks, and a mismatch far into the block, which stops there as ever.
TEST_P(BlockKernels, StreamedOutputsMatchTheScalarWalk) {
    Random random(11);
    const Writing writings[] = {{0, 0, 0},  {0, 8, 8}, {0, 16, 24}, {0, 24, 16}, {0, 40, 0},
                                {0, 56, 8}, {0, 4, 0}, {0, 12, 8},  {0, 0, 4}};
    for (const Writing& writing : writings) {
        for (int32_t listLength : {1, 3, 16, 21, 70}) {
            SCOPED_TRACE(testing::Message() << "offset " << writing.offset << " stagger "
                                            << writing.stagger << " list " << listLength);
            for (Entries entries : {Entries::OncePerFrame, Entries::SomeOdd}) {
                const int32_t frames = 4000 / listLength + static_cast<int32_t>(random.below(9));
                auto main = randomBlock<MainFamily>(random, listLength, frames, true, entries);
                expectAllSame(GetParam(), main, 0x0C00000Cu, writing);
                auto range =
                    randomBlock<RangeFamily>(random, listLength * 2, frames, false, entries);
                expectAllSame(GetParam(), range, 0, writing);
                range.breakTag(range.words.size() - range.words.size() / 3, random);
                expectAllSame(GetParam(), range, 0x30000003u, writing);
            }
        }
    }
    const auto large = randomBlock<MainFamily>(random, 16, 5000, false, Entries::OncePerFrame);
    expectAllSame(GetParam(), large, 0, writings[1]);
    // Several chunks of a streamed transposition (chunks of 64 Ki words here), a mismatch in one:
    // the first chunk is checked before its values, each later one while the one before it
    // streams out, the last few kilobytes of it only at its turn.
    const size_t chunkWords = 65536;
    for (size_t slot : {chunkWords - 7, chunkWords, chunkWords + 30000, 2 * chunkWords - 1,
                        2 * chunkWords + 5, size_t{160000} - 1000}) {
        SCOPED_TRACE(testing::Message() << "mismatch at word " << slot);
        auto largeRange = randomBlock<RangeFamily>(random, 16, 5000, false, Entries::OncePerFrame);
        largeRange.breakTag(slot, random);
        expectAllSame(GetParam(), largeRange, 0, writings[1]);
    }
}

// Channel arrays that overlap, or one array for every channel: the values land as writing them in
// position order leaves them, at every level.
TEST_P(BlockKernels, OverlappingArraysMatchTheScalarWalk) {
    Random random(8);
    for (int32_t listLength : {1, 16, 40, 200}) {
        for (Entries entries : {Entries::Any, Entries::OncePerFrame}) {
            for (size_t shift : {0, 1, 3}) {
                SCOPED_TRACE(testing::Message() << "list " << listLength << " shift " << shift);
                const auto main = randomBlock<MainFamily>(random, listLength, 9, true, entries);
                expectSame(transposeOverlapping(GetParam(), main, shift),
                           transposeOverlapping(VectorLevel::Scalar, main, shift));
                auto range = randomBlock<RangeFamily>(random, listLength, 9, false, entries);
                expectSame(transposeOverlapping(GetParam(), range, shift),
                           transposeOverlapping(VectorLevel::Scalar, range, shift));
                range.breakTag(range.words.size() - 5, random);
                expectSame(transposeOverlapping(GetParam(), range, shift),
                           transposeOverlapping(VectorLevel::Scalar, range, shift));
            }
        }
    }
}

TEST_P(BlockKernels, EveryListLengthMatchesTheScalarWalk) {
    everyListLength<MainFamily>(256);
    everyListLength<RangeFamily>(300);
}

TEST_P(BlockKernels, ChannelsOnceAFrameMatchTheScalarWalk) {
    channelsOnceAFrame<MainFamily>();
    channelsOnceAFrame<RangeFamily>();
}

TEST_P(BlockKernels, MismatchAtEveryFramePositionStopsThere) {
    mismatchAtEveryPosition<MainFamily>({1, 2, 3, 4, 5, 7, 9, 13, 100, 256});
    mismatchAtEveryPosition<RangeFamily>({1, 2, 3, 7, 16, 40, 130});
}

TEST_P(BlockKernels, TinyGainsMatchTheScalarWalk) {
    tinyGains<MainFamily>();
    tinyGains<RangeFamily>();
}

TEST_P(BlockKernels, LargeBlocksMatchTheScalarWalk) {
    largeBlocks<MainFamily>();
    largeBlocks<RangeFamily>();
}

TEST_P(BlockKernels, SmallBlocksMatchTheWalkFromTheRecords) {
    smallBlocks<MainFamily>();
    smallBlocks<RangeFamily>();
    smallBlockMismatches<MainFamily>();
    smallBlockMismatches<RangeFamily>();
    smallBlockSpecialNumbers<MainFamily>();
    smallBlockSpecialNumbers<RangeFamily>();
}

// The exports at the sizes where they change from the walk from the records to the prepared
// block: the largest small block of each list length and the block one frame longer, with
// selections, entries that are no channel, null arrays and a mismatch in the last frame, each held
// to the scalar walk (as the exports run in this process, at its fastest level).
template <class Path>
void smallBlocksAroundTheirLimits() {
    Random random(12);
    for (int64_t largest : {ostrel::kSmallTranslationWords, ostrel::kSmallVectorTranslationWords,
                            ostrel::kSmallTranspositionWords}) {
        for (int32_t listLength : {1, 3, 16, 32, 80}) {
            const int32_t smallFrames = static_cast<int32_t>(largest / (2 * listLength));
            for (int32_t frames : {smallFrames, smallFrames + 1}) {
                if (frames == 0) continue;
                SCOPED_TRACE(testing::Message() << "list " << listLength << " frames " << frames);
                auto b = randomBlock<Path>(random, listLength, frames, random.below(2) != 0,
                                           Entries::SomeOdd);
                expectAllSame(Export{}, b, static_cast<uint32_t>(random.next()));
                b.breakTag(b.words.size() - 1 - random.below(2 * listLength), random);
                expectAllSame(Export{}, b, static_cast<uint32_t>(random.next()));
            }
        }
    }
}

TEST(SmallBlocks, ExportsMatchTheScalarWalkAroundTheLimits) {
    smallBlocksAroundTheirLimits<MainFamily>();
    smallBlocksAroundTheirLimits<RangeFamily>();
}

INSTANTIATE_TEST_SUITE_P(Levels, BlockKernels,
                         testing::Values(VectorLevel::Sse2, VectorLevel::Avx2, VectorLevel::Avx512),
                         [](const auto& info) { return std::string(levelName(info.param)); });

}  // namespace
