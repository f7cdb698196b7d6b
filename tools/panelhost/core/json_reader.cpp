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

// What both readers of the parser's events share: where the reading is, for the line of a value.
class PositionedSax : public nlohmann::json_sax<json> {
public:
    explicit PositionedSax(const std::string& text)
        : text_(text), counter_(text), furthest_(text.data()) {}

    const char** furthest() { return &furthest_; }

protected:
    // The line of the value the parser reports now: that of the last byte it read (a number's
    // end is known only from the byte after it, which the parser has read too).
    std::size_t currentLine() {
        const std::size_t read = static_cast<std::size_t>(furthest_ - text_.data());
        return counter_.lineAt(read > 0 ? read - 1 : 0);
    }

    const std::string& text_;
    LineCounter counter_;
    const char* furthest_;
};

// Builds the value from the parser's events. Of the open containers it keeps where each is and
// the key of the value that comes next in an object: a field's path is made only for a message.
class JsonBuilder final : public PositionedSax {
public:
    JsonBuilder(const std::string& text, const std::string& name)
        : PositionedSax(text), name_(name) {}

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
            error = readError(name_, currentLine(),
                              printable(childPath(key), 200) +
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
        std::string key; // an object's key of the value that comes next
    };

    // The path of the innermost open container: each is the last value placed in the one
    // around it.
    std::string path() const {
        std::string out;
        for (std::size_t i = 1; i < open_.size(); ++i) {
            const Frame& around = open_[i - 1];
            if (around.value->is_array()) {
                out += "[" + std::to_string(around.value->size() - 1) + "]";
            } else {
                out += (out.empty() ? "" : ".") + around.key;
            }
        }
        return out;
    }

    std::string childPath(const std::string& key) const {
        const std::string around = path();
        return around.empty() ? key : around + "." + key;
    }

    // Puts the value where the parser is; returns where it went.
    json* place(json&& value) {
        if (open_.empty()) {
            root = std::move(value);
            return &root;
        }
        Frame& top = open_.back();
        if (top.value->is_array()) {
            top.value->push_back(std::move(value));
            return &top.value->back();
        }
        return &((*top.value)[top.key] = std::move(value));
    }

    bool add(json&& value) {
        place(std::move(value));
        return true;
    }

    // A container's children are added while it is the last one open, so that the pointers of
    // the open ones stay valid.
    bool open(json&& container) {
        if (open_.size() == jsonDepthLimit) {
            const std::string around = path();
            error =
                readError(name_, currentLine(),
                          printable(around.empty() ? "(top level)" : around, 200) +
                              ": holds a container nested " + std::to_string(jsonDepthLimit + 1) +
                              " levels deep; arrays and objects nest at most " +
                              std::to_string(jsonDepthLimit) + " levels");
            return false;
        }
        json* at = place(std::move(container));
        open_.push_back({at, {}});
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    const std::string& name_;
    std::vector<Frame> open_;
};

// Follows the parser's events to the field of one path, keeping for each open container only
// how much of the path leads to it; notes the line of the deepest value on the path.
class FieldLineFinder final : public PositionedSax {
public:
    FieldLineFinder(const std::string& text, std::string_view field)
        : PositionedSax(text), field_(field) {}

    std::size_t line = 0;

    bool null() override { return placed(false); }
    bool boolean(bool) override { return placed(false); }
    bool number_integer(number_integer_t) override { return placed(false); }
    bool number_unsigned(number_unsigned_t) override { return placed(false); }
    bool number_float(number_float_t, const string_t&) override { return placed(false); }
    bool string(string_t&) override { return placed(false); }
    bool binary(binary_t&) override { return placed(false); }
    bool start_object(std::size_t) override { return placed(true, false); }
    bool start_array(std::size_t) override { return placed(true, true); }
    bool end_object() override { return closed(); }
    bool end_array() override { return closed(); }
    bool key(string_t& key) override {
        open_.back().key = std::move(key);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    static constexpr std::size_t off = std::string_view::npos;

    struct Frame {
        std::size_t matched; // the length of the path that leads here, off when it does not
        bool array;
        std::size_t count = 0; // an array's values so far
        std::string key;       // an object's key of the value that comes next
    };

    // Where the path goes on from at when it names a value of the container of this frame: the
    // value's key or index, then the path's end, a '.' or a '['.
    std::size_t step(const Frame& frame, std::size_t at) const {
        std::string index;
        std::string_view piece = frame.key;
        if (frame.array) {
            index = "[" + std::to_string(frame.count) + "]";
            piece = index;
        } else if (at > 0) {
            if (at >= field_.size() || field_[at] != '.') {
                return off;
            }
            ++at;
        }
        if (field_.compare(at, piece.size(), piece) != 0) {
            return off;
        }
        const std::size_t end = at + piece.size();
        return end == field_.size() || field_[end] == '.' || field_[end] == '[' ? end : off;
    }

    bool placed(bool container, bool array = false) {
        std::size_t at = open_.empty() ? 0 : off;
        if (!open_.empty()) {
            Frame& top = open_.back();
            if (top.matched != off) {
                at = step(top, top.matched);
            }
            ++top.count;
        }
        if (at != off) {
            line = currentLine();
            if (at == field_.size()) {
                return false; // found: the reading stops here
            }
        }
        if (container) {
            open_.push_back({at, array, 0, {}});
        }
        return true;
    }

    bool closed() {
        open_.pop_back();
        return true;
    }

    std::string_view field_;
    std::vector<Frame> open_;
};

template <class Sax> bool parseWith(const std::string& text, Sax& sax) {
    const ReadingIterator begin(text.data(), sax.furthest());
    const ReadingIterator end(text.data() + text.size(), sax.furthest());
    return json::sax_parse(begin, end, &sax);
}

} // namespace

std::optional<json> readJson(const std::string& text, const std::string& fileName,
                             std::string& error) {
    JsonBuilder builder(text, fileName);
    try {
        if (parseWith(text, builder)) {
            return std::move(builder.root);
        }
        error = builder.error;
    } catch (const std::exception& e) {
        error = readError(fileName, "cannot be read: " + printable(e.what(), 300));
    }
    return std::nullopt;
}

std::size_t jsonFieldLine(const std::string& text, std::string_view field) {
    FieldLineFinder finder(text, field);
    try {
        parseWith(text, finder);
    } catch (const std::exception&) {
        return 0;
    }
    return finder.line;
}

} // namespace panelhost
