/*
 * Turns JSON text into a value through the parser's event interface rather than its ready-made
 * tree, because only the events show a repeated key before its second value replaces the first.
 * The parser drives a Builder, which keeps a stack of the open containers: a value goes into the
 * innermost one, or becomes the root, and the same stack yields the field path when something
 * fails. A failing event returns false, which stops the parser, and parseJson then throws the
 * stored message.
 */
#include "json_reader.h"

#include <optional>
#include <vector>

#include "host_error.h"

namespace ostrel::host {

using nlohmann::json;

std::string messagePrefix(const std::string& fileName) {
    return fileName.empty() ? std::string() : fileName + ": ";
}

std::string joinField(const std::string& where, const std::string& name) {
    return where.empty() ? name : where + "." + name;
}

std::string indexField(const std::string& field, size_t index) {
    return field + "[" + std::to_string(index) + "]";
}

namespace {

// Builds the value from the parser's events, keeping the path of the field being read.
class Builder final : public nlohmann::json_sax<json> {
public:
    explicit Builder(const std::string& fileName) : fileName_(fileName) {}

    json& root() { return root_; }
    const std::optional<std::string>& failure() const { return failure_; }

    bool null() override { return add(nullptr); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(value); }
    bool number_unsigned(number_unsigned_t value) override { return add(value); }
    bool number_float(number_float_t value, const string_t&) override { return add(value); }
    bool string(string_t& value) override { return add(value); }
    // JSON text holds no binary values; the event is here because the base class demands it.
    bool binary(binary_t& value) override { return add(json::binary(value)); }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        Level& level = levels_.back();
        // Works because place() stores a member as soon as its value starts: in {"a": 1, "a": 2}
        // the second "a" is found before the 2 is read. The key is set before fail() so that the
        // path ends in the repeated name.
        if (level.value->contains(name)) {
            level.key = name;
            return fail(pendingField() + ": given twice");
        }
        level.key = name;
        return true;
    }

    bool parse_error(std::size_t, const std::string& token,
                     const nlohmann::detail::exception& error) override {
        if (error.id == 406)  // a number beyond the range of a double
            return fail(pendingField() + ": the number " + token +
                        " is outside the range of a double");
        // The library's text reads "[json.exception.parse_error.101] parse error at line 3,
        // column 5: ..."; the bracketed tag means nothing to the reader.
        std::string what = error.what();
        size_t tagEnd = what.find("] ");
        if (tagEnd != std::string::npos) what = what.substr(tagEnd + 2);
        return fail("malformed JSON: " + what);
    }

private:
    // An open container. The pointer leads into root_ and stays valid because only the innermost
    // container grows, so an array never reallocates while one of its elements is open.
    struct Level {
        json* value;
        std::string key;  // objects: the key of the member being read
    };

    // The path of the value about to be read.
    std::string pendingField() const {
        std::string path;
        for (size_t i = 0; i < levels_.size(); ++i) {
            const Level& level = levels_[i];
            if (level.value->is_object()) {
                path = joinField(path, level.key);
            } else {
                // With two elements stored, an innermost array gives [2], the element to come; an
                // outer array whose second element is still open gives [1].
                size_t size = level.value->size();
                // Below the innermost level the member being read is already in place.
                path = indexField(path, i + 1 < levels_.size() ? size - 1 : size);
            }
        }
        return path.empty() ? "(top level)" : path;
    }

    json* place(json value) {
        if (levels_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& container = *levels_.back().value;
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        json& member = container[levels_.back().key];
        member = std::move(value);
        return &member;
    }

    bool add(json value) {
        place(std::move(value));
        return true;
    }
    bool open(json value) {
        // place() reads the innermost level, so it has to run before the new level is pushed;
        // otherwise the container would be put into itself.
        levels_.push_back({place(std::move(value)), {}});
        return true;
    }
    bool close() {
        levels_.pop_back();
        return true;
    }
    bool fail(const std::string& message) {
        // The first failure is kept, as it is the one nearest the cause.
        if (!failure_) failure_ = messagePrefix(fileName_) + message;
        return false;
    }

    std::string fileName_;
    json root_;
    std::vector<Level> levels_;
    std::optional<std::string> failure_;
};

}  // namespace

json parseJson(const std::string& text, const std::string& fileName) {
    Builder builder(fileName);
    bool parsed = json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true,
                                  /*ignore_comments=*/true);
    // The stored failure comes first because it names the field; the plain message covers a parse
    // that failed without one.
    if (builder.failure()) failSetup(*builder.failure());
    if (!parsed) failSetup(messagePrefix(fileName) + "malformed JSON");
    // root() returns a reference, so without the move the whole tree would be copied.
    return std::move(builder.root());
}

}  // namespace ostrel::host
