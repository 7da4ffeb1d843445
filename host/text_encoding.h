// Text as hosts receive it: the libraries' Windows-1251 messages as UTF-8, and any text made
// valid UTF-8 before it reaches a message.
#pragma once

#include <string>
#include <string_view>

namespace ostrel::host {

// Windows-1251 bytes as UTF-8. Bytes that code page leaves unassigned (0x98) become U+FFFD.
std::string utf8FromCp1251(std::string_view text);

// `text` with every byte that is not part of a well-formed UTF-8 sequence written as \xHH (lower
// case), the rest unchanged: "last read: '\xff'".
std::string escapeInvalidUtf8(std::string_view text);

// The longest start of `text` (valid UTF-8) that fits `size` bytes without cutting a character.
std::string_view utf8Prefix(std::string_view text, size_t size);

}  // namespace ostrel::host
