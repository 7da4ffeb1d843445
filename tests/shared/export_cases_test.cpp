// The export cases that every language's host runs (tests/bindings/export_cases.txt, built into
// the suite): here through the suite's binding, natively and in the DLLs, so that the Pascal and
// C# hosts and the C suites hold the libraries to one table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api.h"
#include "caller_records.h"
#include "text.h"

namespace {

// Runs a text table of cases, compiled in as a string literal, against the bound exports. The test
// skips blank and # lines and hands the rest to runCase, which splits a line at semicolons and
// picks the export by its first field. Block cases go on to runTranslate or runTranspose, which
// build a Block and compare status, values and text. The lines share one Fixture in table order,
// so a case must set or restore each record field it depends on.
const char kCases[] =
#include "export_cases.inc"
    ;

// Fill for numeric outputs before a call: an element that still holds it was not written. 7777 is
// exact in f32 too, so it survives the narrowing in expectWritten.
constexpr double kUntouched = 7777.0;

// The records of the table's header, built as it describes them.
struct Fixture {
    GainPair gains[32];
    CalibrationSet main{};
    double lyraGains[16];
    LyraCalibrationSet lyra{};
    LinearityTable linearity{};
    RangeOffsetTable rangeOffsets{};
    RangeGainTable rangeGains{};

    // Gains and offsets are multiples of 1/8, exact in f32 as well as f64. Index 4 of the main
    // family, for example, has gains 1.5 and 2.5 and offset 1.
    Fixture() {
        for (int c = 0; c < 32; ++c) {
            gains[c] = {1 + c / 8.0, 2 + c / 8.0};
            main.offset[c] = c / 4.0;
            for (int r = 0; r < 3; ++r) {
                rangeGains.pair[r][c] = {1 + r + c / 8.0, 2 + r + c / 8.0};
                rangeOffsets.offset[r][c] = r + c / 4.0;
            }
        }
        // Points into this same object, as lyra.gains does below. A copied Fixture would still
        // refer to the original's arrays, so the cases take it by reference.
        main.gains = gains;
        for (int c = 0; c < 16; ++c) {
            lyraGains[c] = 1 + c / 8.0;
            lyra.offset[c] = c / 4.0;
            linearity.coefficient[c][0] = 1;
        }
        lyra.gains = lyraGains;
        lyra.codeScale = 256;
        // Only index 0 gets breakpoints and a second coefficient. This has to follow the loop,
        // which sets the first coefficient of all 16 channels to 1.
        linearity.breakpoint[0][0] = -2;
        linearity.breakpoint[0][1] = 6;
        linearity.coefficient[0][0] = 2;
        linearity.coefficient[0][1] = 6;
    }
};

// Strips spaces only, not tabs or carriage returns. A text of nothing but spaces gives an empty
// string.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Splits at separators outside double quotes and trims each field. The quotes stay in the field
// for unquoted to remove, so a;"b;c" gives a and "b;c". The last field is pushed even when empty,
// so an empty line gives one empty field, not none.
std::vector<std::string> split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (const char ch : line) {
        if (ch == '"') quoted = !quoted;
        if (ch == separator && !quoted) {
            fields.push_back(trimmed(field));
            field.clear();
        } else {
            field += ch;
        }
    }
    fields.push_back(trimmed(field));
    return fields;
}

// Drops the first and last character without looking at them, so the field must carry both its
// quotes.
std::string unquoted(const std::string& text) {
    return text.substr(1, text.size() - 2);
}

double number(const std::string& text) {
    if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (text == "skip") return OSTREL_SKIP_VALUE;
    std::istringstream in(text);
    // The classic locale keeps the point as the decimal mark, whatever the global locale is.
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    return value;
}

std::vector<double> numbers(const std::string& text) {
    std::vector<double> values;
    // Without this, split would return one empty field and number would read it as 0. An empty
    // field has to mean that no value is expected.
    if (text.empty()) return values;
    for (const std::string& field : split(text, ',')) values.push_back(number(field));
    return values;
}

uint32_t word(const std::string& family, const std::string& text) {
    // A hexadecimal field is the raw word, so a case can set any bit. Otherwise the field is
    // channel:code, as in 5:-3, and the family decides the packing; lyra shares the 24-bit form
    // with main.
    if (text.rfind("0x", 0) == 0)
        return static_cast<uint32_t>(std::stoul(text.substr(2), nullptr, 16));
    const size_t colon = text.find(':');
    const int channel = std::stoi(text.substr(0, colon));
    const int32_t code = std::stoi(text.substr(colon + 1));
    return family == "range" ? caller_records::word18(channel, code)
                             : caller_records::word24(channel, code);
}

std::vector<uint32_t> words(const std::string& family, const std::string& text) {
    std::vector<uint32_t> block;
    for (const std::string& field : split(text, ',')) block.push_back(word(family, field));
    return block;
}

// Any word other than ok and mismatch stands for InvalidArgumentError.
int32_t status(const std::string& text) {
    if (text == "ok") return OSTREL_SUCCESS;
    return text == "mismatch" ? ChannelMismatchError : InvalidArgumentError;
}

// A list field: channel numbers, or "*N" for N entries of channel 1.
int32_t fillList(const std::string& text, int32_t* list, int32_t capacity) {
    if (text == "-") return 0;
    if (text[0] == '*') {
        // The count is returned as asked, even beyond the capacity: *2000 on a list of 256 writes
        // 256 entries and returns 2000. That lets a case pass a list length larger than the record
        // holds.
        const int32_t count = std::stoi(text.substr(1));
        for (int32_t i = 0; i < count && i < capacity; ++i) list[i] = 1;
        return count;
    }
    const std::vector<std::string> entries = split(text, ',');
    for (size_t i = 0; i < entries.size(); ++i) list[i] = std::stoi(entries[i]);
    return static_cast<int32_t>(entries.size());
}

// Any NaN matches any NaN, whatever its sign or payload. Everything else must agree bit for bit,
// so 0.0 and -0.0 differ.
bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The scan list and selection of a block case in the family's layout, and its frame count.
struct Block {
    ScanList mainList{}, mainSelection{};
    RangeScanList rangeList{}, rangeSelection{};
    std::vector<uint32_t> words;
    int32_t frames = 1;
    bool selected = false;

    // Selection is on when selectionA is anything but "-"; selectionB alone does not turn it on.
    Block(const std::string& family, const std::string& listA, const std::string& listB,
          const std::string& selectionA, const std::string& selectionB, const std::string& block)
        : words(::words(family, block)), selected(selectionA != "-") {
        int32_t length = 0;
        if (family == "range") {
            length = fillList(listA, rangeList.listA, 1024);
            fillList(listB, rangeList.listB, 1024);
            // The length comes from list A alone; the count of list B is dropped.
            rangeList.listLength = length;
            // Groups 0 and 3 share range 0, so the four groups reach all three ranges.
            const int32_t ranges[4] = {0, 1, 2, 0};
            std::memcpy(rangeList.groupRange, ranges, sizeof ranges);
            fillList(selectionA, rangeSelection.listA, 1024);
            fillList(selectionB, rangeSelection.listB, 1024);
        } else {
            length = fillList(listA, mainList.listA, 256);
            fillList(listB, mainList.listB, 256);
            mainList.listLength = length;
            fillList(selectionA, mainSelection.listA, 256);
            fillList(selectionB, mainSelection.listB, 256);
        }
        // A lyra entry takes one word per frame, the others two, one from each list. With list
        // length 2 and 8 words, main has 4 positions and 2 frames.
        const int32_t positions = family == "lyra" ? length : 2 * length;
        // 2048 is both range lists at full length. Outside these bounds the frame count stays 1,
        // which also avoids dividing by zero for an empty list. The resize below adds one word
        // beyond the frames, and the value buffers take their size from it.
        if (positions > 0 && positions <= 2048)
            frames = static_cast<int32_t>(words.size()) / positions;
        // A refused call still gets whole frames, so that only the argument is at fault.
        words.resize(static_cast<size_t>(frames) * (positions > 2048 ? 1 : positions) + 1);
    }
};

// Checks the whole buffer: elements past the expected list must still hold kUntouched. Expected
// values are narrowed to Value first, so an f32 result is held to the float nearest the table's
// number.
template <class Value>
void expectWritten(const std::vector<Value>& written, const std::vector<double>& expected,
                   const std::string& line) {
    for (size_t i = 0; i < written.size(); ++i) {
        const double wanted =
            i < expected.size() ? static_cast<double>(static_cast<Value>(expected[i])) : kUntouched;
        EXPECT_TRUE(same(written[i], wanted))
            << line << "\n  element " << i << " is " << written[i] << ", not " << wanted;
    }
}

void runTranslate(Fixture& records, const std::vector<std::string>& f, const std::string& line) {
    const std::string& family = f[1];
    Block block(family, f[3], f[4], f[5], f[6], f[7]);
    // Set in all three records on every block case, so the setting of an earlier line cannot carry
    // over.
    records.main.selectedOnly = records.lyra.selectedOnly = records.rangeOffsets.selectedOnly =
        block.selected;
    const std::vector<double> expected = numbers(f[9]);
    // One element longer than the frames need, so a write just past the end shows. Both buffers
    // are made, but only the one of the case's precision is passed and checked.
    std::vector<double> values(block.words.size(), kUntouched);
    std::vector<float> floats(block.words.size(), static_cast<float>(kUntouched));
    // Zeroed so that the comparison below finds a terminator even if the export writes nothing.
    char text[64] = {};
    const bool f64 = f[2] == "f64";
    const Api& a = api();
    int32_t result = 0;
    if (family == "main") {
        result = f64 ? a.ostrelMath_translateResults(&records.main, &block.mainList,
                                                     &block.mainSelection, block.words.data(),
                                                     values.data(), block.frames, text)
                     : a.ostrelMath_translateResultsFloat(&records.main, &block.mainList,
                                                          &block.mainSelection, block.words.data(),
                                                          floats.data(), block.frames, text);
    } else if (family == "lyra") {
        result = f64 ? a.ostrelMath_LYRAtranslateResults(
                           &records.linearity, &records.lyra, &block.mainList, &block.mainSelection,
                           block.words.data(), values.data(), block.frames, text)
                     : a.ostrelMath_LYRAtranslateResultsFloat(
                           &records.linearity, &records.lyra, &block.mainList, &block.mainSelection,
                           block.words.data(), floats.data(), block.frames, text);
    } else {
        result =
            f64 ? a.ostrelmMath_translateResults(
                      &records.rangeOffsets, &records.rangeGains, &block.rangeList,
                      &block.rangeSelection, block.words.data(), values.data(), block.frames, text)
                : a.ostrelmMath_translateResultsFloat(
                      &records.rangeOffsets, &records.rangeGains, &block.rangeList,
                      &block.rangeSelection, block.words.data(), floats.data(), block.frames, text);
    }
    EXPECT_EQ(result, status(f[8])) << line;
    if (f64)
        expectWritten(values, expected, line);
    else
        expectWritten(floats, expected, line);
    // The expected text goes through cp1251 first, because the export's text is compared byte by
    // byte.
    EXPECT_EQ(std::string(text), testing_support::cp1251(unquoted(f[10]))) << line;
}

// The fields sit one place earlier than in runTranslate, since a transpose line names no
// precision.
void runTranspose(Fixture& records, const std::vector<std::string>& f, const std::string& line) {
    const std::string& family = f[1];
    Block block(family, f[2], f[3], f[4], f[5], f[6]);
    records.main.selectedOnly = records.lyra.selectedOnly = records.rangeOffsets.selectedOnly =
        block.selected;
    std::map<int, std::vector<double>> expected;
    // Groups are parted by exactly one space, and channel numbers become indices: "5=1,2 7=3"
    // expects 1, 2 at index 4 and 3 at index 6. A group with nothing after the equals sign, such
    // as 5=, expects that channel's array to stay untouched.
    for (const std::string& channel : split(f[8], ' ')) {
        const size_t equals = channel.find('=');
        expected[std::stoi(channel.substr(0, equals)) - 1] = numbers(channel.substr(equals + 1));
    }
    std::vector<std::vector<double>> arrays(32);
    // Channels the case does not name keep a null pointer.
    double* pointers[32] = {};
    for (auto& [channel, values] : expected) {
        // One element more than the frames, to catch an extra write. The array must not be resized
        // after this, or the pointer taken next would dangle.
        arrays[channel].assign(static_cast<size_t>(block.frames) + 1, kUntouched);
        pointers[channel] = arrays[channel].data();
    }
    char text[64] = {};
    const Api& a = api();
    int32_t result = 0;
    if (family == "main")
        result = a.ostrelMath_transposeResults(&records.main, &block.mainList, &block.mainSelection,
                                               block.words.data(), pointers, block.frames, text);
    else if (family == "lyra")
        result = a.ostrelMath_LYRAtransposeResults(
            &records.linearity, &records.lyra, &block.mainList, &block.mainSelection,
            block.words.data(), pointers, block.frames, text);
    else
        result = a.ostrelmMath_transposeResults(&records.rangeOffsets, &records.rangeGains,
                                                &block.rangeList, &block.rangeSelection,
                                                block.words.data(), pointers, block.frames, text);
    EXPECT_EQ(result, status(f[7])) << line;
    for (auto& [channel, values] : expected) expectWritten(arrays[channel], values, line);
    EXPECT_EQ(std::string(text), testing_support::cp1251(unquoted(f[9]))) << line;
}

void runCase(Fixture& records, const std::string& line) {
    const std::vector<std::string> f = split(line, ';');
    const Api& a = api();
    const std::string& kind = f[0];
    if (kind == "cod2val") {
        // The channel field goes to the export unchanged, as a zero-based index, while the channel
        // inside a channel:code word is a number packed into the word's tag.
        const double got = a.ostrelMath_cod2val(&records.main, word("main", f[3]), std::stoi(f[2]));
        EXPECT_TRUE(same(got, number(f[4]))) << line << "\n  got " << got;
    } else if (kind == "rangecod2val") {
        const double got =
            a.ostrelmMath_cod2val(&records.rangeOffsets, &records.rangeGains, std::stoi(f[1]),
                                  word("range", f[3]), std::stoi(f[2]));
        EXPECT_TRUE(same(got, number(f[4]))) << line << "\n  got " << got;
    } else if (kind == "lyracod2val") {
        // Changes the shared record for this case only. It is put back to 0 below, because the
        // lyra block cases do not set it themselves.
        records.lyra.linearityOff = std::stoi(f[1]);
        double got = kUntouched;
        EXPECT_EQ(a.ostrelMath_lyracod2val(&records.lyra, &records.linearity, word("lyra", f[3]),
                                           std::stoi(f[2]), &got),
                  status(f[4]))
            << line;
        // A "-" means that the export must leave the output alone.
        EXPECT_TRUE(same(got, f[5] == "-" ? kUntouched : number(f[5])))
            << line << "\n  got " << got;
        records.lyra.linearityOff = 0;
    } else if (kind == "translate") {
        runTranslate(records, f, line);
    } else if (kind == "transpose") {
        runTranspose(records, f, line);
    } else if (kind == "checkabs") {
        // Both libraries export this check, and one table line holds them to the same result. The
        // return value is compared as a plain integer, not through status.
        for (auto check : {a.ostrelMath_povCheckValueAbs, a.ostrelmMath_povCheckValueAbs}) {
            double difference = kUntouched;
            EXPECT_EQ(check(number(f[1]), number(f[2]), number(f[3]), &difference), std::stoi(f[4]))
                << line;
            EXPECT_TRUE(same(difference, number(f[5]))) << line << "\n  got " << difference;
        }
    } else if (kind == "checkproc") {
        for (auto check : {a.ostrelMath_povCheckValueProc, a.ostrelmMath_povCheckValueProc}) {
            // Fresh buffers for each library, so text left by the first cannot satisfy the second.
            char tolerance[32] = {}, error[32] = {};
            EXPECT_EQ(
                check(number(f[1]), number(f[2]), number(f[3]), number(f[4]), tolerance, error),
                std::stoi(f[5]))
                << line;
            EXPECT_EQ(std::string(tolerance), unquoted(f[6])) << line;
            EXPECT_EQ(std::string(error), unquoted(f[7])) << line;
        }
    } else {
        // A misspelled kind fails the test instead of being passed over.
        ADD_FAILURE() << "unknown case: " << line;
    }
}

TEST(ExportCases, EveryLanguagesTableHolds) {
    Fixture records;
    std::istringstream table(kCases);
    std::string line;
    int cases = 0;
    while (std::getline(table, line)) {
        // Trimming first lets blank lines and # comments be indented.
        line = trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        runCase(records, line);
        ++cases;
    }
    // With an empty table the loop would check nothing and the test would still pass.
    EXPECT_GT(cases, 0) << "the table was not built in";
}

}  // namespace
