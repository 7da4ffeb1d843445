// JSON text read the way a setup file needs it: comments allowed, a key given twice in one object
// refused, and every failure named by the field where it happened.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ostrel::host {

// Parses `text`; `fileName` starts every message (messagePrefix). Throws HostError (bad setup):
//   "<file>: malformed JSON: parse error at line 4, column 1: ..."
//   "<file>: channels[0].offset: given twice"
//   "<file>: channels[0].offset: the number 1e400 is outside the range of a double"
nlohmann::json parseJson(const std::string& text, const std::string& fileName);

// What a message about file `fileName` begins with: "main.json: ", nothing for no name (a setup
// a host built in code).
std::string messagePrefix(const std::string& fileName);

// The field path as messages show it: "channels[0].offset"; "(top level)" for the root.
std::string joinField(const std::string& where, const std::string& name);
std::string indexField(const std::string& field, size_t index);

}  // namespace ostrel::host
