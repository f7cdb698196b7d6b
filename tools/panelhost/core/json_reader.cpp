#include "json_reader.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "quote.h"
#include "read_error.h"

namespace panelhost {
namespace {

using nlohmann::json;

// Echoes of the input in a reason are cut to this.
constexpr std::size_t echoLimit = 40;

// Walks the text for the parser and keeps how far it has read: the parser reports each value
// once it has read the value's first token, so what was read then tells the value's line.
class ReadingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    ReadingIterator(const char* at, const char** furthest) : at_(at), furthest_(furthest) {}
    reference operator*() const { return *at_; }
    ReadingIterator& operator++() {
        ++at_;
        if (at_ > *furthest_) {
            *furthest_ = at_;
        }
        return *this;
    }
    ReadingIterator operator++(int) {
        ReadingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const ReadingIterator& other) const { return at_ == other.at_; }
    bool operator!=(const ReadingIterator& other) const { return at_ != other.at_; }

private:
    const char* at_;
    const char** furthest_;
};

// Lines and columns of places in the text, counted as the reading goes.
class LineCounter {
public:
    explicit LineCounter(const std::string& text) : text_(text) {}

    // The line of the byte at offset (0 for the first), counting on from the last one asked for.
    std::size_t lineAt(std::size_t offset) {
        offset = std::min(offset, text_.size());
        if (offset < counted_) {
            counted_ = 0;
            line_ = 1;
        }
        for (; counted_ < offset; ++counted_) {
            line_ += text_[counted_] == '\n';
        }
        return line_;
    }

    std::size_t columnAt(std::size_t offset) const {
        offset = std::min(offset, text_.size());
        const std::size_t start = offset == 0 ? std::string::npos : text_.rfind('\n', offset - 1);
        return offset - (start == std::string::npos ? 0 : start + 1) + 1;
    }

private:
    const std::string& text_;
    std::size_t counted_ = 0;
    std::size_t line_ = 1;
};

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

} // namespace

// Builds the value from the parser's events, keeping the path of the open containers and the
// line of every value.
class JsonBuilder final : public nlohmann::json_sax<json> {
public:
    JsonBuilder(const std::string& text, const std::string& name, JsonLines* lines)
        : text_(text), name_(name), lines_(lines), counter_(text), furthest_(text.data()) {}

    json root;
    std::string error;

    const char** furthest() { return &furthest_; }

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
            error = readError(name_, currentLine(),
                              printable(childPath(top, key), 200) +
                                  ": is given twice (a key may appear once in an object)");
            return false;
        }
        top.key = std::move(key);
        return true;
    }

    bool parse_error(std::size_t position, const std::string& lastToken,
                     const nlohmann::detail::exception& e) override {
        // The position counts from 1, at the byte the parser stopped on.
        const std::size_t at = position > 0 ? position - 1 : 0;
        error = readError(name_, counter_.lineAt(at), counter_.columnAt(at),
                          "not valid JSON: " + reasonOf(e.what(), lastToken));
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

    // The line of the value the parser reports now: that of the last byte it read (a number's
    // end is known only from the byte after it, which the parser has read too).
    std::size_t currentLine() {
        const std::size_t read = static_cast<std::size_t>(furthest_ - text_.data());
        return counter_.lineAt(read > 0 ? read - 1 : 0);
    }

    // Puts the value where the parser is, and notes its line; returns where it went.
    json* place(json&& value, std::string& path) {
        json* at = nullptr;
        if (open_.empty()) {
            root = std::move(value);
            path.clear();
            at = &root;
        } else if (Frame& top = open_.back(); top.value->is_array()) {
            path = top.path + "[" + std::to_string(top.value->size()) + "]";
            top.value->push_back(std::move(value));
            at = &top.value->back();
        } else {
            path = childPath(top, top.key);
            at = &((*top.value)[top.key] = std::move(value));
        }
        if (lines_ != nullptr) {
            lines_->lines_.emplace(path, currentLine());
        }
        return at;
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
    JsonLines* lines_; // null: the lines of the values are not kept
    LineCounter counter_;
    const char* furthest_;
    std::vector<Frame> open_;
};

std::size_t JsonLines::lineOf(std::string_view path) const {
    for (;;) {
        if (const auto at = lines_.find(std::string(path)); at != lines_.end()) {
            return at->second;
        }
        if (path.empty()) {
            return 0;
        }
        // The field's container: up to its last "." or "[".
        const std::size_t cut = path.find_last_of(".[");
        path = path.substr(0, cut == std::string_view::npos ? 0 : cut);
    }
}

std::optional<json> readJson(const std::string& text, const std::string& fileName,
                             std::string& error, JsonLines* lines) {
    JsonBuilder builder(text, fileName, lines);
    try {
        const ReadingIterator begin(text.data(), builder.furthest());
        const ReadingIterator end(text.data() + text.size(), builder.furthest());
        if (json::sax_parse(begin, end, &builder)) {
            return std::move(builder.root);
        }
        error = builder.error;
    } catch (const std::exception& e) {
        error = readError(fileName, "cannot be read: " + printable(e.what(), 300));
    }
    return std::nullopt;
}

} // namespace panelhost
