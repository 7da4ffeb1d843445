/*
 * Turns a parsed setup into the plain records the conversion library takes, and forwards
 * conversions to the library with them. Each of the three converters fills its records once, in
 * its constructor; the conversion methods are const and hand the same records to that family's
 * exports, returning the library's status unchanged. makeFamilyRecords picks the converter by
 * family, so callers work through the FamilyRecords interface alone. convertOneCode is the checked
 * way to a single value: it settles channel and range before the converter uses them as array
 * indexes. Channels are numbered from 1 in the setup and from 0 in the library's records, hence
 * the "- 1" throughout.
 */
#include "family_records.h"

#include "host_error.h"
#include "json_reader.h"
#include "ostrel_math.h"
#include "ostrelm_math.h"

namespace ostrel::host {

namespace {

// Frame positions of a paired-list family: listA[0], listB[0], listA[1], listB[1], ...
std::vector<FramePosition> pairedPositions(const Setup& setup) {
    // listB, and both selections when selectedOnly is on, must be at least as long as listA, whose
    // length drives the loop. The frame has twice that many positions: listA {1, 2} and listB {9,
    // 10} give 1, 9, 2, 10. With selectedOnly and selectionB {0, 1}, channel 9 is marked false and
    // keeps its place, so later positions do not shift.
    std::vector<FramePosition> positions;
    for (size_t i = 0; i < setup.listA.size(); ++i) {
        positions.push_back({setup.listA[i], !setup.selectedOnly || setup.selectionA[i] != 0});
        positions.push_back({setup.listB[i], !setup.selectedOnly || setup.selectionB[i] != 0});
    }
    return positions;
}

// Scan list and selection records of either library's layout (ScanList or RangeScanList; the
// module leaves listB empty).
template <class Lists>
void fillScanList(const Setup& setup, Lists& scanList, Lists& selection) {
    // The length is that of listA alone, not the sum of both lists: for a paired family it counts
    // pairs. The lists must fit the record's arrays, as no size is checked here.
    scanList.listLength = static_cast<int32_t>(setup.listA.size());
    for (size_t i = 0; i < setup.listA.size(); ++i) {
        scanList.listA[i] = setup.listA[i];
        // With selectedOnly off the setup's selections are not read and the record keeps the zeros
        // it was initialised with. Those zeros do not mean "nothing selected": the selectedOnly
        // flag, set apart in each converter, tells the two cases apart, and positions_ then marks
        // every position true.
        if (setup.selectedOnly) selection.listA[i] = setup.selectionA[i];
    }
    for (size_t i = 0; i < setup.listB.size(); ++i) {
        scanList.listB[i] = setup.listB[i];
        if (setup.selectedOnly) selection.listB[i] = setup.selectionB[i];
    }
}

// The family without ranges but with a gain for each sign of the code. Its single-code export
// returns the value directly, so convertCode here never gives an empty result.
class MainConverter final : public FamilyRecords {
public:
    explicit MainConverter(const Setup& setup) : FamilyRecords(setup) {
        // Channels the setup does not calibrate keep offset 0 and gains 0 from the member
        // initialisers; convertOneCode refuses them before they can be converted with those zeros.
        for (const auto& [number, channel] : setup.channels) {
            calibration_.offset[number - 1] = channel.ranges[0].offset;
            gains_[number - 1] = {channel.ranges[0].positiveGain, channel.ranges[0].negativeGain};
        }
        // The record points into this object's own array, so a copied or moved converter would
        // still point at the gains of the old one. makeFamilyRecords builds it in place on the
        // heap, where its address stays fixed.
        calibration_.gains = gains_;
        calibration_.selectedOnly = setup.selectedOnly ? 1 : 0;
        fillScanList(setup, scanList_, selection_);
        positions_ = pairedPositions(setup);
    }

    int32_t translate(const uint32_t* words, double* values, int32_t frames,
                      char* errorText) const override {
        return ostrelMath_translateResults(&calibration_, &scanList_, &selection_, words, values,
                                           frames, errorText);
    }
    int32_t translateFloat(const uint32_t* words, float* values, int32_t frames,
                           char* errorText) const override {
        return ostrelMath_translateResultsFloat(&calibration_, &scanList_, &selection_, words,
                                                values, frames, errorText);
    }
    int32_t transpose(const uint32_t* words, double* const* channelValues, int32_t frames,
                      char* errorText) const override {
        return ostrelMath_transposeResults(&calibration_, &scanList_, &selection_, words,
                                           channelValues, frames, errorText);
    }
    // Of the converters here only this one overrides the answer; the other two keep the base
    // class's.
    bool transpositionChecksTags() const override { return false; }
    std::optional<double> convertCode(uint32_t word, int channel, int) const override {
        return ostrelMath_cod2val(&calibration_, word, channel - 1);
    }
    host::ChannelEncoder channelEncoder(int channel) const override {
        return host::ChannelEncoder::main(calibration_, channel - 1);
    }

private:
    GainPair gains_[traitsOf(Family::Main).channels] = {};
    CalibrationSet calibration_ = {};
    ScanList scanList_ = {};
    ScanList selection_ = {};
};

// The single-list family: a frame has one position for each listA entry, not two. It takes one
// gain for both signs, plus a linearity table that goes along on every call even when the
// correction is off.
class LyraConverter final : public FamilyRecords {
public:
    explicit LyraConverter(const Setup& setup) : FamilyRecords(setup) {
        for (const auto& [number, channel] : setup.channels) {
            int c = number - 1;
            calibration_.offset[c] = channel.ranges[0].offset;
            gains_[c] = channel.ranges[0].positiveGain;
            // As many entries are copied as the channel has, so each must fit its row of the
            // table; a channel without breakpoints or coefficients leaves its rows zero.
            for (size_t k = 0; k < channel.breakpoints.size(); ++k)
                linearity_.breakpoint[c][k] = channel.breakpoints[k];
            for (size_t k = 0; k < channel.coefficients.size(); ++k)
                linearity_.coefficient[c][k] = channel.coefficients[k];
        }
        // Points into this object, as in MainConverter, with the same need for a fixed address.
        calibration_.gains = gains_;
        calibration_.selectedOnly = setup.selectedOnly ? 1 : 0;
        calibration_.codeScale = setup.codeScale;
        // The sense is reversed: the setup says whether the correction is on, the record whether
        // it is off.
        calibration_.linearityOff = setup.linearity ? 0 : 1;
        fillScanList(setup, scanList_, selection_);
        for (size_t i = 0; i < setup.listA.size(); ++i)
            positions_.push_back({setup.listA[i], !setup.selectedOnly || setup.selectionA[i] != 0});
    }

    int32_t translate(const uint32_t* words, double* values, int32_t frames,
                      char* errorText) const override {
        return ostrelMath_LYRAtranslateResults(&linearity_, &calibration_, &scanList_, &selection_,
                                               words, values, frames, errorText);
    }
    int32_t translateFloat(const uint32_t* words, float* values, int32_t frames,
                           char* errorText) const override {
        return ostrelMath_LYRAtranslateResultsFloat(&linearity_, &calibration_, &scanList_,
                                                    &selection_, words, values, frames, errorText);
    }
    int32_t transpose(const uint32_t* words, double* const* channelValues, int32_t frames,
                      char* errorText) const override {
        return ostrelMath_LYRAtransposeResults(&linearity_, &calibration_, &scanList_, &selection_,
                                               words, channelValues, frames, errorText);
    }
    std::optional<double> convertCode(uint32_t word, int channel, int) const override {
        double value = 0;
        // The status is reduced to an empty result, which convertOneCode turns into an exception;
        // value is not used unless the call succeeded.
        if (ostrelMath_lyracod2val(&calibration_, &linearity_, word, channel - 1, &value) !=
            OSTREL_SUCCESS)
            return std::nullopt;
        return value;
    }
    host::ChannelEncoder channelEncoder(int channel) const override {
        return host::ChannelEncoder::lyra(calibration_, &linearity_, channel - 1);
    }

private:
    double gains_[traitsOf(Family::Lyra).channels] = {};
    LyraCalibrationSet calibration_ = {};
    LinearityTable linearity_ = {};
    ScanList scanList_ = {};
    ScanList selection_ = {};
};

// The family whose calibration depends on the range: offsets and gains are tables indexed by
// range, then channel. The block calls find the range through the scan list's groupRange, while
// convertCode is given it by the caller.
class RangeConverter final : public FamilyRecords {
public:
    explicit RangeConverter(const Setup& setup) : FamilyRecords(setup) {
        for (const auto& [number, channel] : setup.channels) {
            // Every calibrated channel must bring an entry for each of the family's ranges,
            // including those no group is set to, because convertOneCode may ask for any of them.
            for (int r = 0; r < traits_->ranges; ++r) {
                offsets_.offset[r][number - 1] = channel.ranges[r].offset;
                gains_.pair[r][number - 1] = {channel.ranges[r].positiveGain,
                                              channel.ranges[r].negativeGain};
            }
        }
        offsets_.selectedOnly = setup.selectedOnly ? 1 : 0;
        for (int g = 0; g < traits_->groups; ++g) scanList_.groupRange[g] = setup.groupRange[g];
        fillScanList(setup, scanList_, selection_);
        positions_ = pairedPositions(setup);
    }

    int32_t translate(const uint32_t* words, double* values, int32_t frames,
                      char* errorText) const override {
        return ostrelmMath_translateResults(&offsets_, &gains_, &scanList_, &selection_, words,
                                            values, frames, errorText);
    }
    int32_t translateFloat(const uint32_t* words, float* values, int32_t frames,
                           char* errorText) const override {
        return ostrelmMath_translateResultsFloat(&offsets_, &gains_, &scanList_, &selection_, words,
                                                 values, frames, errorText);
    }
    int32_t transpose(const uint32_t* words, double* const* channelValues, int32_t frames,
                      char* errorText) const override {
        return ostrelmMath_transposeResults(&offsets_, &gains_, &scanList_, &selection_, words,
                                            channelValues, frames, errorText);
    }
    std::optional<double> convertCode(uint32_t word, int channel, int range) const override {
        return ostrelmMath_cod2val(&offsets_, &gains_, range, word, channel - 1);
    }
    host::ChannelEncoder channelEncoder(int channel) const override {
        // Takes the range from the scan list record that the block calls use, so encoded words
        // match the range translate will assume for the channel's group. groupOf takes the 1-based
        // number, the encoder the 0-based index.
        int range = scanList_.groupRange[groupOf(*traits_, channel)];
        return host::ChannelEncoder::range(offsets_, gains_, range, channel - 1);
    }

private:
    RangeOffsetTable offsets_ = {};
    RangeGainTable gains_ = {};
    RangeScanList scanList_ = {};
    RangeScanList selection_ = {};
};

}  // namespace

std::unique_ptr<FamilyRecords> makeFamilyRecords(const Setup& setup) {
    switch (setup.family) {
        case Family::Main:
            return std::make_unique<MainConverter>(setup);
        case Family::Lyra:
            return std::make_unique<LyraConverter>(setup);
        case Family::Range:
            return std::make_unique<RangeConverter>(setup);
    }
    // Reached only when the value matches no case. With no default in the switch, compilers can
    // warn about a family added to the enumeration but not handled here.
    failInternal("a setup of no known family");
}

// records must have been made from the same setup, since the checks read the setup and the
// conversion reads the records. A range of -1 asks for the range the setup gives the channel's
// group.
double convertOneCode(const Setup& setup, const FamilyRecords& records, int channel, uint32_t word,
                      int range) {
    const FamilyTraits& traits = records.traits();
    // Comes first because the channel number is later used unchecked, by groupOf and as an array
    // index.
    if (!setup.channels.count(channel))
        failArgument(messagePrefix(setup.path) + "channel " + std::to_string(channel) +
                     " has no calibration in \"channels\"");
    // Even an explicit 0 is refused for a family without groups; only -1 passes, and becomes index
    // 0 below.
    if (traits.groups == 0 && range != -1)
        failArgument("range " + std::to_string(range) + ": only the range family has ranges");
    if (traits.groups == 0)
        range = 0;
    else if (range == -1)
        range = setup.groupRange[static_cast<size_t>(groupOf(traits, channel))];
    // Covers both a range given by the caller, such as -2, and one taken from the setup. For
    // example, -1 with the channel's group set to 3 is checked as 3.
    if (range < 0 || range >= traits.ranges)
        failArgument("range " + std::to_string(range) + " is not one of the family's ranges 0.." +
                     std::to_string(traits.ranges - 1));
    std::optional<double> value = records.convertCode(word, channel, range);
    // Of the converters here only the LYRA one can give an empty result.
    if (!value)
        throw HostError(ErrorKind::RefusedArgument,
                        "the library refused the setup as outside its limits",
                        InvalidArgumentError);
    return *value;
}

}  // namespace ostrel::host
