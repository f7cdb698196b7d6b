// The prose of the tree names command words in lists ("SD, XI and TG", "PS, PI and PR", "IR,
// IP and IW"): in the guides, in the rule and check texts the validator prints, in comments.
// Each list in a sentence about replies must be one of the groups the command table's columns
// make (the reply rules, the devices rule), so that a word added to the table, or a rule
// changed, shows every list that now says otherwise.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "command_table.h"

namespace {

namespace fs = std::filesystem;
using panelhost::ReplyRule;

using Words = std::set<std::string>;

// A group of words the prose may name in a list.
struct Group {
    const char* what;
    Words words;
};

// The command words, and the groups a list of them about replies must be one of.
struct Vocabulary {
    Words words;
    std::vector<Group> groups;
};

// A list of two or more command words in a text, where it stands and what it says of them.
struct WordList {
    int line = 0;        // from 1
    std::string text;    // as written: "SD, XI and TG"
    Words words;         // {"SD", "TG", "XI"}
    bool aboutReplies{}; // its sentence speaks of replies or of handing them back
};

bool upper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool wordChar(char c) {
    return upper(c) || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether a command word stands at i, alone ("SD", not "SDX" nor "xSD").
bool commandWordAt(std::string_view text, std::size_t i, const Words& words) {
    if (i + 2 > text.size() || !upper(text[i]) || !upper(text[i + 1]) ||
        (i > 0 && wordChar(text[i - 1])) || (i + 2 < text.size() && wordChar(text[i + 2]))) {
        return false;
    }
    return words.count(std::string(text.substr(i, 2))) > 0;
}

// The length of a separator of a list at i (", ", " and ", ", or ", "/"); 0 for none.
std::size_t separatorAt(std::string_view text, std::size_t i) {
    for (std::string_view sep : {", and ", ", or ", ", ", " and ", " or ", "/"}) {
        if (text.substr(i, sep.size()) == sep) {
            return sep.size();
        }
    }
    return 0;
}

// The text with each line break, and the comment marks and indentation that follow it, made
// one blank, so that a list or a sentence may run on to the next line; and where each of its
// characters stood, by line.
struct Joined {
    std::string text;
    std::vector<int> lineOf;
};

Joined join(std::string_view source) {
    Joined j;
    int line = 1;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] != '\n') {
            j.text += source[i];
            j.lineOf.push_back(line);
            continue;
        }
        ++line;
        std::size_t k = i + 1;
        while (k < source.size() && source[k] == ' ') {
            ++k;
        }
        const bool blank = k < source.size() && source[k] == '\n';
        // A blank line ends a paragraph: it stays a break that no sentence runs over.
        j.text += blank ? '\n' : ' ';
        j.lineOf.push_back(line);
        if (source.substr(k, 3) == "// ") {
            k += 3;
        } else if (source.substr(k, 2) == "//" || source.substr(k, 2) == "* ") {
            k += 2;
        }
        i = k - 1;
    }
    return j;
}

// Where the sentence around pos begins and ends: at ". ", ";", a table's '|' or a paragraph.
std::pair<std::size_t, std::size_t> sentenceAround(const std::string& text, std::size_t from,
                                                   std::size_t to) {
    auto ends = [&](std::size_t i) {
        return text[i] == ';' || text[i] == '|' || text[i] == '\n' ||
               (text[i] == '.' && (i + 1 == text.size() || text[i + 1] == ' '));
    };
    std::size_t begin = from, end = to;
    while (begin > 0 && !ends(begin - 1)) {
        --begin;
    }
    while (end < text.size() && !ends(end)) {
        ++end;
    }
    return {begin, end};
}

bool speaksOfReplies(std::string sentence) {
    std::transform(sentence.begin(), sentence.end(), sentence.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* cue : {"hand", "repl", "come back", "comes back"}) {
        if (sentence.find(cue) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::vector<WordList> findWordLists(std::string_view source, const Words& words) {
    const Joined j = join(source);
    const std::string& text = j.text;
    std::vector<WordList> lists;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!commandWordAt(text, i, words)) {
            continue;
        }
        WordList list;
        std::size_t end = i + 2;
        list.words.insert(text.substr(i, 2));
        for (;;) {
            const std::size_t sep = separatorAt(text, end);
            if (sep == 0 || !commandWordAt(text, end + sep, words)) {
                break;
            }
            list.words.insert(text.substr(end + sep, 2));
            end += sep + 2;
        }
        if (end > i + 2) {
            list.line = j.lineOf[i];
            list.text = text.substr(i, end - i);
            const auto [begin, stop] = sentenceAround(text, i, end);
            list.aboutReplies = speaksOfReplies(text.substr(begin, stop - begin));
            lists.push_back(std::move(list));
        }
        i = end - 1;
    }
    return lists;
}

template <class Row> Words wordsWhere(Row in) {
    Words words;
    for (const auto& row : panelhost::commandTable()) {
        if (in(row)) {
            words.emplace(row.text);
        }
    }
    return words;
}

Words wordsOf(std::initializer_list<ReplyRule> rules) {
    return wordsWhere([&](const panelhost::CommandRow& row) {
        return std::find(rules.begin(), rules.end(), row.reply) != rules.end();
    });
}

std::string named(const Words& words) {
    std::string out;
    for (const auto& w : words) {
        out += (out.empty() ? "" : ", ") + w;
    }
    return out;
}

// The words of the command table, and the groups its columns make.
const Vocabulary& tableVocabulary() {
    static const Vocabulary vocabulary = {
        wordsWhere([](const panelhost::CommandRow&) { return true; }),
        {
            {"handed back when not null", wordsOf({ReplyRule::HandBackIfNotNull})},
            {"handed back always", wordsOf({ReplyRule::HandBackAlways})},
            {"handed back", wordsOf({ReplyRule::HandBackIfNotNull, ReplyRule::HandBackAlways})},
            {"never handed back", wordsOf({ReplyRule::NeverHandedBack})},
            {"naming a looked-up device",
             wordsWhere([](const panelhost::CommandRow& row) { return row.lookedUpDevice; })},
        }};
    return vocabulary;
}

const Group* groupOf(const Words& words, const Vocabulary& vocabulary) {
    for (const Group& g : vocabulary.groups) {
        if (g.words == words) {
            return &g;
        }
    }
    return nullptr;
}

// What is wrong with the lists of one text: one line per list of words about replies that is no
// group of the table's.
std::vector<std::string> wrongLists(std::string_view text, const std::string& name,
                                    const Vocabulary& vocabulary) {
    std::vector<std::string> wrong;
    for (const WordList& list : findWordLists(text, vocabulary.words)) {
        if (list.aboutReplies && groupOf(list.words, vocabulary) == nullptr) {
            std::string groups;
            for (const Group& g : vocabulary.groups) {
                groups += std::string(groups.empty() ? "" : "; ") + g.what + ": " + named(g.words);
            }
            wrong.push_back(name + ":" + std::to_string(list.line) + ": \"" + list.text +
                            "\" is no group of the command table (" + groups + ")");
        }
    }
    return wrong;
}

// ---- the checker, on texts that keep or break the rule

// The words and groups of the checker's own cases, fixed, so that a change of the command table
// leaves the cases as they are.
const Vocabulary& caseVocabulary() {
    static const Vocabulary vocabulary = [] {
        Vocabulary v;
        v.words = {"PS", "PI", "PR", "TP", "TG", "CE", "CD", "SD",
                   "XI", "RN", "IR", "IU", "IP", "IW", "ET", "AS"};
        v.groups = {
            {"handed back when not null", {"SD", "XI", "TG"}},
            {"handed back always", {"RN"}},
            {"handed back", {"SD", "XI", "TG", "RN"}},
            {"never handed back", {"PS", "PI", "PR"}},
            {"naming a looked-up device", {"IR", "IP", "IW"}},
        };
        return v;
    }();
    return vocabulary;
}

struct ListCase {
    const char* name;
    const char* text;
    std::size_t wrong; // lists found wrong
};

const ListCase listCases[] = {
    {"GroupsOfTheRules",
     "Replies of SD, XI and TG come back when not null, of RN always; replies of PS, PI and PR "
     "never. Every reply of SD, XI, TG and RN is handed back.",
     0},
    {"AWordMissing", "The replies of SD and XI are handed back when not null.", 1},
    {"AWordTooMany", "Replies of SD, XI, TG and IW are handed back.", 1},
    {"NeverHandedBackWithAnother", "// the host keeps the replies of PS, PI, PR and TP", 1},
    {"RunsOnToTheNextCommentLine",
     "// the replies the script reads (SD, XI,\n"
     "// TG, RN) come back; their replies (SD,\n"
     "// XI) too",
     1},
    {"ATableCellOfItsOwn", "| PI, PS | 'panel' 'file' | never handed back |", 0},
    {"NotAboutReplies", "PS and PI name a layout file. SD, RN and IW name a device.", 0},
    {"TheDevicesRule",
     "IR, IP and IW name a device an SD reply gave. IR and IW name one an SD reply gave.", 1},
    {"ASentenceEnds", "IR and IP register and poll. The replies come back.", 0},
    {"NotCommandWords", "The replies of OK, QV, SDX and xTG come back.", 0},
    {"CountsAreNoList", "(start-up: 1 CD, 5 IP, 480 RN, 3 SD, 483 hand-backs)", 0},
};

class WordListCheck : public testing::TestWithParam<ListCase> {};

TEST_P(WordListCheck, FindsEveryListThatIsNoGroup) {
    const ListCase& c = GetParam();
    const auto wrong = wrongLists(c.text, "t", caseVocabulary());
    std::string all;
    for (const auto& w : wrong) {
        all += w + "\n";
    }
    EXPECT_EQ(wrong.size(), c.wrong) << all;
}

INSTANTIATE_TEST_SUITE_P(Texts, WordListCheck, testing::ValuesIn(listCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WordLists, AWrongListIsNamedWithItsLineAndTheGroups) {
    const auto wrong =
        wrongLists("x\n\nThe replies of SD\nand XI come back.", "doc.md", caseVocabulary());
    ASSERT_EQ(wrong.size(), 1u);
    EXPECT_EQ(wrong[0].rfind("doc.md:3: \"SD and XI\" is no group", 0), 0u) << wrong[0];
    EXPECT_NE(wrong[0].find("handed back when not null: SD, TG, XI"), std::string::npos);
}

// ---- the tree

bool scanned(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".md" || ext == ".h" || ext == ".cpp";
}

bool skipped(const fs::path& dir) {
    const std::string name = dir.filename().string();
    return name == ".git" || name == "node_modules" || name == "corpus" ||
           name.rfind("build", 0) == 0 || name == "dist";
}

TEST(WordLists, TheTreesListsOfWordsAreGroupsOfTheCommandTable) {
    std::vector<std::string> wrong;
    std::set<std::string> groupsNamed;
    for (auto it = fs::recursive_directory_iterator(PANEL_SOURCE_DIR);
         it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory() && skipped(it->path())) {
            it.disable_recursion_pending();
            continue;
        }
        // This file's own texts break the rule on purpose.
        if (!it->is_regular_file() || !scanned(it->path()) ||
            fs::equivalent(it->path(), __FILE__)) {
            continue;
        }
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string name = fs::relative(it->path(), PANEL_SOURCE_DIR).generic_string();
        const Vocabulary& table = tableVocabulary();
        for (const auto& w : wrongLists(text.str(), name, table)) {
            wrong.push_back(w);
        }
        for (const WordList& list : findWordLists(text.str(), table.words)) {
            if (const Group* g = list.aboutReplies ? groupOf(list.words, table) : nullptr) {
                groupsNamed.insert(g->what);
            }
        }
    }
    std::string all;
    for (const auto& w : wrong) {
        all += w + "\n";
    }
    EXPECT_TRUE(wrong.empty()) << all;
    // The scan found the lists it is there for.
    EXPECT_EQ(groupsNamed.count("handed back when not null"), 1u);
    EXPECT_EQ(groupsNamed.count("never handed back"), 1u);
    EXPECT_EQ(groupsNamed.count("naming a looked-up device"), 1u);
}

} // namespace
