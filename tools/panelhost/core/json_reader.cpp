#include "json_reader.h"

#include <vector>

#include "quote.h"

namespace panelhost {
namespace {

using nlohmann::json;

// Echoes of the input in a reason are cut to this.
constexpr std::size_t echoLimit = 40;

std::string lineAndColumn(const std::string& text, std::size_t byte) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

// The parser's reason without its "[json.exception.NAME.ID] parse error at ...: " prefix, which
// ends at the first ": " after the bracket (the reason itself may hold more, in quoted input).
std::string reasonOf(const std::string& what, const std::string& lastToken) {
    std::string reason = what;
    const std::size_t bracket = what.rfind("[json.exception.", 0) == 0 ? what.find("] ") : 0;
    if (bracket != 0 && bracket != std::string::npos) {
        reason = what.substr(bracket + 2);
        if (reason.rfind("parse error", 0) == 0) {
            const std::size_t colon = reason.find(": ");
            reason = colon == std::string::npos ? reason : reason.substr(colon + 2);
        }
    }
    const std::string echoed = "'" + lastToken + "'";
    const std::size_t at = lastToken.empty() ? std::string::npos : reason.find(echoed);
    if (at != std::string::npos) {
        reason.replace(at, echoed.size(), "'" + printable(lastToken, echoLimit) + "'");
        return reason;
    }
    return printable(reason, 300);
}

// Builds the value from the parser's events, keeping the path of the open containers.
class Builder final : public nlohmann::json_sax<json> {
public:
    Builder(const std::string& text, const std::string& name) : text_(text), name_(name) {}

    json root;
    std::string error;

    bool null() override { return add(json(nullptr)); }
    bool boolean(bool value) override { return add(json(value)); }
    bool number_integer(number_integer_t value) override { return add(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(json(value)); }
    bool string(string_t& value) override { return add(json(std::move(value))); }
    bool binary(binary_t& value) override { return add(json(std::move(value))); }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    bool key(string_t& key) override {
        Frame& top = open_.back();
        if (top.value->contains(key)) {
            error = name_ + ": " + printable(childPath(top, key), 200) +
                    ": is given twice (a key may appear once in an object)";
            return false;
        }
        top.key = std::move(key);
        return true;
    }

    bool parse_error(std::size_t position, const std::string& lastToken,
                     const nlohmann::detail::exception& e) override {
        error = name_ + ":" + lineAndColumn(text_, position) +
                ": not valid JSON: " + reasonOf(e.what(), lastToken);
        return false;
    }

private:
    struct Frame {
        json* value;
        std::string path;
        std::string key; // an object's key of the value that comes next
    };

    static std::string childPath(const Frame& frame, const std::string& key) {
        return frame.path.empty() ? key : frame.path + "." + key;
    }

    // Puts the value where the parser is; returns where it went.
    json* place(json&& value, std::string& path) {
        if (open_.empty()) {
            root = std::move(value);
            path.clear();
            return &root;
        }
        Frame& top = open_.back();
        if (top.value->is_array()) {
            path = top.path + "[" + std::to_string(top.value->size()) + "]";
            top.value->push_back(std::move(value));
            return &top.value->back();
        }
        path = childPath(top, top.key);
        return &((*top.value)[top.key] = std::move(value));
    }

    bool add(json&& value) {
        std::string path;
        place(std::move(value), path);
        return true;
    }

    // A container's children are added while it is the last one open, so that the pointers of
    // the open ones stay valid.
    bool open(json&& container) {
        std::string path;
        json* at = place(std::move(container), path);
        open_.push_back({at, std::move(path), {}});
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    const std::string& text_;
    const std::string& name_;
    std::vector<Frame> open_;
};

} // namespace

std::optional<json> readJson(const std::string& text, const std::string& fileName,
                             std::string& error) {
    const std::string name = printable(fileName);
    Builder builder(text, name);
    try {
        if (json::sax_parse(text, &builder)) {
            return std::move(builder.root);
        }
        error = builder.error;
    } catch (const std::exception& e) {
        error = name + ": cannot be read: " + printable(e.what(), 300);
    }
    return std::nullopt;
}

} // namespace panelhost
