/*
 * Converts Windows-1251 bytes to UTF-8, makes doubtful bytes printable and shortens UTF-8 text at
 * a character boundary. The three operations share no state and can be used separately. The first
 * two build new strings, while utf8Prefix returns a view into the caller's text, which must stay
 * alive as long as the view is used.
 */
#include "text_encoding.h"

#include <cstdint>

namespace ostrel::host {

namespace {

// Unicode code points of Windows-1251 bytes 0x80..0xBF; 0xC0..0xFF are U+0410..U+044F in order.
constexpr char16_t kUpperHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// Writes at most three bytes, which is enough for code points up to U+FFFF and so for everything
// the Windows-1251 conversion passes in. U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace

std::string utf8FromCp1251(std::string_view text) {
    std::string out;
    // Two bytes suffice for the Cyrillic letters; text with many three-byte signs simply makes the
    // string grow.
    out.reserve(text.size() * 2);
    for (char c : text) {
        // Plain char may be signed, and bytes from 0x80 up would then compare as negative.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else if (byte < 0xC0) {
            appendUtf8(out, kUpperHalf[byte - 0x80]);
        } else {
            // Byte 0xE0, for example, becomes U+0430.
            appendUtf8(out, 0x0410 + (byte - 0xC0));
        }
    }
    return out;
}

namespace {

// The length of the well-formed UTF-8 sequence at `text[at]`, 0 where none starts there.
size_t sequenceLength(std::string_view text, size_t at) {
    // `at` must lie inside the text, since the lead byte is read without a test.
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    // Must precede the reads below: a sequence cut off by the end of the text counts as malformed.
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
    return length;
}

}  // namespace

std::string escapeInvalidUtf8(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t length = sequenceLength(text, at);
        // Only one byte is escaped before trying again, so a valid character right after a broken
        // sequence survives: E2 82 41 becomes \xe2\x82A. Backslashes already in the text are not
        // doubled, so the result cannot always be turned back.
        if (length == 0) {
            auto byte = static_cast<unsigned char>(text[at]);
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string_view utf8Prefix(std::string_view text, size_t size) {
    if (text.size() <= size) return text;
    // The text is longer than `size` here, so text[end] can be read. For the bytes 61 C3 A9 and a
    // size of 2, the cut falls on A9, moves back to C3 and leaves only 61.
    size_t end = size;
    // Back off the continuation bytes of a character the cut would split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

}  // namespace ostrel::host
