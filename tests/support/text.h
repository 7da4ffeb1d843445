// Expected texts written in the test sources as UTF-8 and turned into the Windows-1251 bytes the
// libraries write, so that a test states the message as a reader would.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace testing_support {

// Converts UTF-8 text of ASCII and the Cyrillic letters а..я, А..Я, ё, Ё to Windows-1251.
inline std::string cp1251(const std::string& utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out += static_cast<char>(lead);
            ++i;
            continue;
        }
        const auto trail = static_cast<unsigned char>(utf8[i + 1]);
        const unsigned codePoint = ((lead & 0x1Fu) << 6) | (trail & 0x3Fu);
        i += 2;
        if (codePoint >= 0x410 && codePoint <= 0x44F)
            out += static_cast<char>(0xC0 + (codePoint - 0x410));
        else if (codePoint == 0x401)
            out += static_cast<char>(0xA8);
        else if (codePoint == 0x451)
            out += static_cast<char>(0xB8);
        else
            throw std::invalid_argument("no Windows-1251 byte in this helper for the text");
    }
    return out;
}

// The channel-mismatch message as the libraries must write it.
inline std::string mismatchMessage(int32_t expected, int32_t received) {
    return cp1251("ожидали канал " + std::to_string(expected) + ", получили " +
                  std::to_string(received));
}

}  // namespace testing_support
