// Blocks of words converted through a family's block exports with every converted word's tag
// checked, in both layouts and every family, and one locator that says where a mismatch happened.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "family_records.h"

namespace ostrel::host {

// Where a conversion stopped on a word from the wrong channel.
struct Mismatch {
    uint64_t frame = 0;       // counted from the first frame the caller named
    int position = 0;         // in the frame
    uint64_t word = 0;        // frame * frame length + position
    uint32_t wordValue = 0;   // the failing word
    std::string message;      // the library's text, in UTF-8
    int expectedChannel = 0;  // the scan list's entry at the position
    int receivedChannel = 0;  // the channel the word's tag names
};

// "channel mismatch at frame 1, position 3 (word 9 of the capture): <the library's text>
// (expected channel 18, got channel 7)".
std::string mismatchText(const Mismatch& mismatch);

// Words one export call converts at most: far above the size from which the libraries stream
// their output past the caches, and a frame count well inside an export's i32.
inline constexpr uint64_t kCallWords = uint64_t{1} << 26;

// Converts `frames` frames of `words`, interleaved, into `values`; the frames are numbered from
// `firstFrame` in a mismatch. Returns how many values hold results: all of them, or those before
// the failing word, which `mismatch` then names (the values after it are left as they were).
// With `nanLeftOut` the positions the selection leaves out hold a quiet NaN instead of 1e32.
// Throws HostError: a refused argument for the library's InvalidArgumentError, internal for any
// other status.
uint64_t translateChecked(const FamilyRecords& records, const uint32_t* words, double* values,
                          uint64_t frames, uint64_t firstFrame, bool nanLeftOut,
                          std::optional<Mismatch>& mismatch);
uint64_t translateChecked(const FamilyRecords& records, const uint32_t* words, float* values,
                          uint64_t frames, uint64_t firstFrame, bool nanLeftOut,
                          std::optional<Mismatch>& mismatch);

// Converted positions of each channel number in a frame (index 0 unused).
std::vector<int> valuesPerFrame(const FamilyRecords& records);

// The scratch values of the main family's checked transposition, kept by a caller that converts
// block after block so that each call does not take (and fault in) fresh memory.
struct TranspositionScratch {
    std::vector<float> values;
};

// Converts `frames` frames of `words` per channel: channelValues[c] (records.traits().channels
// pointers, by channel index; null: not wanted) receives channel c + 1's values densely. Every
// converted word's tag is checked. `written` (as many counts, or null) gets the values written into
// each channel's array: all of them, or those before the failing word, which `mismatch` names.
void transposeChecked(const FamilyRecords& records, const uint32_t* words,
                      double* const* channelValues, uint64_t frames, uint64_t firstFrame,
                      std::optional<Mismatch>& mismatch, uint64_t* written,
                      TranspositionScratch* scratch = nullptr);

}  // namespace ostrel::host
