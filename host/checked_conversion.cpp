/*
 * Runs captured words through the conversion library in pieces of whole frames, and turns a failed
 * channel check into the exact position of the offending word. Both translation precisions share
 * one template, while transposition splits by whether the library's own transposition compares
 * tags: if not, a checking translation goes ahead of it. The fast calls only say that a mismatch
 * happened; a second, marked translation of the failing piece then finds where. Words before the
 * mismatch keep their converted values, and the calls after it are not made. Refused setups and
 * unexpected statuses leave as exceptions, whereas a mismatch is handed back through an optional.
 */
#include "checked_conversion.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "host_error.h"
#include "ostrel_common.h"
#include "text_encoding.h"

namespace ostrel::host {

namespace {

// Words the locator translates at a time into its scratch values: they stay in the caches.
constexpr uint64_t kScratchWords = uint64_t{1} << 18;

// A signalling NaN: arithmetic never produces one (it delivers quiet NaNs), so a scratch value
// still holding it after a call was not written by it.
constexpr uint32_t kUnwritten32 = 0x7FA5A5A5u;

// Lets a channel mismatch through like success, so a caller that can meet one must still test the
// status itself. Other failures throw.
void checkStatus(int32_t status) {
    if (status == OSTREL_SUCCESS || status == ChannelMismatchError) return;
    if (status == InvalidArgumentError)
        throw HostError(ErrorKind::RefusedArgument,
                        "the library refused the setup as outside its limits", status);
    throw HostError(ErrorKind::Internal, "the library returned status " + std::to_string(status),
                    status);
}

// Whole frames that fit into the given number of words, at least one so that a frame longer than
// the budget still advances the loops, and at most what the library's 32-bit frame count can hold.
// With 64-word frames, 2^18 words give 4096 frames. The frame length must not be zero.
uint64_t framesPerCall(const FamilyRecords& records, uint64_t words) {
    const uint64_t frameLength = static_cast<uint64_t>(records.frameLength());
    return std::clamp<uint64_t>(words / frameLength, 1, std::numeric_limits<int32_t>::max());
}

// The first word of `frames` frames from `words` that fails the channel check, as an index into
// `words`, and the library's message: the checking translation once more, into scratch values
// marked beforehand, a few frames at a time. The caller's outputs are not touched.
Mismatch locate(const FamilyRecords& records, const uint32_t* words, uint64_t frames,
                uint64_t firstFrame) {
    const uint64_t frameLength = static_cast<uint64_t>(records.frameLength());
    const uint64_t step = framesPerCall(records, kScratchWords);
    // A short capture gets a buffer of its own size rather than a full step.
    std::vector<float> scratch(std::min(step, frames) * frameLength);
    for (uint64_t start = 0; start < frames; start += step) {
        const uint64_t count = std::min(step, frames - start);
        // The marks must be renewed for each piece, because the piece before has overwritten them
        // with values.
        std::fill(scratch.begin(), scratch.end(), std::bit_cast<float>(kUnwritten32));
        // The extra zero byte keeps the text terminated even if the library fills its whole size.
        char text[OSTREL_MISMATCH_TEXT_SIZE + 1] = {};
        int32_t status = records.translateFloat(words + start * frameLength, scratch.data(),
                                                static_cast<int32_t>(count), text);
        checkStatus(status);
        if (status != ChannelMismatchError) continue;
        // Left-out positions are written too, with the skip value, so the first element still
        // marked is the failing word. In a short last piece the elements beyond its frames also
        // stay marked, but they come later.
        auto unwritten = std::find_if(scratch.begin(), scratch.end(), [](float value) {
            return std::bit_cast<uint32_t>(value) == kUnwritten32;
        });
        // Relative to the start of words, not of the capture. With 64-word frames, start 4096 and
        // the first mark at element 130, the index is 262274, which gives frame firstFrame + 4098
        // and position 2.
        const uint64_t index =
            start * frameLength + static_cast<uint64_t>(unwritten - scratch.begin());
        Mismatch mismatch;
        mismatch.frame = firstFrame + index / frameLength;
        mismatch.position = static_cast<int>(index % frameLength);
        // Counted from frame 0 of the capture, so it differs from index as soon as firstFrame is
        // not zero.
        mismatch.word = mismatch.frame * frameLength + static_cast<uint64_t>(mismatch.position);
        mismatch.wordValue = words[index];
        mismatch.message = utf8FromCp1251(text);
        mismatch.expectedChannel =
            records.positions()[static_cast<size_t>(mismatch.position)].channel;
        mismatch.receivedChannel = taggedChannel(records.traits(), words[index]);
        return mismatch;
    }
    // Reached only if every piece passes on the second run, although the caller has seen a
    // mismatch in the same frames.
    failInternal("the library reported a channel mismatch that it did not find again");
}

// Index of the mismatch's word among the words of a call from frame `firstFrame` on.
uint64_t indexInCall(const Mismatch& mismatch, uint64_t firstFrame, int frameLength) {
    return (mismatch.frame - firstFrame) * static_cast<uint64_t>(frameLength) +
           static_cast<uint64_t>(mismatch.position);
}

// Puts NaN at the positions the scan list leaves out, among the first count elements only, so that
// elements from a mismatch on stay untouched. With 4-word frames, positions 1 and 3 left out and a
// count of 6, elements 1, 3 and 5 are set and 7 is not.
template <class Value>
void fillLeftOut(const FamilyRecords& records, Value* values, uint64_t count) {
    const std::vector<FramePosition>& positions = records.positions();
    std::vector<size_t> leftOut;
    for (size_t j = 0; j < positions.size(); ++j)
        if (!positions[j].converted) leftOut.push_back(j);
    // Also covers an empty position list, whose frame length of zero would keep the loop below
    // from ending.
    if (leftOut.empty()) return;
    const uint64_t frameLength = positions.size();
    for (uint64_t frame = 0; frame * frameLength < count; ++frame)
        for (size_t j : leftOut)
            if (frame * frameLength + j < count)
                values[frame * frameLength + j] = std::numeric_limits<Value>::quiet_NaN();
}

// Returns how many leading words were dealt with: all of them, or those before the first mismatch.
// The pieces run in order and stop at the first failure, so the mismatch reported is the earliest
// one.
template <class Value>
uint64_t translateBlock(const FamilyRecords& records, const uint32_t* words, Value* values,
                        uint64_t frames, uint64_t firstFrame, bool nanLeftOut,
                        std::optional<Mismatch>& mismatch) {
    const int frameLength = records.frameLength();
    const uint64_t step = framesPerCall(records, kCallWords);
    uint64_t converted = frames * static_cast<uint64_t>(frameLength);
    for (uint64_t start = 0; start < frames; start += step) {
        const uint64_t count = std::min(step, frames - start);
        const uint64_t at = start * static_cast<uint64_t>(frameLength);
        int32_t status;
        if constexpr (sizeof(Value) == 8)
            status =
                records.translate(words + at, values + at, static_cast<int32_t>(count), nullptr);
        else
            status = records.translateFloat(words + at, values + at, static_cast<int32_t>(count),
                                            nullptr);
        checkStatus(status);
        if (status == ChannelMismatchError) {
            // Only the failing piece is translated again. Its absolute first frame is passed in,
            // and indexInCall takes the same number off again, which leaves an offset to add to
            // the words of the earlier pieces.
            mismatch = locate(records, words + at, count, firstFrame + start);
            converted = at + indexInCall(*mismatch, firstFrame + start, frameLength);
            break;
        }
    }
    if (nanLeftOut) fillLeftOut(records, values, converted);
    return converted;
}

// The values each channel received from the first `index` words of whole frames and a part frame.
void countWritten(const FamilyRecords& records, const std::vector<int>& perFrame, uint64_t index,
                  uint64_t* written) {
    // An index of 130 with 64-word frames means two whole frames plus positions 0 and 1 of the
    // third. Channel numbers start at 1, so channel c is counted in written[c - 1].
    const uint64_t frameLength = static_cast<uint64_t>(records.frameLength());
    const uint64_t frames = index / frameLength;
    for (size_t c = 1; c < perFrame.size(); ++c)
        written[c - 1] = frames * static_cast<uint64_t>(perFrame[c]);
    for (uint64_t j = 0; j < index % frameLength; ++j) {
        const FramePosition& position = records.positions()[j];
        if (position.converted) ++written[position.channel - 1];
    }
}

// The main family's per-channel values, checked: its transposition takes each word's channel from
// the scan list alone, so the checking f32 translation of each scratch piece checks the tags
// first, then the transposition converts large pieces (so that it streams its output). At a
// mismatch the transposition takes the whole frames before it, and the failing frame's values
// before the failing word come from that frame's translation. Measured against arranging the
// checking f64 translation's values into the arrays, 128 Mi words of 64-word frames: 0.095 s
// against 0.17 s.
class CheckedTransposition {
public:
    // Copies the array pointers but keeps only a reference to the records, which must outlive this
    // object.
    CheckedTransposition(const FamilyRecords& records, double* const* channelValues)
        : records_(records),
          perFrame_(valuesPerFrame(records)),
          arrays_(channelValues, channelValues + records.traits().channels) {}

    uint64_t run(const uint32_t* words, uint64_t frames, uint64_t firstFrame,
                 std::optional<Mismatch>& mismatch, std::vector<float>& scratch) {
        const uint64_t frameLength = static_cast<uint64_t>(records_.frameLength());
        const uint64_t checkStep = framesPerCall(records_, kScratchWords);
        const uint64_t step = framesPerCall(records_, kTranspositionWords);
        // Grows but never shrinks, so a buffer passed in again is allocated once for its largest
        // use.
        scratch.resize(std::max<size_t>(scratch.size(), std::min(checkStep, frames) * frameLength));
        for (uint64_t start = 0; start < frames; start += step) {
            const uint64_t count = std::min(step, frames - start);
            // The whole large piece is checked before any of it is transposed. With 64-word frames
            // that is 32 checks of 4096 frames for one transposition of 131072. The translated
            // values are thrown away; only the status counts.
            for (uint64_t at = start; at < start + count; at += checkStep) {
                const uint64_t checked = std::min(checkStep, start + count - at);
                int32_t status = records_.translateFloat(words + at * frameLength, scratch.data(),
                                                         static_cast<int32_t>(checked), nullptr);
                checkStatus(status);
                if (status != ChannelMismatchError) continue;
                mismatch = locate(records_, words + at * frameLength, checked, firstFrame + at);
                // Relative to words and never below start, since the failing frame lies in this
                // piece. The transposition therefore also takes the frames of this piece that
                // earlier checks passed.
                const uint64_t cut = mismatch->frame - firstFrame;
                transpose(words, start, cut - start);
                finishCutFrame(words, cut, static_cast<uint64_t>(mismatch->position));
                return cut * frameLength + static_cast<uint64_t>(mismatch->position);
            }
            transpose(words, start, count);
        }
        return frames * frameLength;
    }

private:
    static constexpr uint64_t kTranspositionWords = uint64_t{1} << 23;

    void transpose(const uint32_t* words, uint64_t start, uint64_t count) {
        // Happens when the mismatch is in the first frame of a piece.
        if (count == 0) return;
        std::vector<double*> pointers(arrays_.size());
        // Every whole frame gives a channel the same number of values, so start times that number
        // is where its next value belongs. A null array stays null instead of being offset.
        for (size_t c = 0; c < arrays_.size(); ++c)
            pointers[c] = arrays_[c] == nullptr
                              ? nullptr
                              : arrays_[c] + start * static_cast<uint64_t>(perFrame_[c + 1]);
        const uint64_t frameLength = static_cast<uint64_t>(records_.frameLength());
        checkStatus(records_.transpose(words + start * frameLength, pointers.data(),
                                       static_cast<int32_t>(count), nullptr));
    }

    // The values of frame `frame` before its word `position`.
    void finishCutFrame(const uint32_t* words, uint64_t frame, uint64_t position) {
        const uint64_t frameLength = static_cast<uint64_t>(records_.frameLength());
        // The status of the one-frame translation below is dropped on purpose: this frame is known
        // to fail, and only its values before the failing position are used.
        std::vector<double> values(frameLength);
        (void)records_.translate(words + frame * frameLength, values.data(), 1, nullptr);
        // Values of each channel already met in this frame, since a channel can be listed more
        // than once. For a channel with two values per frame, the second one in frame 10 goes to
        // element 10 * 2 + 1 = 21.
        std::vector<uint64_t> seen(perFrame_.size(), 0);
        for (uint64_t j = 0; j < position; ++j) {
            const FramePosition& at = records_.positions()[j];
            if (!at.converted) continue;
            const size_t channel = static_cast<size_t>(at.channel);
            double* array = arrays_[channel - 1];
            if (array != nullptr)
                array[frame * static_cast<uint64_t>(perFrame_[channel]) + seen[channel]] =
                    values[j];
            ++seen[channel];
        }
    }

    const FamilyRecords& records_;
    std::vector<int> perFrame_;
    std::vector<double*> arrays_;
};

}  // namespace

std::string mismatchText(const Mismatch& mismatch) {
    return "channel mismatch at frame " + std::to_string(mismatch.frame) + ", position " +
           std::to_string(mismatch.position) + " (word " + std::to_string(mismatch.word) +
           " of the capture): " + mismatch.message + " (expected channel " +
           std::to_string(mismatch.expectedChannel) + ", got channel " +
           std::to_string(mismatch.receivedChannel) + ")";
}

// The words start at frame firstFrame of the capture, and values needs room for all frames. The
// optional is set on a mismatch but not cleared otherwise, so it should come in empty.
uint64_t translateChecked(const FamilyRecords& records, const uint32_t* words, double* values,
                          uint64_t frames, uint64_t firstFrame, bool nanLeftOut,
                          std::optional<Mismatch>& mismatch) {
    return translateBlock(records, words, values, frames, firstFrame, nanLeftOut, mismatch);
}

// Mismatches of both precisions are located through the f32 translation, which relies on the two
// stopping at the same word.
uint64_t translateChecked(const FamilyRecords& records, const uint32_t* words, float* values,
                          uint64_t frames, uint64_t firstFrame, bool nanLeftOut,
                          std::optional<Mismatch>& mismatch) {
    return translateBlock(records, words, values, frames, firstFrame, nanLeftOut, mismatch);
}

// Indexed by channel number, so element 0 stays zero and the vector has one element more than
// there are channels.
std::vector<int> valuesPerFrame(const FamilyRecords& records) {
    std::vector<int> perFrame(static_cast<size_t>(records.traits().channels) + 1, 0);
    for (const FramePosition& position : records.positions())
        if (position.converted) ++perFrame[static_cast<size_t>(position.channel)];
    return perFrame;
}

// Each non-null channel array needs room for frames times its values per frame. The scratch is
// optional and used only where tags have to be checked separately; passing the same one again
// saves allocating it for each call.
void transposeChecked(const FamilyRecords& records, const uint32_t* words,
                      double* const* channelValues, uint64_t frames, uint64_t firstFrame,
                      std::optional<Mismatch>& mismatch, uint64_t* written,
                      TranspositionScratch* scratch) {
    const uint64_t frameLength = static_cast<uint64_t>(records.frameLength());
    const std::vector<int> perFrame = valuesPerFrame(records);
    uint64_t converted = frames * frameLength;
    if (!records.transpositionChecksTags()) {
        TranspositionScratch own;
        converted = CheckedTransposition(records, channelValues)
                        .run(words, frames, firstFrame, mismatch,
                             (scratch != nullptr ? *scratch : own).values);
    } else {
        const size_t channels = static_cast<size_t>(records.traits().channels);
        std::vector<double*> pointers(channels);
        const uint64_t step = framesPerCall(records, kCallWords);
        for (uint64_t start = 0; start < frames; start += step) {
            const uint64_t count = std::min(step, frames - start);
            // Each channel's array at the values of this call's first frame.
            for (size_t c = 0; c < channels; ++c)
                pointers[c] =
                    channelValues[c] == nullptr
                        ? nullptr
                        : channelValues[c] + start * static_cast<uint64_t>(perFrame[c + 1]);
            const uint32_t* piece = words + start * frameLength;
            char text[OSTREL_MISMATCH_TEXT_SIZE + 1] = {};
            int32_t status =
                records.transpose(piece, pointers.data(), static_cast<int32_t>(count), text);
            checkStatus(status);
            // The library has already delivered the values before the failing word, so only its
            // position is still needed.
            if (status == ChannelMismatchError) {
                mismatch = locate(records, piece, count, firstFrame + start);
                converted = start * frameLength +
                            indexInCall(*mismatch, firstFrame + start, records.frameLength());
                break;
            }
        }
    }
    // The counts follow from the scan list and the converted words alone, so a channel with a null
    // array is counted as well.
    if (written != nullptr) countWritten(records, perFrame, converted, written);
}

}  // namespace ostrel::host
