// Where the calibration numbers of a call lie in the caller's records, for the small blocks' vector
// form, which gathers each word's numbers by the word's channel (small_translation-inl.h).
#pragma once

#include <cstdint>

namespace ostrel {

// Channel index c of group g (c % 4) is row groupFirst(g) + c of the records: its offset the
// double at byte 8 × row of `offsets`, its positive gain at byte 16 × row of `gains` and its
// negative gain 8 bytes after that. The records may sit on 4-byte boundaries.
struct GatheredRecords {
    const unsigned char* offsets;
    const unsigned char* gains;
    uint32_t groupFirsts;  // byte g: groupFirst(g), 0, 32 or 64 (always 0 in the main family)
};

}  // namespace ostrel
