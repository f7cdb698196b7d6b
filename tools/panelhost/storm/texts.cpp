/*
 * Builds the texts that storms feed to a script, drawing from tables and switches with the
 * caller's generator. slotText and parentCommand range widely, and each has a steady counterpart
 * limited to seven texts; oddName reworks a name it is given. parentCommand is put together from
 * the other helpers: a head, perhaps bent by nearMiss or replaced by slotText, then sub-fields
 * from word, then a value. Nothing but the generator carries over between calls, so one more draw,
 * case or table entry changes what the same seed gives from there on.
 */
#include "texts.h"

#include <climits>
#include <iterator>

namespace panelhost::storm {
namespace {

// An entry listed twice in a table comes up twice as often. The result refers into the array,
// which callers keep static.
template <class T, std::size_t N> const T& pickOf(Rng& rng, const T (&items)[N]) {
    return items[rng.below(static_cast<int>(N))];
}

std::string repeated(std::size_t n, char c) {
    return std::string(n, c);
}

// A short word of the kind a sub-field or a value holds.
std::string word(Rng& rng) {
    // Some entries are empty or separators themselves: as a sub-field, "." turns "return" into
    // "return..", one separator more than the count drawn.
    static const char* const words[] = {"x", "1", "a b", "", "0", "all", "it's", "-5", "=", "."};
    return rng.chance(50) ? std::to_string(rng.below(200)) : pickOf(rng, words);
}

// A text a head is easily taken for: with more after it, less of it, in another case.
std::string nearMiss(Rng& rng, const std::string& head) {
    static const char* const after[] = {"s", "_", " ", "1", "x", "=", "\t"};
    // The head must not be empty: substr(1) below would throw.
    switch (rng.below(6)) {
    case 0:
    case 1:
    case 2:
        return head + pickOf(rng, after);
    case 3:
        return (rng.chance(50) ? " " : "_") + head;
    case 4: {
        std::string other = head;
        for (char& c : other) {
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
        }
        // "return" becomes "RETURN" or "Return"; "_events" starts with no letter, so the second
        // form leaves it unchanged.
        return rng.chance(50) ? other : other.substr(0, 1) + head.substr(1);
    }
    default:
        return head.substr(0, head.size() - 1);
    }
}

} // namespace

std::string slotText(Rng& rng) {
    // Cases 0 to 13 take one draw in 26 each; the other twelve fall to the default, a plain
    // number.
    switch (rng.below(26)) {
    case 0:
        return "";
    case 1:
        return std::to_string(rng.between(INT_MIN, INT_MAX));
    case 2:
        return repeated(static_cast<std::size_t>(rng.between(257, 700)),
                        static_cast<char>('0' + rng.below(10)));
    case 3:
        return "it's " + std::to_string(rng.below(100));
    case 4:
        // Not valid UTF-8, unlike the two-byte character in case 13.
        return "\xE9t\xE9 \xFF\x80";
    case 5:
        return std::to_string(rng.below(1000)) + "abc";
    case 6:
        return " " + std::to_string(rng.below(1000));
    case 7:
        return "-0";
    case 8:
        // Twenty digits, more than an unsigned 64-bit integer holds.
        return "99999999999999999999";
    case 9:
        return "CAM " + std::to_string(rng.between(1, 24));
    case 10:
        // At the length a write warns past, and either side of it.
        return repeated(static_cast<std::size_t>(rng.between(255, 257)), '9');
    case 11:
        return "00" + std::to_string(rng.below(10));
    case 12: {
        static const char* const separators[] = {"'",   "''",  "a'b'c", "1,2",  "1.5",
                                                 "3=4", "a b", "\"q\"", "x\ty", "`"};
        return pickOf(rng, separators);
    }
    case 13:
        return std::to_string(rng.below(129)) + "\xC3\xA9";
    default:
        return std::to_string(rng.below(rng.chance(80) ? 300 : 100000));
    }
}

std::string steadySlotText(Rng& rng) {
    static const char* const steady[] = {"", "0", "12", "42", "CAM 7", "it's"};
    return rng.chance(10) ? repeated(300, '7') : pickOf(rng, steady);
}

std::string parentCommand(Rng& rng) {
    static const char* const heads[] = {"return", "instance", "myParam", "_events", "_commands"};
    static const char* const queries[] = {"all", "all", "myParam", "myParam", "instance",
                                          "",    "ALL", "all ",    "myparam", "_events"};
    static const char* const fixed[] = {"=", "...", "a.b.c=d=e", "==", ".=.", "return==all"};

    if (rng.chance(5)) {
        return pickOf(rng, fixed);
    }
    const int shape = rng.below(100);
    const std::string head = pickOf(rng, heads);
    // Shapes 0 to 69 keep the head, 70 to 91 bend it, 92 to 99 put a slot text in its place. In
    // the last case the drawn head is not in the text, so isReturn must test the shape too.
    std::string text = shape < 70 ? head : shape < 92 ? nearMiss(rng, head) : slotText(rng);
    // A near miss of the query gets its values.
    const bool isReturn = shape < 92 && head == "return";
    // Sub-fields: mostly none, a few, or about the 32 a command holds.
    const int subs = rng.chance(70) ? 0 : rng.chance(75) ? rng.between(1, 3) : rng.between(30, 34);
    for (int i = 0; i < subs; ++i) {
        text += "." + (isReturn && rng.chance(30) ? std::string("all") : word(rng));
    }
    // An '=' may still be there, from a near miss such as "return=" or from a sub-field.
    if (rng.chance(15)) {
        return text; // no value at all
    }
    text += "=";
    if (rng.chance(10)) {
        return text; // an empty one
    }
    // For a return, six draws of ten give a query (0 to 2 and the default); the rest give values
    // no query matches exactly.
    switch (rng.below(10)) {
    case 0:
    case 1:
    case 2:
        text += isReturn ? pickOf(rng, queries) : std::to_string(rng.below(1000));
        break;
    case 3:
        text += word(rng) + "=" + word(rng); // an '=' inside the value
        break;
    case 4:
        text += word(rng) + "." + word(rng);
        break;
    case 5:
        text += std::string(pickOf(rng, heads)) + "=" + word(rng); // the key again
        break;
    case 6:
        text += repeated(static_cast<std::size_t>(rng.between(250, 1200)), 'v');
        break;
    default:
        text += isReturn ? pickOf(rng, queries) : slotText(rng);
        break;
    }
    return text;
}

std::string steadyParentCommand(Rng& rng) {
    static const char* const steady[] = {"return=all", "return=myParam", "myParam=42",
                                         "_events",    "_commands",      "instance=a"};
    // The long one has its 300 characters before the '=', in the key rather than the value.
    return rng.chance(10) ? repeated(300, 'x') + "=y" : pickOf(rng, steady);
}

std::string oddName(Rng& rng, const std::string& plain) {
    switch (rng.below(9)) {
    case 0:
        return "";
    case 1:
        return plain + "'s";
    case 2:
        return "it's " + plain;
    case 3:
        return plain + " " + repeated(static_cast<std::size_t>(rng.between(200, 600)), 'N');
    case 4:
        return plain + " \xC3\xA9t\xC3\xA9";
    case 5: {
        static const char* const separators[] = {",", ".", "=", " - ", "/", "  ", "\"", "`"};
        return plain + pickOf(rng, separators) + std::to_string(rng.below(100));
    }
    case 6:
        return " " + plain + " ";
    case 7:
        return std::to_string(rng.below(1000)) + " " + plain;
    default:
        // A prefix of any length from nothing to the whole name: three letters draw 0 to 3. The +
        // 1 lets the whole name through and keeps the bound above zero for an empty one.
        return plain.substr(
            0, static_cast<std::size_t>(rng.below(static_cast<int>(plain.size()) + 1)));
    }
}

} // namespace panelhost::storm
