// The small translations' vector form for one level: the walk from the records (small_blocks.h)
// a step of kDoubles positions at a time, each lane's calibration gathered from the records by the
// channel its word carries, which the check has found to be the position's. The same numbers as
// the walk: each lane's product and difference are the rule's, in the same order.
//
// It takes the blocks that convert every position (no selection) in frames of whole steps. Every
// position is checked before any value is written: a block with a failed check is left to the walk
// from the records (or, past kSmallTranslationWords words, the prepared block), which stops at the
// first mismatch as it always does. Included in each level's
// namespace (x86/each_level.h); run only at the levels that gather (Lanes::kGathers). No include
// guard.

// Whether every position of the block carries its entry's channel.
template <class Word, class List, class L>
bool allChannelsMatch(L, const List& scanList, const uint32_t* words, int32_t frameCount,
                      int32_t positions) {
    for (int32_t frame = 0; frame < frameCount; ++frame) {
        const uint32_t* frameWords = words + static_cast<size_t>(frame) * positions;
        for (int32_t j = 0; j < positions; j += L::kDoubles) {
            const auto tags = L::template rowTags<Word>(L::loadRow(frameWords + j));
            const auto entries = L::pairedEntries(scanList.listA + j / 2, scanList.listB + j / 2);
            if (!L::allMatch(tags, entries)) return false;
        }
    }
    return true;
}

// The block into `values`, the calibration rounded to Number first; false, with nothing written,
// for a block left to the walk.
template <class Word, class Number, class List, class Value, class L>
[[gnu::flatten]] bool translateSmallWithLanes(L, const List& scanList,
                                              const GatheredRecords& records, const uint32_t* words,
                                              Value* values, int32_t frameCount,
                                              int32_t positions) {
    static_assert(L::kGathers);
    if (positions % L::kDoubles != 0) return false;
    if (!allChannelsMatch<Word>(L{}, scanList, words, frameCount, positions)) return false;
    const auto groups = L::groupRow(records.groupFirsts);
    const size_t count = static_cast<size_t>(frameCount) * static_cast<size_t>(positions);
    for (size_t slot = 0; slot < count; slot += L::kDoubles) {
        const auto row = L::loadRow(words + slot);
        const auto index = L::groupIndex(L::template rowTags<Word>(row), groups);
        auto gain = L::gather(records.gains, L::template gainIndex<Word>(index, row));
        auto offset = L::gather(records.offsets, index);
        if constexpr (std::is_same_v<Number, float>) {
            gain = L::roundedToFloat(gain);
            offset = L::roundedToFloat(offset);
        }
        L::store(values + slot, L::sub(L::mul(L::template rowCodes<Word>(row), gain), offset));
    }
    return true;
}
