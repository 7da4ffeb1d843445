// Every export of both libraries called as a demanding host calls them, with everything each call
// wrote collected byte for byte: the longest lists, selections, transpositions with every channel
// wanted, blocks long enough for several chunks, a mismatch late in a block, a refused argument,
// and numbers whose results depend on the rounding, flush-to-zero and exception settings (inexact
// products, subnormals, f32 overflow, zero divisors, the verification checks' boundary cases).
// The records are built once beforehand, so that running the calls does no floating-point
// arithmetic of its own and keeps only a small frame on the stack: `after` is called after every
// export, for instance to read the floating-point modes.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "api.h"
#include "lyra_records.h"
#include "range_records.h"
#include "records.h"

namespace testing_support {

using caller_records::Word18Form;
using caller_records::Word24Form;

// The constructor prepares calibrations, lists and word blocks. run() then replays them through
// the exports in a fixed order and appends each status and output buffer to one byte string. The
// calls share values_ and text_, which are not cleared between calls, so the bytes collected for
// one call can include what an earlier one left. Two results are therefore comparable only if both
// come from the same order of calls. run() clears or refills both buffers before use, so the same
// object can be run again, but not from two threads at once.
class EveryExport {
public:
    // `frames` frames of the longest lists (512 positions a frame in the main family, 256 in the
    // Lyra family, 2048 in the range family).
    explicit EveryExport(int32_t frames) : frames_(frames) {
        // 1e-310 is already subnormal as a double, 3e300 is finite as a double but too large for a
        // float, and 1e38 fits a float only until it is multiplied by 4 or more.
        const double numbers[] = {0.1, 1.0 / 3, -2.5e-7, 1e-310, 3e300, 7.0, -0.3, 1e38};
        for (int c = 0; c < 32; ++c) {
            // The step of 3 pairs each gain with an offset of a different kind: channel index 0
            // gets gain 0.1 with offset 1e-310 / 7, and index 3 gets the subnormal gain with
            // offset -0.3 / 7.
            const double gain = numbers[c % 8], offset = numbers[(c + 3) % 8] / 7;
            main_.set(c, gain, -gain / 3, offset);
            // The positive gain grows with the range (once, twice, three times), so a value
            // converted with the wrong range's gain differs.
            for (int r = 0; r < 3; ++r) range_.set(r, c, gain * (r + 1), gain / 3, offset);
            if (c < 16) lyra_.set(c, gain, offset);
        }
        lyra_.codeScale(1000);
        for (int c = 0; c < 16; ++c)
            linearity_.row(c, {-5000, -100, 200, 3000}, {1.1, 0.0, 1.0 / 3, 0.9, 2.0});
        mainList_ = pairedList<ScanList>(256);
        rangeList_ = pairedList<RangeScanList>(1024);
        // With 3 as the second argument the list holds marks instead of channels: positions 0, 3,
        // 6 and so on are left out.
        mainSelection_ = pairedList<ScanList>(256, 3);
        rangeSelection_ = pairedList<RangeScanList>(1024, 3);
        lyraList_ = makeList<ScanList>(256, {});
        for (int i = 0; i < 256; ++i) {
            lyraList_->listA[i] = 1 + i % 16;
            // The Lyra calls use this selection too, and their frames follow listA alone.
            // Rewriting listA gives them a pattern of their own (entries 2, 7, 12 and so on left
            // out, 51 of 256), while listB keeps the every-third marks for the main family.
            mainSelection_->listA[i] = i % 5 != 2;
        }
        // The lists must be filled before this point, because the tags of the words are read back
        // from them.
        mainWords_ = wordsOf<Word24Form>(*mainList_, 512);
        rangeWords_ = wordsOf<Word18Form>(*rangeList_, 2048);
        lyraWords_.resize(static_cast<size_t>(frames) * 256);
        // 256 is a multiple of 16, so slot % 16 stays in step with lyraList_ in every frame.
        for (size_t slot = 0; slot < lyraWords_.size(); ++slot)
            lyraWords_[slot] = word24(1 + static_cast<int>(slot % 16), codeAt(slot));
        // The same blocks with one word of the last frame carrying another channel's tag.
        brokenMain_ = mainWords_;
        // Flipping a tag bit is sure to change the tag, whatever channel the word had. The word is
        // at position 312 of the last frame, which the selection keeps (entry 156 of listA, 156 %
        // 5 = 1). The index counts back from the end, so there must be at least one frame.
        brokenMain_[brokenMain_.size() - 200] ^= 1u << Word24Form::kTagShift;
        brokenRange_ = rangeWords_;
        // Position 1348 of the last frame, also kept by its selection (1348 % 3 = 1).
        brokenRange_[brokenRange_.size() - 700] ^= 1u << Word18Form::kTagShift;
        brokenLyra_ = lyraWords_;
        // Position 226 of the last frame, kept as well (226 % 5 = 1).
        brokenLyra_[brokenLyra_.size() - 30] ^= 1u << Word24Form::kTagShift;
        // The Lyra family has 16 channels, so entry 17 is out of range. The words carry the same
        // channels as the list, so a tag mismatch cannot be the cause of the refusal.
        refusingList_ = makeList<ScanList>(3, {1, 17, 2});
        refusingWords_ = {word24(1, 5), word24(17, 5), word24(2, 5)};
    }

    // Calls every export once or more; `after()` runs after each call.
    template <class After>
    std::vector<unsigned char> run(After after) {
        Collected out;
        const Api& a = api();
        // All 64 bytes are collected after each block call, including those behind the text, so
        // they need a known content from the start.
        std::memset(text_, 0, sizeof text_);
        for (uint32_t word : {0x00000003u, 0x00FFFFF0u, 0x007FFFFFu, 0x00800000u}) {
            out.add(a.ostrelMath_cod2val(main_.get(), word, static_cast<int32_t>(word % 32)));
            after();
            // The remainder by 29 stays below the 32 channels and gives 3, 4, 9 and 10 for the
            // four words, where the remainder by 32 above gives 3, 16, 31 and 0.
            out.add(a.ostrelmMath_cod2val(range_.offsets.get(), range_.gains.get(), 1, word,
                                          static_cast<int32_t>(word % 29)));
            after();
            // Set anew for each word, so that a call that writes nothing leaves 0 and not the
            // previous result.
            double value = 0;
            out.add(a.ostrelMath_lyracod2val(lyra_.get(), linearity_.get(), word,
                                             static_cast<int32_t>(word % 16), &value));
            out.add(value);
            after();
        }
        for (bool selected : {false, true}) {
            main_.selectedOnly(selected);
            range_.selectedOnly(selected);
            lyra_.selectedOnly(selected);
            for (bool broken : {false, true}) {
                translations(out, after, broken);
                transpositions(out, after, broken);
            }
        }
        // The loop ends with the flag set, and the next call passes no selection.
        lyra_.selectedOnly(false);
        // values_ is empty in a new object. This call relies on the size that the last
        // transpositions() gave it, so it has to stay behind the loop.
        out.add(a.ostrelMath_LYRAtranslateResults(linearity_.get(), lyra_.get(),
                                                  refusingList_.get(), nullptr,
                                                  refusingWords_.data(), values_.data(), 1, text_));
        after();
        checks(out, after);
        return out.bytes;
    }

    size_t mainWordCount() const { return mainWords_.size(); }

private:
    // Works on object representations: 0.0 and -0.0, or two NaNs with different payloads, count as
    // different. Types with padding should not be added, since padding bytes are not determined. A
    // char array is added whole, including what follows its terminator.
    struct Collected {
        std::vector<unsigned char> bytes;
        template <class T>
        void add(const T& value) {
            addBytes(&value, sizeof value);
        }
        void addBytes(const void* data, size_t size) {
            const auto* first = static_cast<const unsigned char*>(data);
            bytes.insert(bytes.end(), first, first + size);
        }
    };

    // A paired list of `length` entries naming every channel in turn; as a selection (`every` > 0),
    // every `every`-th position left out.
    template <class List>
    static std::unique_ptr<List> pairedList(int32_t length, int every = 0) {
        auto list = makeList<List>(length, {});
        // 7 shares no factor with 32, so any 32 positions in a row within a group of 64 name each
        // channel once: positions 0, 1 and 2 give channels 1, 8 and 15. j / 64 shifts the order by
        // one from group to group, so position 64 starts with channel 2. j % every is evaluated
        // only when `every` is not 0.
        for (int32_t j = 0; j < 2 * length; ++j)
            setPosition(*list, j, every == 0 ? 1 + (j * 7 + j / 64) % 32 : j % every != 0);
        return list;
    }
    static int32_t codeAt(size_t slot) {
        // A 24-bit code spread over the whole range (an 18-bit word keeps its low bits).
        return static_cast<int32_t>(static_cast<uint32_t>(slot * 2654435761u) >> 8) - (1 << 23);
    }
    // The words of `frames_` frames of a paired list of `length` positions, in word form `Form`.
    template <class Form, class List>
    std::vector<uint32_t> wordsOf(const List& list, int32_t length) const {
        std::vector<uint32_t> words(static_cast<size_t>(frames_) * static_cast<size_t>(length));
        for (size_t slot = 0; slot < words.size(); ++slot) {
            const int32_t j = static_cast<int32_t>(slot % static_cast<size_t>(length));
            // List entries count channels from 1, tags from 0.
            const auto tag = static_cast<uint32_t>(caller_records::pairedPosition(list, j) - 1);
            words[slot] = caller_records::wordOf<Form>(tag, codeAt(slot));
        }
        return words;
    }

    // Runs the f64 and then the f32 translation of each family into the same storage. After a call
    // that stops early, the rest of the collected block shows the bytes of the calls before it, so
    // a write past the stopping point would show.
    template <class After>
    void translations(Collected& out, After& after, bool broken) {
        const Api& a = api();
        const uint32_t* main = (broken ? brokenMain_ : mainWords_).data();
        const uint32_t* range = (broken ? brokenRange_ : rangeWords_).data();
        const uint32_t* module = (broken ? brokenLyra_ : lyraWords_).data();

        const auto collect = [&](int32_t status, size_t words, size_t size) {
            out.add(status);
            out.addBytes(values_.data(), words * size);
            out.addBytes(text_, sizeof text_);
            after();
        };
        // The range block is the longest of the three (2048 words a frame against 512 and 256), so
        // its count is enough room for each call.
        const size_t mainCount = mainWords_.size(), rangeCount = rangeWords_.size(),
                     moduleCount = lyraWords_.size();
        values_.assign(rangeCount, 0.0);
        auto* floats = reinterpret_cast<float*>(values_.data());
        collect(a.ostrelMath_translateResults(main_.get(), mainList_.get(), mainSelection_.get(),
                                              main, values_.data(), frames_, text_),
                mainCount, 8);
        collect(
            a.ostrelMath_translateResultsFloat(main_.get(), mainList_.get(), mainSelection_.get(),
                                               main, floats, frames_, text_),
            mainCount, 4);
        collect(a.ostrelmMath_translateResults(range_.offsets.get(), range_.gains.get(),
                                               rangeList_.get(), rangeSelection_.get(), range,
                                               values_.data(), frames_, text_),
                rangeCount, 8);
        collect(a.ostrelmMath_translateResultsFloat(range_.offsets.get(), range_.gains.get(),
                                                    rangeList_.get(), rangeSelection_.get(), range,
                                                    floats, frames_, text_),
                rangeCount, 4);
        collect(a.ostrelMath_LYRAtranslateResults(linearity_.get(), lyra_.get(), lyraList_.get(),
                                                  mainSelection_.get(), module, values_.data(),
                                                  frames_, text_),
                moduleCount, 8);
        collect(a.ostrelMath_LYRAtranslateResultsFloat(linearity_.get(), lyra_.get(),
                                                       lyraList_.get(), mainSelection_.get(),
                                                       module, floats, frames_, text_),
                moduleCount, 4);
    }

    template <class After>
    void transpositions(Collected& out, After& after, bool broken) {
        const Api& a = api();
        // Every channel wanted, each array as long as the block (more than any channel needs).
        values_.assign(rangeWords_.size() * 32 / 8, 0.0);
        double* channel[32];
        // Each channel gets 256 doubles a frame. The most a channel needs is 64, in the range
        // family, whose 2048 positions name each of the 32 channels equally often.
        for (int c = 0; c < 32; ++c) channel[c] = values_.data() + c * rangeWords_.size() / 8;
        const auto collect = [&](int32_t status) {
            out.add(status);
            // The whole storage is collected, not just the expected results, so a write beyond a
            // channel's share is seen too.
            out.addBytes(values_.data(), values_.size() * sizeof(double));
            out.addBytes(text_, sizeof text_);
            after();
        };
        collect(a.ostrelMath_transposeResults(main_.get(), mainList_.get(), mainSelection_.get(),
                                              (broken ? brokenMain_ : mainWords_).data(), channel,
                                              frames_, text_));
        collect(a.ostrelmMath_transposeResults(
            range_.offsets.get(), range_.gains.get(), rangeList_.get(), rangeSelection_.get(),
            (broken ? brokenRange_ : rangeWords_).data(), channel, frames_, text_));
        collect(a.ostrelMath_LYRAtransposeResults(
            linearity_.get(), lyra_.get(), lyraList_.get(), mainSelection_.get(),
            (broken ? brokenLyra_ : lyraWords_).data(), channel, frames_, text_));
    }

    template <class After>
    void checks(Collected& out, After& after) {
        const Api& a = api();
        // The first difference equals its tolerance of 1000 exactly. 1.1 - 1.0 comes out slightly
        // above 0.1 in double arithmetic. The fourth difference, about 2.8e308, overflows, and the
        // last is the smallest subnormal, which becomes 0 when denormals are treated as zero.
        struct Abs {
            double reference, measured, tolerance;
        } const absolute[] = {{7048104000, 7048105000, 1000}, {1.0, 1.1, 0.1},
                              {1e-300, 2.5e-300, 1e-300},     {1.7976931348623157e308, -1e308, 1},
                              {12345678, 12345670, 5},        {4.9e-324, 0, 0}};
        for (const Abs& c : absolute) {
            double difference = 0;
            out.add(
                a.ostrelMath_povCheckValueAbs(c.reference, c.measured, c.tolerance, &difference));
            out.add(difference);
            after();
            out.add(
                a.ostrelmMath_povCheckValueAbs(c.reference, c.measured, c.tolerance, &difference));
            out.add(difference);
            after();
        }
        // Among the cases are a normalising value of 0 and a pair whose quotient, 1e300 / 1e-300,
        // is beyond the range of a double.
        struct Proc {
            double normalising, reference, measured, permissible;
        } const reduced[] = {{10, 5, 5.012, 0.15},      {0, 5, 5.1, 0.15},
                             {100, 0, 0.000003, 1e-5},  {1, 0, 1.5, 0.15},
                             {100, 0, 1.0449, 0.05},    {1e-300, 0, 1e300, 2.5},
                             {100, 0, 5, 1e300 * 10.0}, {3, 1, 2, 0.995}};
        for (const Proc& c : reduced) {
            char tolerance[16], error[16];
            // Both arrays are collected at full size, so the bytes a call does not write must be
            // defined.
            std::memset(tolerance, 0, sizeof tolerance);
            std::memset(error, 0, sizeof error);
            out.add(a.ostrelMath_povCheckValueProc(c.normalising, c.reference, c.measured,
                                                   c.permissible, tolerance, error));
            after();
            out.add(a.ostrelmMath_povCheckValueProc(c.normalising, c.reference, c.measured,
                                                    c.permissible, tolerance, error));
            after();
            out.add(tolerance);
            out.add(error);
        }
    }

    int32_t frames_;
    Calibration main_;
    RangeCalibration range_;
    LyraCalibration lyra_;
    Linearity linearity_;
    std::unique_ptr<ScanList> mainList_, mainSelection_, lyraList_, refusingList_;
    std::unique_ptr<RangeScanList> rangeList_, rangeSelection_;
    std::vector<uint32_t> mainWords_, rangeWords_, lyraWords_;
    std::vector<uint32_t> brokenMain_, brokenRange_, brokenLyra_, refusingWords_;
    // Output storage for all block calls. The f32 translations write into it through a float
    // pointer, for which the alignment of double is sufficient.
    std::vector<double> values_;
    char text_[64] = {};
};

}  // namespace testing_support
