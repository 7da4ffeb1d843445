/*
 * Turns a table of verification points into PointRow values. PointsSource scans the input to
 * settle its encoding, then rewinds and hands out UTF-8 bytes with one byte of look-ahead and a
 * line count. The PointsReader constructor finds the header and its separator and leaves the
 * source at the first row; next() then has nextRecord() split a record into fields_, picks the
 * fields through columnOf_ and converts them with number(). rewind() prepares another pass over
 * the same rows. Bad input ends in failInput().
 */
#include "points.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "inputs.h"
#include "text.h"
#include "text_encoding.h"
#include "tool_error.h"

namespace ostrel::tool {

namespace {

// The order matters: columnsOf() fills its result in it, and next() takes fields by these
// positions, so 3 is the reference value. The names are lower case because the header's names are
// lowered before they are compared.
constexpr std::array<const char*, 6> kColumns = {"point",     "check",    "normalising",
                                                 "reference", "measured", "limit"};
// For the error message only; it has to name the same columns as kColumns.
constexpr const char* kColumnList = "point,check,normalising,reference,measured,limit";
// A row longer than this is no row of points; it would only fill memory (a quote never closed).
constexpr size_t kRowBytes = size_t{1} << 20;

// UTF-16 is recognised only by its byte-order mark; Cp1251 is the fallback for unmarked bytes that
// are not UTF-8.
enum class Encoding { Utf8, Cp1251, Utf16Le, Utf16Be };

// Checks UTF-8 byte by byte: the bytes that may follow, no overlong forms, no surrogates.
class Utf8Check {
public:
    // False at the first byte that cannot stand where it does.
    bool take(unsigned char byte) {
        // Inside a character. A narrowed range holds for the second byte only, so it is widened
        // again after it. For E2 82 AC, E2 sets need_ to 2, 82 leaves 1 and AC leaves 0.
        if (need_ > 0) {
            if (byte < low_ || byte > high_) return false;
            --need_;
            low_ = 0x80;
            high_ = 0xBF;
            return true;
        }
        if (byte < 0x80) return true;
        // C0 and C1 could only begin overlong forms of ASCII, so they match no case and reach the
        // final return.
        if (byte >= 0xC2 && byte <= 0xDF) return expect(1, 0x80, 0xBF);
        // E0 80 80 would spell U+0000 in three bytes; a second byte from A0 on keeps such forms
        // out.
        if (byte == 0xE0) return expect(2, 0xA0, 0xBF);
        // ED A0 to ED BF would encode the surrogates U+D800 to U+DFFF.
        if (byte == 0xED) return expect(2, 0x80, 0x9F);
        if (byte >= 0xE1 && byte <= 0xEF) return expect(2, 0x80, 0xBF);
        if (byte == 0xF0) return expect(3, 0x90, 0xBF);
        if (byte >= 0xF1 && byte <= 0xF3) return expect(3, 0x80, 0xBF);
        // F4 90 would already lie beyond U+10FFFF, the last code point.
        if (byte == 0xF4) return expect(3, 0x80, 0x8F);
        return false;
    }
    // Asked at the end of the input: a character cut short there has not met a wrong byte, so
    // take() alone would miss it.
    bool complete() const { return need_ == 0; }

private:
    bool expect(int need, unsigned char low, unsigned char high) {
        need_ = need;
        low_ = low;
        high_ = high;
        return true;
    }
    int need_ = 0;
    unsigned char low_ = 0x80, high_ = 0xBF;
};

}  // namespace

// The table's characters as UTF-8, one byte at a time, from a file read in blocks (standard input
// from a pipe is held in memory, so that it can be read twice), with the line each is on.
class PointsSource {
public:
    explicit PointsSource(const std::string& path) : name_(inputName(path)) {
        file_ = openInput(path, owned_);
        // The current offset need not be 0 when standard input is redirected. Tests of start_ ask
        // whether an offset exists, so 0 still counts as rewindable; without one the input is read
        // into memory_.
        start_ = currentOffset(file_);
        if (!start_) {
            std::vector<char> block(size_t{1} << 16);
            for (int64_t got; (got = readBlock(block.data(), block.size())) > 0;)
                memory_.append(block.data(), static_cast<size_t>(got));
        }
        // tellEncoding() has to come first: it reads through the input and sets markBytes_, which
        // rewind() needs to step over the mark.
        tellEncoding();
        rewind();
    }
    ~PointsSource() {
        if (owned_) closeFile(file_);
    }

    // The next character's byte, or -1 at the end.
    int get() {
        if (ahead_ >= 0) {
            int c = ahead_;
            ahead_ = -1;
            return c;
        }
        int c = decoded();
        if (c == '\n') ++line_;
        return c;
    }
    int peek() {
        if (ahead_ < 0) ahead_ = get();
        return ahead_;
    }
    // The line of the next character, from 1.
    int line() const { return ahead_ == '\n' ? line_ : line_ + 1; }

    void rewind() {
        if (start_ && !seekTo(file_, *start_)) fail("cannot be read: " + systemReason(errno));
        at_ = end_ = 0;
        fromMemory_ = !start_;
        line_ = 0;
        ahead_ = -1;
        pending_.clear();
        pendingAt_ = 0;
        // Skipped as raw bytes; decoded, the mark would become a character in front of the first
        // column name.
        for (int i = 0; i < markBytes_; ++i) byte();
    }

private:
    [[noreturn]] void fail(const std::string& what) const { failInput(name_ + ": " + what); }

    int64_t readBlock(char* into, size_t bytes) {
        int64_t got = readSome(file_, into, bytes);
        if (got < 0) fail("cannot be read: " + systemReason(errno));
        return got;
    }

    // The next raw byte, or -1 at the end. A pipe's memory_ is served as one view, and clearing
    // fromMemory_ makes the next refill come up empty; a rewindable input is read 64 KiB at a
    // time.
    int byte() {
        if (at_ == end_) {
            if (fromMemory_) {
                view_ = memory_;
                fromMemory_ = false;
            } else if (start_) {
                block_.resize(size_t{1} << 16);
                view_ = std::string_view(
                    block_.data(), static_cast<size_t>(readBlock(block_.data(), block_.size())));
            } else {
                view_ = {};
            }
            at_ = 0;
            end_ = view_.size();
            if (end_ == 0) return -1;
        }
        // Without the cast a byte 0xFF could turn into -1, the sign of the end, where char is
        // signed.
        return static_cast<unsigned char>(view_[at_++]);
    }

    // One pass over the bytes: a byte-order mark names the encoding; without one, the bytes are
    // UTF-8 if they can be, else Windows-1251, whose one unassigned byte (0x98) and UTF-16's
    // zero bytes are refused.
    void tellEncoding() {
        rewindBytes();
        // A braced list is evaluated from left to right, so first[0] is the first byte. A short
        // input fills up with -1, which matches no mark.
        std::array<int, 3> first = {byte(), byte(), byte()};
        if (first[0] == 0xEF && first[1] == 0xBB && first[2] == 0xBF) {
            // Unlike the UTF-16 marks, this one does not end the check: the bytes after it must
            // still prove to be UTF-8.
            markBytes_ = 3;
        } else if (first[0] == 0xFF && first[1] == 0xFE) {
            encoding_ = Encoding::Utf16Le;
            markBytes_ = 2;
            return;
        } else if (first[0] == 0xFE && first[1] == 0xFF) {
            encoding_ = Encoding::Utf16Be;
            markBytes_ = 2;
            return;
        }
        rewindBytes();
        for (int i = 0; i < markBytes_; ++i) byte();
        Utf8Check check;
        bool utf8 = true;
        int line = 1, unassignedLine = 0, firstInvalidLine = 0;
        for (int c; (c = byte()) >= 0;) {
            if (c == 0) fail("looks like UTF-16 without a byte-order mark; save it as UTF-8");
            // Only noted here, since 0x98 is a legal following byte in UTF-8; it counts once the
            // text has failed as UTF-8.
            if (c == 0x98 && unassignedLine == 0) unassignedLine = line;
            if (utf8 && !check.take(static_cast<unsigned char>(c))) {
                utf8 = false;
                firstInvalidLine = line;
            }
            if (c == '\n') ++line;
        }
        // If the text ends inside a character, firstInvalidLine is still 0, and the message for a
        // marked file names the last line instead.
        if (utf8 && check.complete()) return;
        if (markBytes_ == 3)
            fail("line " + std::to_string(firstInvalidLine ? firstInvalidLine : line) +
                 ": not UTF-8, although its byte-order mark says so");
        if (unassignedLine != 0)
            fail("line " + std::to_string(unassignedLine) +
                 ": byte 0x98 is neither UTF-8 nor Windows-1251; save the table as UTF-8");
        encoding_ = Encoding::Cp1251;
    }

    // Goes back to the mark itself and leaves line count, look-ahead and pending_ alone, unlike
    // rewind().
    void rewindBytes() {
        if (start_ && !seekTo(file_, *start_)) fail("cannot be read: " + systemReason(errno));
        at_ = end_ = 0;
        fromMemory_ = !start_;
    }

    // One 16-bit unit, or -1 when the input ends between units. The bytes 41 00 give 0x41 in
    // little-endian order, 00 41 in big-endian order.
    int unit16() {
        int a = byte();
        if (a < 0) return -1;
        int b = byte();
        if (b < 0) fail("line " + std::to_string(line_ + 1) + ": ends within a UTF-16 character");
        return encoding_ == Encoding::Utf16Le ? a | (b << 8) : (a << 8) | b;
    }

    int decoded() {
        // A character beyond ASCII is converted whole and handed out in pieces: the unit 0x20AC
        // fills pending_ with E2 82 AC, this call returns E2 and the next two return the rest.
        if (pendingAt_ < pending_.size()) return static_cast<unsigned char>(pending_[pendingAt_++]);
        pending_.clear();
        pendingAt_ = 0;
        char32_t codePoint = 0;
        switch (encoding_) {
            case Encoding::Utf8:
                return byte();
            case Encoding::Cp1251: {
                int c = byte();
                // Lets the -1 of the end through as well.
                if (c < 0x80) return c;
                codePoint = host::cp1251CodePoint(static_cast<unsigned char>(c));
                break;
            }
            case Encoding::Utf16Le:
            case Encoding::Utf16Be: {
                int unit = unit16();
                if (unit < 0x80) return unit;
                codePoint = static_cast<char32_t>(unit);
                if (unit >= 0xD800 && unit <= 0xDFFF) {
                    // A low surrogate that comes first gets -1 and fails below, as does a high one
                    // followed by the end of the input.
                    int low = unit < 0xDC00 ? unit16() : -1;
                    if (low < 0xDC00 || low > 0xDFFF)
                        fail("line " + std::to_string(line_ + 1) + ": not valid UTF-16");
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                (static_cast<char32_t>(low) - 0xDC00);
                }
                break;
            }
        }
        host::appendUtf8(pending_, codePoint);
        return static_cast<unsigned char>(pending_[pendingAt_++]);
    }

    std::string name_;
    FileHandle file_ = kNoFile;
    bool owned_ = false;
    std::optional<int64_t> start_;  // where a rewindable input starts
    std::string memory_;            // a pipe's content
    bool fromMemory_ = false;
    std::vector<char> block_;
    // Points into memory_ or block_, so neither may change while bytes of it are still to be read.
    std::string_view view_;
    size_t at_ = 0, end_ = 0;
    Encoding encoding_ = Encoding::Utf8;
    int markBytes_ = 0;
    std::string pending_;  // the rest of a decoded character
    size_t pendingAt_ = 0;
    int line_ = 0;  // line breaks read
    int ahead_ = -1;
};

namespace {

// The fields of one line with `separator` between them: double quotes enclose a field that holds
// separators or quotes, and a doubled quote inside stands for one.
std::vector<std::string> lineFields(std::string_view line, char separator) {
    // Starts with one field, so an empty line gives one empty field and "a;;b" gives three.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back() += c;
            }
        } else if (c == '"' && trimmed(fields.back()).empty()) {
            // A quote opens a field only while that field is blank, so the one in 5" stays text.
            // Blanks before the opening quote are dropped.
            fields.back().clear();
            quoted = true;
        } else if (c == separator) {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    for (auto& field : fields) field = std::string(trimmed(field));
    return fields;
}

// Changes ASCII letters only, so the bytes of other UTF-8 characters stay intact.
std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Where each column stands in `header`, or none when one is missing.
std::optional<std::vector<size_t>> columnsOf(const std::vector<std::string>& header,
                                             std::string* missing) {
    std::vector<size_t> columnOf;
    for (const char* column : kColumns) {
        // If the header repeats a name, the first one counts. A header that starts "check;point"
        // gives 1 for "point" and 0 for "check".
        auto it = std::find_if(header.begin(), header.end(),
                               [&](const std::string& name) { return lowerCase(name) == column; });
        if (it == header.end()) {
            if (missing) *missing = column;
            return std::nullopt;
        }
        columnOf.push_back(static_cast<size_t>(it - header.begin()));
    }
    return columnOf;
}

}  // namespace

PointsReader::PointsReader(const std::string& path)
    : name_(inputName(path)), source_(std::make_unique<PointsSource>(path)) {
    // The header: the first line that is neither blank nor a comment.
    std::string header;
    int line = 0;
    while (source_->peek() >= 0) {
        // Taken before the line is read, since reading its break moves the source on to the next
        // line.
        line = source_->line();
        header.clear();
        for (int c; (c = source_->get()) >= 0 && c != '\n';) {
            if (header.size() > kRowBytes)
                failInput(name_ + ": line " + std::to_string(line) + ": no header of a table");
            header += static_cast<char>(c);
        }
        std::string_view content = trimmed(header);
        if (!content.empty() && content.front() != '#') break;
        // Leaves `header` empty if the input ends after blank lines and comments; the test after
        // the loop relies on that.
        header.clear();
    }
    if (header.empty()) failInput(name_ + ": holds no verification point");
    // The separator under which the header names every column.
    for (char separator : {',', ';', '\t'}) {
        // Split at commas, a header written with semicolons is a single field, so columnsOf()
        // finds no match and the next separator gets its turn.
        if (auto columns = columnsOf(lineFields(header, separator), nullptr)) {
            separator_ = separator;
            columnOf_ = *columns;
            headerLine_ = line;
            return;
        }
    }
    std::string missing;
    columnsOf(lineFields(header, ','), &missing);
    failInput(name_ + ": line " + std::to_string(line) + ": the header has no column \"" + missing +
              "\" (wanted: " + kColumnList + ", separated by commas, semicolons or tabs)");
}

// Defined where PointsSource is a complete type, as unique_ptr needs in order to delete it.
PointsReader::~PointsReader() = default;

void PointsReader::rewind() {
    source_->rewind();
    // Past the header again.
    while (source_->line() <= headerLine_ && source_->get() >= 0) {
    }
    // The new pass settles the decimal mark afresh, from the first number that has one.
    decimalMark_ = 0;
    decimalMarkLine_ = 0;
}

// One record: fields until a line break outside quotes. Blank lines, comments and rows of empty
// fields are passed over.
bool PointsReader::nextRecord(std::vector<std::string>& fields, int& line) {
    PointsSource& in = *source_;
    for (;;) {
        // Blanks are skipped so that an indented # still starts a comment. In a table separated by
        // tabs a leading tab stays, because it ends an empty first field.
        while (in.peek() == ' ' || (in.peek() == '\t' && separator_ != '\t') || in.peek() == '\r')
            in.get();
        if (in.peek() < 0) return false;
        // The line where the record starts; line breaks inside quotes can carry the record further
        // down.
        line = in.line();
        if (in.peek() == '#') {
            for (int c; (c = in.get()) >= 0 && c != '\n';) {
            }
            continue;
        }
        // The caller's vector is reused from record to record, so the old fields have to go first.
        fields.assign(1, std::string());
        size_t bytes = 0;
        bool quoted = false;
        for (int c; (c = in.get()) >= 0;) {
            if (++bytes > kRowBytes)
                failInput(name_ + ": line " + std::to_string(line) +
                          ": a row longer than 1 MiB (a quoted field that is not closed?)");
            if (quoted) {
                if (c == '"' && in.peek() == '"') {
                    fields.back() += '"';
                    in.get();
                } else if (c == '"') {
                    quoted = false;
                } else if (c != '\r' || in.peek() != '\n') {
                    // A \r\n inside quotes is stored as \n alone.
                    fields.back() += static_cast<char>(c);
                }
            } else if (c == '"' && trimmed(fields.back()).empty()) {
                fields.back().clear();
                quoted = true;
            } else if (c == separator_) {
                fields.emplace_back();
            } else if (c == '\n') {
                break;
            } else {
                fields.back() += static_cast<char>(c);
            }
        }
        // Reached when the input ends inside quotes. Outside them the end of the input closes the
        // record, so the last row needs no line break.
        if (quoted)
            failInput(name_ + ": line " + std::to_string(line) + ": a quoted field is not closed");
        for (auto& field : fields) field = std::string(trimmed(field));
        if (std::any_of(fields.begin(), fields.end(),
                        [](const std::string& f) { return !f.empty(); }))
            return true;
    }
}

// Converts one field, or fails with its place and column. The first number with a decimal mark
// settles the mark for the whole table, so a later one that uses the other mark is refused, not
// misread.
double PointsReader::number(const std::string& text, const std::string& where, const char* column) {
    const std::string field = where + ": field \"" + column + "\"";
    if (text.empty()) failInput(field + " is empty");
    const bool comma = text.find(',') != std::string::npos;
    const bool point = text.find('.') != std::string::npos;
    std::string decimal = text;
    if (separator_ == ',') {
        // Such a field must have been quoted, as in "1,5"; a bare comma would have split it in
        // two.
        if (comma)
            failInput(field + ": \"" + text +
                      "\" is not a finite decimal number (a table separated by commas takes "
                      "decimal points)");
    } else if (comma && point) {
        failInput(field + ": \"" + text +
                  "\" has both a decimal point and a decimal comma; write the number without "
                  "digit grouping");
    } else if (comma || point) {
        const char mark = comma ? ',' : '.';
        if (decimalMark_ != 0 && decimalMark_ != mark)
            failInput(field + ": \"" + text + "\" has a decimal " + (comma ? "comma" : "point") +
                      ", where this table's numbers have decimal " + (comma ? "points" : "commas") +
                      " (line " + std::to_string(decimalMarkLine_) + ")");
        if (decimalMark_ == 0) {
            decimalMark_ = mark;
            decimalMarkLine_ = line_;
        }
        std::replace(decimal.begin(), decimal.end(), ',', '.');
    }
    std::optional<double> value = parseFiniteNumber(decimal);
    if (!value) failInput(field + ": \"" + text + "\" is not a finite decimal number");
    return *value;
}

bool PointsReader::next(PointRow& row) {
    int line = 0;
    if (!nextRecord(fields_, line)) return false;
    // Set before the calls of number(), which stores it as the line of the decimal mark.
    line_ = line;
    const std::string where = name_ + ": line " + std::to_string(line);
    auto field = [&](size_t k) {
        // A row may be shorter than the header: a field beyond its end reads as empty, which
        // number() refuses but the point's name allows.
        return columnOf_[k] < fields_.size() ? fields_[columnOf_[k]] : std::string();
    };
    row = PointRow();
    row.line = line;
    row.name = field(0);
    row.check = field(1);
    row.normalising = field(2);
    row.reference = field(3);
    row.measured = field(4);
    row.limit = field(5);
    row.referenceValue = number(row.reference, where, kColumns[3]);
    row.measuredValue = number(row.measured, where, kColumns[4]);
    row.limitValue = number(row.limit, where, kColumns[5]);
    if (row.check == "abs") {
        row.kind = CheckKind::Absolute;
    } else if (row.check == "proc") {
        row.kind = CheckKind::Reduced;
        // The normalising value is converted for "proc" only, so an "abs" row may leave that field
        // empty or hold any text there.
        row.normalisingValue = number(row.normalising, where, kColumns[2]);
    } else {
        failInput(where + ": field \"check\": \"" + row.check +
                  "\" is neither \"abs\" nor \"proc\"");
    }
    return true;
}

std::string csvField(const std::string& text) {
    // Text with blanks at its ends is quoted too, although it holds no special character.
    if (text.find_first_of(",\"\n") == std::string::npos && text == std::string(trimmed(text)))
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        // Doubles the quote, the form nextRecord() reads back as one: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace ostrel::tool
