#include "encoding.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace ostrel::host {

namespace {

// Values are encoded in blocks of this many: the two forward passes each convert a block with one
// call of the block translation.
constexpr int kBlock = 512;

std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// |value - converted|, exactly, as an unevaluated sum hi + lo (hi the rounded difference): two
// distances compare exactly by hi, then lo.
struct Distance {
    double hi, lo;
    bool operator<(const Distance& other) const {
        return hi < other.hi || (hi == other.hi && lo < other.lo);
    }
    bool operator==(const Distance& other) const { return hi == other.hi && lo == other.lo; }
};

Distance distanceOf(double value, double converted) {
    double hi = value - converted;
    double back = hi - value;
    double lo = (value - (hi - back)) + (-converted - back);
    if (hi < 0 || (hi == 0 && lo < 0)) return {-hi, -lo};
    return {hi, lo};
}

// Of two codes at the same distance, the one the rule keeps: nearer zero, the positive of c, -c.
int32_t nearerZero(int32_t a, int32_t b) {
    int64_t magnitudeA = std::abs(static_cast<int64_t>(a));
    int64_t magnitudeB = std::abs(static_cast<int64_t>(b));
    if (magnitudeA != magnitudeB) return magnitudeA < magnitudeB ? a : b;
    return std::max(a, b);
}

// Of two candidate codes with their values, the one nearer `value` by the rule.
int32_t nearerCode(double value, int32_t a, double valueA, int32_t b, double valueB) {
    // Rounding keeps the order of the exact distances: only rounded ones that are equal need
    // their remainders.
    double roughA = std::fabs(value - valueA), roughB = std::fabs(value - valueB);
    if (roughA < roughB) return a;
    if (roughB < roughA) return b;
    Distance da = distanceOf(value, valueA), db = distanceOf(value, valueB);
    if (da < db) return a;
    if (db < da) return b;
    return nearerZero(a, b);
}

// The gap between x and the next double away from zero: an upper bound of the rounding of any
// result no larger in magnitude than x.
double unitAbove(double x) {
    x = std::fabs(x);
    return std::nextafter(x, std::numeric_limits<double>::infinity()) - x;
}

// Whether code × gain − offset, each step rounded, gives every code of a sign its own value: the
// exact values lie |gain| apart, and the two roundings move each by at most half a unit of the
// product's and of the result's largest magnitude.
bool linearIsStrict(double gain, double offset, int codeBits) {
    double product = std::ldexp(std::fabs(gain), codeBits - 1);
    double result = (product + std::fabs(offset)) * (1 + 0x1p-50);
    return std::fabs(gain) > unitAbove(product) + unitAbove(result);
}

}  // namespace

// The records one channel is converted with, a one-channel scan list for the block translation,
// and the first guess of a code.
class ChannelForward {
public:
    ChannelForward(const FamilyTraits& traits, int channelIndex, double offset)
        : traits_(traits), channelIndex_(channelIndex), offset_(offset) {}
    virtual ~ChannelForward() = default;

    const FamilyTraits& traits() const { return traits_; }
    int channelIndex() const { return channelIndex_; }
    int32_t lowestCode() const { return -(int32_t{1} << (traits_.codeBits - 1)); }
    int32_t highestCode() const { return (int32_t{1} << (traits_.codeBits - 1)) - 1; }
    uint32_t wordOf(int32_t code) const {
        uint32_t mask = (uint32_t{1} << traits_.codeBits) - 1;
        return (static_cast<uint32_t>(channelIndex_) << traits_.tagShift) |
               (static_cast<uint32_t>(code) & mask);
    }

    virtual double single(int32_t code) const = 0;
    // At most kBlock codes.
    virtual void block(const int32_t* codes, int count, double* values) const = 0;
    // First guesses within [branch.lo, branch.hi], not necessarily right.
    virtual void guess(const double* values, int count, const ChannelEncoder::Branch& branch,
                       int32_t* codes) const {
        double inverse = 1 / branch.gain, inverseBelowZero = 1 / branch.gainBelowZero;
        for (int i = 0; i < count; ++i) {
            double shifted = values[i] + offset_;
            double code = shifted * inverse;
            codes[i] = clampedCode(code >= 0 ? code : shifted * inverseBelowZero, branch);
        }
    }

    static int32_t clampedCode(double code, const ChannelEncoder::Branch& branch) {
        if (!(code >= branch.lo)) return branch.lo;  // NaN too
        if (code >= branch.hi) return branch.hi;
        // Rounded by adding and taking away 1.5 × 2^52 (two additions, no library call): a
        // guess, so the caller's rounding mode may move it without harm.
        return static_cast<int32_t>((code + 0x1.8p52) - 0x1.8p52);
    }

protected:
    // The words of `codes` with the channel's tag, for the block translation.
    void wordsOf(const int32_t* codes, int count, uint32_t* words) const {
        for (int i = 0; i < count; ++i) words[i] = wordOf(codes[i]);
    }
    [[noreturn]] void refused(int32_t status) const {
        throw EncodingError("channel " + std::to_string(channelIndex_ + 1) +
                            ": the library refused the conversion (status " +
                            std::to_string(status) + ")");
    }

    const FamilyTraits& traits_;
    const int channelIndex_;
    const double offset_;
};

namespace {

class MainForward final : public ChannelForward {
public:
    MainForward(const CalibrationSet& calibration, int c)
        : ChannelForward(traitsOf(Family::Main), c, calibration.offset[c]) {
        pairs_[c] = calibration.gains[c];
        calibration_.offset[c] = calibration.offset[c];
        calibration_.gains = pairs_;
        list_.listLength = 1;
        list_.listA[0] = list_.listB[0] = c + 1;
    }
    MainForward(const MainForward&) = delete;

    double single(int32_t code) const override {
        return ostrelMath_cod2val(&calibration_, wordOf(code), channelIndex_);
    }
    void block(const int32_t* codes, int count, double* values) const override {
        // A frame is two positions, both this channel's: an odd count takes one word more.
        uint32_t words[kBlock + 1];
        double out[kBlock + 1];
        wordsOf(codes, count, words);
        words[count] = words[0];
        int32_t status = ostrelMath_translateResults(&calibration_, &list_, nullptr, words, out,
                                                     (count + 1) / 2, nullptr);
        if (status != 0) refused(status);
        std::memcpy(values, out, static_cast<size_t>(count) * sizeof(double));
    }
    const GainPair& pair() const { return pairs_[channelIndex_]; }

private:
    GainPair pairs_[32] = {};
    CalibrationSet calibration_ = {};
    ScanList list_ = {};
};

class RangeForward final : public ChannelForward {
public:
    RangeForward(const RangeOffsetTable& offsets, const RangeGainTable& gains, int range, int c)
        : ChannelForward(traitsOf(Family::Range), c, offsets.offset[range][c]), range_(range) {
        offsets_.offset[range][c] = offsets.offset[range][c];
        gains_.pair[range][c] = gains.pair[range][c];
        list_.listLength = 1;
        list_.listA[0] = list_.listB[0] = c + 1;
        for (int32_t& groupRange : list_.groupRange) groupRange = range;
    }
    RangeForward(const RangeForward&) = delete;

    double single(int32_t code) const override {
        return ostrelmMath_cod2val(&offsets_, &gains_, range_, wordOf(code), channelIndex_);
    }
    void block(const int32_t* codes, int count, double* values) const override {
        uint32_t words[kBlock + 1];
        double out[kBlock + 1];
        wordsOf(codes, count, words);
        words[count] = words[0];
        int32_t status = ostrelmMath_translateResults(&offsets_, &gains_, &list_, nullptr, words,
                                                      out, (count + 1) / 2, nullptr);
        if (status != 0) refused(status);
        std::memcpy(values, out, static_cast<size_t>(count) * sizeof(double));
    }
    const GainPair& pair() const { return gains_.pair[range_][channelIndex_]; }

private:
    int range_;
    RangeOffsetTable offsets_ = {};
    RangeGainTable gains_ = {};
    RangeScanList list_ = {};
};

class LyraForward final : public ChannelForward {
public:
    LyraForward(const LyraCalibrationSet& calibration, const LinearityTable* table, int c)
        : ChannelForward(traitsOf(Family::Lyra), c, calibration.offset[c]) {
        gains_[c] = calibration.gains[c];
        calibration_.offset[c] = calibration.offset[c];
        calibration_.gains = gains_;
        calibration_.codeScale = calibration.codeScale;
        calibration_.linearityOff = calibration.linearityOff;
        if (corrected()) {
            std::memcpy(table_.coefficient[c], table->coefficient[c], sizeof table_.coefficient[c]);
            std::memcpy(table_.breakpoint[c], table->breakpoint[c], sizeof table_.breakpoint[c]);
        }
        list_.listLength = 1;
        list_.listA[0] = c + 1;
    }
    LyraForward(const LyraForward&) = delete;

    bool corrected() const { return calibration_.linearityOff == 0; }
    double codeScale() const { return calibration_.codeScale; }
    double gain() const { return gains_[channelIndex_]; }

    double single(int32_t code) const override {
        double value = 0;
        int32_t status =
            ostrelMath_lyracod2val(&calibration_, &table_, wordOf(code), channelIndex_, &value);
        if (status != 0) refused(status);
        return value;
    }
    void block(const int32_t* codes, int count, double* values) const override {
        uint32_t words[kBlock];
        wordsOf(codes, count, words);
        int32_t status = ostrelMath_LYRAtranslateResults(&table_, &calibration_, &list_, nullptr,
                                                         words, values, count, nullptr);
        if (status != 0) refused(status);
    }

    // With the correction: code ≈ (value × divisor + offset) / gain, the divisor taken at the
    // level of the previous guess, a few rounds until the level holds.
    void guess(const double* values, int count, const ChannelEncoder::Branch& branch,
               int32_t* codes) const override {
        if (!corrected()) return ChannelForward::guess(values, count, branch, codes);
        double gain = gains_[channelIndex_];
        for (int i = 0; i < count; ++i) {
            double code = (values[i] + offset_) / gain;
            for (int round = 0; round < 4; ++round) {
                double level = levelOf(code);
                double next = (values[i] * divisorAt(level) + offset_) / gain;
                bool settled = levelOf(next) == level;
                code = next;
                if (settled) break;
            }
            codes[i] = clampedCode(code, branch);
        }
    }

private:
    double levelOf(double code) const {
        code = std::clamp(code, double(lowestCode()), double(highestCode()));
        return std::trunc(std::trunc(code) / calibration_.codeScale);
    }
    // The divisor of the correction curve at `level`, as the library's rule searches the row.
    double divisorAt(double level) const {
        const int32_t* breakpoints = table_.breakpoint[channelIndex_];
        const double* coefficients = table_.coefficient[channelIndex_];
        int i = 0;
        while (i < 10 && breakpoints[i] != 0 && !(level < breakpoints[i])) ++i;
        if (i == 0) return coefficients[0];
        if (i == 10 || breakpoints[i] == 0) return coefficients[i - 1];
        double p = level - breakpoints[i - 1];
        double q = double(breakpoints[i]) - breakpoints[i - 1];
        return p * (coefficients[i] - coefficients[i - 1]) / q + coefficients[i - 1];
    }

    double gains_[16] = {};
    LyraCalibrationSet calibration_ = {};
    LinearityTable table_ = {};
    ScanList list_ = {};
};

[[noreturn]] void refuseChannel(int channelIndex, const std::string& why) {
    throw EncodingError("channel " + std::to_string(channelIndex + 1) +
                        " cannot be encoded: " + why);
}

// The branches of a map linear on each sign: one when it is monotone across zero (both gains of
// one sign), else one a sign.
std::vector<ChannelEncoder::Branch> linearBranches(const ChannelForward& forward,
                                                   double positiveGain, double negativeGain,
                                                   double offset) {
    int bits = forward.traits().codeBits;
    if (!std::isfinite(positiveGain) || !std::isfinite(negativeGain) || !std::isfinite(offset))
        refuseChannel(forward.channelIndex(), "its gains and offset are not all finite numbers");
    auto sign = [](double gain) { return gain > 0 ? 1 : gain < 0 ? -1 : 0; };
    int32_t lo = forward.lowestCode(), hi = forward.highestCode();
    if (sign(positiveGain) != 0 && sign(positiveGain) == sign(negativeGain)) {
        bool strict = linearIsStrict(positiveGain, offset, bits) &&
                      linearIsStrict(negativeGain, offset, bits) &&
                      forward.single(-1) != forward.single(0);
        return {{lo, hi, sign(positiveGain), strict, positiveGain, negativeGain}};
    }
    return {
        {lo, -1, sign(negativeGain),
         negativeGain != 0 && linearIsStrict(negativeGain, offset, bits), negativeGain,
         negativeGain},
        {0, hi, sign(positiveGain), positiveGain != 0 && linearIsStrict(positiveGain, offset, bits),
         positiveGain, positiveGain}};
}

// The LYRA map with the correction on, swept over every code: one branch when it never turns
// back, strict when no two neighbouring codes share a value; a refusal otherwise.
ChannelEncoder::Branch sweptBranch(const LyraForward& forward) {
    int32_t lo = forward.lowestCode(), hi = forward.highestCode();
    int direction = 0;
    bool strict = true;
    int32_t codes[kBlock];
    double values[kBlock];
    double previous = 0;
    for (int64_t first = lo; first <= hi; first += kBlock) {
        int count = static_cast<int>(std::min<int64_t>(kBlock, hi - first + 1));
        for (int i = 0; i < count; ++i) codes[i] = static_cast<int32_t>(first + i);
        try {
            forward.block(codes, count, values);
        } catch (const EncodingError&) {
            for (int i = 0; i < count; ++i) {
                try {
                    forward.single(codes[i]);
                } catch (const EncodingError&) {
                    refuseChannel(forward.channelIndex(), "the code scale leaves code " +
                                                              std::to_string(codes[i]) +
                                                              " without a level");
                }
            }
            throw;
        }
        for (int i = 0; i < count; ++i) {
            if (!std::isfinite(values[i]))
                refuseChannel(forward.channelIndex(), "code " + std::to_string(codes[i]) +
                                                          " converts to " + numberText(values[i]));
            if (first + i == lo) {
                previous = values[i];
                continue;
            }
            int step = values[i] > previous ? 1 : values[i] < previous ? -1 : 0;
            if (step == 0) strict = false;
            if (direction == 0) direction = step;
            if (step != 0 && step != direction)
                refuseChannel(forward.channelIndex(),
                              "its values turn back at code " + std::to_string(codes[i]) + " (" +
                                  numberText(previous) + " at code " +
                                  std::to_string(codes[i] - 1) + ", then " + numberText(values[i]) +
                                  "), so a value there has codes far apart; the linearity "
                                  "correction would have to rise with the level");
            previous = values[i];
        }
    }
    return {lo, hi, direction, strict, forward.gain(), forward.gain()};
}

}  // namespace

ChannelEncoder::ChannelEncoder(std::shared_ptr<const ChannelForward> forward,
                               std::vector<Branch> branches,
                               std::shared_ptr<const LevelTable> levels)
    : forward_(std::move(forward)), branches_(std::move(branches)), levels_(std::move(levels)) {
    settleSpan();
}

struct LevelTable {
    std::vector<ChannelEncoder::Branch> branches;  // one a level, in code order
    std::vector<double> first, last;               // each level's values at its ends
    std::vector<double> low, high;                 // each level's least and greatest w
    int sign = 1;  // +1 where the values rise with the code overall, else -1: w = sign × value
    std::vector<double> greatestUpTo;  // the greatest w of the levels up to each
    std::vector<int> greatestAt;       // the level that has it
    std::vector<double> leastFrom;     // the least w of the levels from each on
    std::vector<int> leastAt;
};

namespace {

// The levels of a corrected LYRA channel, or none when there are more than 2^20 of them.
std::shared_ptr<LevelTable> levelTableOf(const LyraForward& forward) {
    double scale = forward.codeScale();
    int32_t lo = forward.lowestCode(), hi = forward.highestCode();
    auto levelOf = [&](int32_t code) { return std::trunc(double(code) / scale); };
    for (int32_t end : {lo, hi}) {
        double level = levelOf(end);
        if (!(level >= -0x1p31 && level < 0x1p31))
            refuseChannel(forward.channelIndex(),
                          "the code scale leaves code " + std::to_string(end) + " without a level");
    }
    if (std::fabs(levelOf(hi) - levelOf(lo)) >= 0x1p20) return nullptr;

    auto table = std::make_shared<LevelTable>();
    std::vector<int32_t> ends;
    int64_t width = static_cast<int64_t>(std::ceil(std::fabs(scale))) + 1;
    for (int64_t start = lo; start <= hi;) {
        double level = levelOf(static_cast<int32_t>(start));
        // The last code of the level: the level changes within `width` codes.
        int64_t inLevel = start, beyond = std::min<int64_t>(hi + int64_t{1}, start + width + 1);
        while (beyond <= hi && levelOf(static_cast<int32_t>(beyond)) == level)
            beyond = std::min<int64_t>(hi + int64_t{1}, beyond + width);
        while (beyond - inLevel > 1) {
            int64_t middle = inLevel + (beyond - inLevel) / 2;
            (levelOf(static_cast<int32_t>(middle)) == level ? inLevel : beyond) = middle;
        }
        ends.push_back(static_cast<int32_t>(start));
        ends.push_back(static_cast<int32_t>(inLevel));
        start = inLevel + 1;
    }
    std::vector<double> values(ends.size());
    for (size_t i = 0; i < ends.size(); i += kBlock) {
        int count = static_cast<int>(std::min<size_t>(kBlock, ends.size() - i));
        forward.block(ends.data() + i, count, values.data() + i);
    }
    size_t levels = ends.size() / 2;
    bool linearStrict = linearIsStrict(forward.gain(), 0, forward.traits().codeBits);
    for (size_t k = 0; k < levels; ++k) {
        int32_t first = ends[2 * k], last = ends[2 * k + 1];
        double a = values[2 * k], b = values[2 * k + 1];
        for (double x : {a, b})
            if (!std::isfinite(x))
                refuseChannel(forward.channelIndex(), "code " +
                                                          std::to_string(x == a ? first : last) +
                                                          " converts to " + numberText(x));
        int direction = b > a ? 1 : b < a ? -1 : 0;
        // Within a level the divisor is fixed: neighbouring codes keep apart when the mean step
        // clears the roundings of the product, the difference and the quotient by a margin.
        double step = last > first ? std::fabs(b - a) / (double(last) - first) : 0;
        bool strict = last == first ||
                      (linearStrict && step > 8 * unitAbove(std::max(std::fabs(a), std::fabs(b))));
        table->branches.push_back({first, last, direction, strict, forward.gain(), forward.gain()});
        table->first.push_back(a);
        table->last.push_back(b);
    }
    table->sign = table->last.back() >= table->first.front() ? 1 : -1;
    std::vector<double>& low = table->low;
    std::vector<double>& high = table->high;
    low.resize(levels);
    high.resize(levels);
    for (size_t k = 0; k < levels; ++k) {
        double a = table->sign * table->first[k], b = table->sign * table->last[k];
        low[k] = std::min(a, b);
        high[k] = std::max(a, b);
    }
    table->greatestUpTo.resize(levels);
    table->greatestAt.resize(levels);
    table->leastFrom.resize(levels);
    table->leastAt.resize(levels);
    for (size_t k = 0; k < levels; ++k) {
        bool greater = k == 0 || high[k] > table->greatestUpTo[k - 1];
        table->greatestUpTo[k] = greater ? high[k] : table->greatestUpTo[k - 1];
        table->greatestAt[k] = greater ? static_cast<int>(k) : table->greatestAt[k - 1];
    }
    for (size_t k = levels; k-- > 0;) {
        bool less = k == levels - 1 || low[k] < table->leastFrom[k + 1];
        table->leastFrom[k] = less ? low[k] : table->leastFrom[k + 1];
        table->leastAt[k] = less ? static_cast<int>(k) : table->leastAt[k + 1];
    }
    return table;
}

}  // namespace

ChannelEncoder ChannelEncoder::main(const CalibrationSet& calibration, int channelIndex) {
    auto forward = std::make_shared<MainForward>(calibration, channelIndex);
    const GainPair& pair = forward->pair();
    auto branches = linearBranches(*forward, pair.positiveGain, pair.negativeGain,
                                   calibration.offset[channelIndex]);
    return ChannelEncoder(std::move(forward), std::move(branches));
}

ChannelEncoder ChannelEncoder::range(const RangeOffsetTable& offsets, const RangeGainTable& gains,
                                     int range, int channelIndex) {
    auto forward = std::make_shared<RangeForward>(offsets, gains, range, channelIndex);
    const GainPair& pair = forward->pair();
    auto branches = linearBranches(*forward, pair.positiveGain, pair.negativeGain,
                                   offsets.offset[range][channelIndex]);
    return ChannelEncoder(std::move(forward), std::move(branches));
}

ChannelEncoder ChannelEncoder::lyra(const LyraCalibrationSet& calibration,
                                    const LinearityTable* linearityTable, int channelIndex) {
    auto forward = std::make_shared<LyraForward>(calibration, linearityTable, channelIndex);
    std::vector<Branch> branches;
    if (forward->corrected()) {
        if (auto levels = levelTableOf(*forward))
            return ChannelEncoder(std::move(forward), levels->branches, levels);
        branches = {sweptBranch(*forward)};
    } else
        branches = linearBranches(*forward, forward->gain(), forward->gain(),
                                  calibration.offset[channelIndex]);
    return ChannelEncoder(std::move(forward), std::move(branches));
}

const FamilyTraits& ChannelEncoder::traits() const {
    return forward_->traits();
}
int ChannelEncoder::channel() const {
    return forward_->channelIndex() + 1;
}
int32_t ChannelEncoder::lowestCode() const {
    return forward_->lowestCode();
}
int32_t ChannelEncoder::highestCode() const {
    return forward_->highestCode();
}
uint32_t ChannelEncoder::wordOf(int32_t code) const {
    return forward_->wordOf(code);
}
double ChannelEncoder::value(int32_t code) const {
    return forward_->single(code);
}

void ChannelEncoder::values(const int32_t* codes, size_t count, double* out) const {
    for (size_t first = 0; first < count; first += kBlock)
        forward_->block(codes + first, static_cast<int>(std::min<size_t>(kBlock, count - first)),
                        out + first);
}

// The span from the branches' ends (each branch is monotone), and the code each end is encoded
// to: the rule's code of that value, so a clipped value gets what the value at the end would.
void ChannelEncoder::settleSpan() {
    least_ = std::numeric_limits<double>::infinity();
    greatest_ = -least_;
    for (const Branch& branch : branches_) {
        for (int32_t end : {branch.lo, branch.hi}) {
            double value = forward_->single(end);
            if (!std::isfinite(value))
                refuseChannel(forward_->channelIndex(),
                              "code " + std::to_string(end) + " converts to " + numberText(value));
            least_ = std::min(least_, value);
            greatest_ = std::max(greatest_, value);
        }
    }
    EncodingCounts ignored;
    encode(&least_, 1, &leastCode_, OutOfSpan::Refuse, ignored);
    encode(&greatest_, 1, &greatestCode_, OutOfSpan::Refuse, ignored);
}

void ChannelEncoder::encode(const double* values, size_t count, int32_t* codes, OutOfSpan outOfSpan,
                            EncodingCounts& counts) const {
    for (size_t first = 0; first < count; first += kBlock)
        encodeBlock(values + first, static_cast<int>(std::min<size_t>(kBlock, count - first)),
                    codes + first, outOfSpan, counts, first);
}

void ChannelEncoder::encodeWords(const double* values, size_t valueStride, size_t count,
                                 uint32_t* words, size_t wordStride, OutOfSpan outOfSpan,
                                 EncodingCounts& counts) const {
    double column[kBlock];
    int32_t codes[kBlock];
    for (size_t first = 0; first < count; first += kBlock) {
        int n = static_cast<int>(std::min<size_t>(kBlock, count - first));
        for (int i = 0; i < n; ++i) column[i] = values[(first + i) * valueStride];
        encodeBlock(column, n, codes, outOfSpan, counts, first);
        for (int i = 0; i < n; ++i) words[(first + i) * wordStride] = forward_->wordOf(codes[i]);
    }
}

void ChannelEncoder::encodeBlock(const double* values, int count, int32_t* codes,
                                 OutOfSpan outOfSpan, EncodingCounts& counts,
                                 size_t firstIndex) const {
    // Values within the span are searched; the others take the code of the nearer end.
    double inSpan[kBlock];
    int index[kBlock];
    int searched = 0;
    for (int i = 0; i < count; ++i) {
        double v = values[i];
        if (v >= least_ && v <= greatest_) {
            inSpan[searched] = v;
            index[searched++] = i;
            continue;
        }
        std::string where = "channel " + std::to_string(channel()) + ", value " +
                            std::to_string(firstIndex + static_cast<size_t>(i));
        if (std::isnan(v)) throw EncodingError(where + " is NaN");
        if (outOfSpan == OutOfSpan::Refuse)
            throw EncodingError(where + " (" + numberText(v) + ") is beyond the channel's span " +
                                numberText(least_) + " .. " + numberText(greatest_));
        ++counts.clipped;
        codes[i] = v < least_ ? leastCode_ : greatestCode_;
    }
    if (searched == 0) return;
    if (levels_) {
        int32_t found[kBlock];
        encodeByLevels(inSpan, searched, found);
        for (int i = 0; i < searched; ++i) codes[index[i]] = found[i];
        return;
    }

    int32_t guessed[kBlock], neighbour[kBlock], best[kBlock];
    double guessedValue[kBlock], neighbourValue[kBlock], bestValue[kBlock];
    for (size_t b = 0; b < branches_.size(); ++b) {
        const Branch& branch = branches_[b];
        if (branch.direction == 0) {
            // One value for every code of the branch: the code nearest zero.
            guessed[0] = branch.lo > 0 ? branch.lo : branch.hi < 0 ? branch.hi : 0;
            double value = forward_->single(guessed[0]);
            for (int i = 0; i < searched; ++i) {
                if (b == 0 ||
                    nearerCode(inSpan[i], best[i], bestValue[i], guessed[0], value) == guessed[0]) {
                    best[i] = guessed[0];
                    bestValue[i] = value;
                }
            }
            continue;
        }
        forward_->guess(inSpan, searched, branch, guessed);
        forward_->block(guessed, searched, guessedValue);
        // Written without branches where it can be: which side a value lies on is a coin toss.
        for (int i = 0; i < searched; ++i) {
            double toward = inSpan[i] - guessedValue[i];
            int step = (int{toward > 0} - int{toward < 0}) * branch.direction;
            int32_t next = guessed[i] + step;
            next = next < branch.lo ? branch.lo : next;
            neighbour[i] = next > branch.hi ? branch.hi : next;
        }
        forward_->block(neighbour, searched, neighbourValue);
        for (int i = 0; i < searched; ++i) {
            double v = inSpan[i];
            int32_t code = guessed[i];
            double value = guessedValue[i];
            // The common case: the value between the two, one of them strictly nearer.
            double roughGuess = std::fabs(v - value),
                   roughNeighbour = std::fabs(v - neighbourValue[i]);
            bool between = (v - neighbourValue[i]) * (v - value) <= 0;
            if (neighbour[i] != guessed[i] && between && roughGuess != roughNeighbour) {
                bool takeNeighbour = roughNeighbour < roughGuess;
                code = takeNeighbour ? neighbour[i] : code;
                value = takeNeighbour ? neighbourValue[i] : value;
            } else if (neighbour[i] != guessed[i]) {
                // The neighbour lies on the value's side; past it, the guess was off by more.
                bool pastNeighbour = (v - neighbourValue[i]) * (v - value) > 0;
                if (pastNeighbour) {
                    code = searchBranch(branch, v);
                    value = forward_->single(code);
                } else {
                    code = nearerCode(v, guessed[i], value, neighbour[i], neighbourValue[i]);
                    if (code == neighbour[i]) value = neighbourValue[i];
                }
            } else if (code != branch.lo && code != branch.hi && value != v) {
                code = searchBranch(branch, v);  // NaN guess values and the like
                value = forward_->single(code);
            }
            if (!branch.strict) {
                code = nearerZeroAmongTies(branch, v, code);
                value = forward_->single(code);
            }
            if (b == 0 || nearerCode(v, best[i], bestValue[i], code, value) == code) {
                best[i] = code;
                bestValue[i] = value;
            }
        }
    }
    for (int i = 0; i < searched; ++i) codes[index[i]] = best[i];
}

// Every level that could hold the nearest value: those up to the first whose greatest reaches
// the value hold none above the greatest before it, those after the last whose least reaches down
// to it none below the least after it; the levels between are searched one by one. A level whose
// values do not reach the value offers its end nearer to it, known already; the levels that hold
// it are searched in batches, each through two block translations (a guess between the level's
// ends, and its neighbour on the value's side), and by binary search where the value lies past
// both. The rule orders all candidates, so the order they come in does not matter.
void ChannelEncoder::encodeByLevels(const double* values, int count, int32_t* codes) const {
    const LevelTable& table = *levels_;
    const int levels = static_cast<int>(table.branches.size());
    int32_t best[kBlock];
    double bestValue[kBlock];
    bool any[kBlock] = {};
    auto keep = [&](int i, int32_t code, double converted) {
        if (!any[i] || nearerCode(values[i], best[i], bestValue[i], code, converted) == code) {
            best[i] = code;
            bestValue[i] = converted;
            any[i] = true;
        }
    };

    int pairValue[kBlock], pairLevel[kBlock];
    int pairs = 0;
    int32_t guessed[kBlock], neighbour[kBlock];
    double guessedValue[kBlock], neighbourValue[kBlock];
    auto search = [&] {
        if (pairs == 0) return;
        for (int j = 0; j < pairs; ++j) {
            int k = pairLevel[j];
            const Branch& level = table.branches[k];
            double atLo = table.first[k], atHi = table.last[k];
            double position =
                (values[pairValue[j]] - atLo) / (atHi - atLo) * (double(level.hi) - level.lo) +
                level.lo;
            guessed[j] = ChannelForward::clampedCode(position, level);
        }
        forward_->block(guessed, pairs, guessedValue);
        for (int j = 0; j < pairs; ++j) {
            const Branch& level = table.branches[pairLevel[j]];
            double toward = values[pairValue[j]] - guessedValue[j];
            int step = toward > 0 ? level.direction : toward < 0 ? -level.direction : 0;
            neighbour[j] = std::clamp(guessed[j] + step, level.lo, level.hi);
        }
        forward_->block(neighbour, pairs, neighbourValue);
        for (int j = 0; j < pairs; ++j) {
            const Branch& level = table.branches[pairLevel[j]];
            double v = values[pairValue[j]];
            int32_t code = guessed[j];
            double converted = guessedValue[j];
            if (neighbour[j] != guessed[j]) {
                if ((v - neighbourValue[j]) * (v - converted) > 0) {
                    code = searchBranch(level, v);
                    converted = forward_->single(code);
                } else {
                    code = nearerCode(v, guessed[j], converted, neighbour[j], neighbourValue[j]);
                    if (code == neighbour[j]) converted = neighbourValue[j];
                }
            }
            if (!level.strict) {
                code = nearerZeroAmongTies(level, v, code);
                converted = forward_->single(code);
            }
            keep(pairValue[j], code, converted);
        }
        pairs = 0;
    };

    // The two bounds by doubling steps from where the value would lie if the levels' values
    // rose evenly, then halving: a few steps where the correction is mild, never more than a
    // search of the whole table.
    const double wFirst = table.leastFrom.front(), wLast = table.greatestUpTo.back();
    auto firstAtLeast = [&](const std::vector<double>& rising, double w, int start) {
        int below = start, at = start;  // rising[below] < w <= rising[at], once found
        for (int stride = 1; at < levels && rising[at] < w; stride *= 2)
            below = at, at = std::min(levels, at + stride);
        if (at == start)
            for (int stride = 1; below > -1 && rising[below] >= w; stride *= 2)
                at = below, below = std::max(-1, below - stride);
        while (at - below > 1) {
            int middle = below + (at - below) / 2;
            (rising[middle] < w ? below : at) = middle;
        }
        return at;
    };

    for (int i = 0; i < count; ++i) {
        double w = table.sign * values[i];
        double even = (w - wFirst) / (wLast - wFirst) * (levels - 1);
        int start = even >= 0 && even <= levels - 1 ? static_cast<int>(even) : 0;
        int from = firstAtLeast(table.greatestUpTo, w, start);
        // The last level whose least from it on does not lie above w.
        int to = firstAtLeast(table.leastFrom, std::nextafter(w, HUGE_VAL), start) - 1;
        auto consider = [&](int k) {
            const Branch& level = table.branches[k];
            if (level.direction == 0) {
                keep(i, level.lo > 0 ? level.lo : level.hi < 0 ? level.hi : 0, table.first[k]);
            } else if (w < table.low[k] || w > table.high[k]) {
                bool loEnd = table.sign * table.first[k] ==
                             (w < table.low[k] ? table.low[k] : table.high[k]);
                keep(i, loEnd ? level.lo : level.hi, loEnd ? table.first[k] : table.last[k]);
            } else {
                pairValue[pairs] = i;
                pairLevel[pairs] = k;
                if (++pairs == kBlock) search();
            }
        };
        for (int k = std::max(from, 0); k <= std::min(to, levels - 1); ++k) consider(k);
        if (from > 0) consider(table.greatestAt[from - 1]);
        if (to < levels - 1) consider(table.leastAt[to + 1]);
    }
    search();
    for (int i = 0; i < count; ++i) codes[i] = best[i];
}

// The nearest code of a monotone branch by binary search: the last code whose value does not lie
// past `value`, and the one after it.
int32_t ChannelEncoder::searchBranch(const Branch& branch, double value) const {
    auto notPast = [&](int32_t code) {
        double converted = forward_->single(code);
        return branch.direction > 0 ? converted <= value : converted >= value;
    };
    if (!notPast(branch.lo)) return branch.lo;
    int32_t below = branch.lo, above = branch.hi;  // notPast(below); above unknown
    if (notPast(above)) return above;
    while (above - below > 1) {
        int32_t middle = below + (above - below) / 2;
        (notPast(middle) ? below : above) = middle;
    }
    return nearerCode(value, below, forward_->single(below), above, forward_->single(above));
}

// Where neighbouring codes can share a value, the codes as near to `value` as `code` form a run
// (the branch is monotone): its code nearest zero, found by doubling steps toward zero.
int32_t ChannelEncoder::nearerZeroAmongTies(const Branch& branch, double value,
                                            int32_t code) const {
    int32_t limit = std::clamp(int32_t{0}, branch.lo, branch.hi);
    if (code == limit) return code;
    int step = code > limit ? -1 : 1;
    Distance nearest = distanceOf(value, forward_->single(code));
    auto tied = [&](int32_t c) { return distanceOf(value, forward_->single(c)) == nearest; };
    int32_t inRun = code;
    int64_t stride = 1;
    int64_t outside;  // the first code toward zero known not to tie, or one past the limit
    while (true) {
        int64_t probe = inRun + step * stride;
        if ((step < 0 && probe <= limit) || (step > 0 && probe >= limit)) {
            if (tied(limit)) return limit;
            outside = limit;
            break;
        }
        if (!tied(static_cast<int32_t>(probe))) {
            outside = probe;
            break;
        }
        inRun = static_cast<int32_t>(probe);
        stride *= 2;
    }
    while (std::abs(outside - inRun) > 1) {
        int32_t middle = static_cast<int32_t>(inRun + (outside - inRun) / 2);
        if (tied(middle))
            inRun = middle;
        else
            outside = middle;
    }
    return inRun;
}

FrameEncoder::FrameEncoder(std::vector<ChannelEncoder> positions)
    : positions_(std::move(positions)) {}

void FrameEncoder::encode(const double* values, size_t frames, uint32_t* words, OutOfSpan outOfSpan,
                          EncodingCounts& counts) const {
    size_t length = positions_.size();
    for (size_t p = 0; p < length; ++p)
        positions_[p].encodeWords(values + p, length, frames, words + p, length, outOfSpan, counts);
}

}  // namespace ostrel::host
