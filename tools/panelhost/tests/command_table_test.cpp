/*
 * Holds the host's command table to the table printed in the tools guide, and checks the look-ups
 * by word and by text. The guide is read into a map from command word to its row of trimmed cells.
 * The table test then walks the program's rows against that map, comparing the fields and the
 * hand-back wording. Changing either side alone makes it fail.
 */
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "command_table.h"

namespace {

using panelhost::CommandRow;
using panelhost::ReplyRule;

// Drops the leading bar and splits at the others, so "| SD | name |" gives "SD" and "name"; the
// closing bar adds no empty cell.
std::vector<std::string> cells(const std::string& row) {
    std::vector<std::string> out;
    std::stringstream in(row.substr(1));
    std::string cell;
    while (std::getline(in, cell, '|')) {
        const auto first = cell.find_first_not_of(' ');
        const auto last = cell.find_last_not_of(' ');
        // A blank cell has no first character to cut from, so it becomes an empty text and keeps
        // its column.
        out.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
    }
    return out;
}

// These wordings must equal the guide's fifth column letter for letter.
const char* handedBack(ReplyRule rule) {
    switch (rule) {
    case ReplyRule::NeverHandedBack:
        return "never";
    case ReplyRule::HandBackIfNotNull:
        return "when not null";
    case ReplyRule::HandBackAlways:
        return "always";
    case ReplyRule::NoReply:
        return "no reply";
    }
    return "?";
}

// The tools guide's table of the host's answers: its rows by command word.
std::map<std::string, std::vector<std::string>> answersTableRows() {
    std::ifstream in(HOST_ANSWERS_DOC);
    std::string line;
    bool inTable = false;
    std::map<std::string, std::vector<std::string>> rows;
    while (std::getline(in, line)) {
        if (line.rfind("| command | fields |", 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable || line.rfind("|---", 0) == 0) {
            continue;
        }
        if (line.empty() || line[0] != '|') {
            // The first line not starting with a bar ends the table, so later tables are not read.
            break;
        }
        const auto row = cells(line);
        std::stringstream words(row.at(0));
        std::string word;
        // One row may serve several words: "SD, RN" files the same cells under both.
        while (std::getline(words, word, ',')) {
            word.erase(0, word.find_first_not_of(' '));
            EXPECT_EQ(rows.count(word), 0u) << word << " has two rows";
            rows[word] = row;
        }
    }
    return rows;
}

TEST(CommandTable, TheToolsGuidesTableHoldsItsRows) {
    const auto rows = answersTableRows();
    ASSERT_FALSE(rows.empty()) << "no table of the host's answers in " << HOST_ANSWERS_DOC;
    for (const CommandRow& row : panelhost::commandTable()) {
        SCOPED_TRACE(std::string(row.text));
        const auto it = rows.find(std::string(row.text));
        ASSERT_NE(it, rows.end()) << "the tools guide has no row for it";
        // Stops here on a wrong cell count, since the indexes below would run past a short row.
        ASSERT_EQ(it->second.size(), 5u);
        EXPECT_EQ(it->second[1], panelhost::fieldsTemplate(row));
        EXPECT_EQ(it->second[4], handedBack(row.reply));
    }
    // Every table word was found above, so a larger count means the guide has an extra word.
    EXPECT_EQ(rows.size(), panelhost::commandTable().size()) << "a row for a word not in the table";
}

TEST(CommandTable, FindsWordsAndTheWordACommandBeginsWith) {
    EXPECT_EQ(panelhost::findCommand("SD")->word, panelhost::Word::SD);
    EXPECT_EQ(panelhost::findCommand("sd"), nullptr);
    EXPECT_EQ(panelhost::findCommand("SDX"), nullptr);
    EXPECT_EQ(panelhost::commandOfText("IW 12 '5' 301 1")->word, panelhost::Word::IW);
    EXPECT_EQ(panelhost::commandOfText("AS")->word, panelhost::Word::AS);
    // A longer word is not taken for the one it begins with, though "AS" alone is found.
    EXPECT_EQ(panelhost::commandOfText("ASX"), nullptr);
    // The reply rule goes by the first two characters, well-formed or not.
    EXPECT_EQ(panelhost::replyRuleOfText("RN7 1 5"), ReplyRule::HandBackAlways);
    EXPECT_EQ(panelhost::replyRuleOfText("XX"), ReplyRule::NoReply);
}

} // namespace
