// CONTRIBUTING.md names the files of each usual change and the tests that hold them: every path
// it names must be in the tree, every file it names by its name alone somewhere in it, and
// every test it names (Suite.Name) defined, so that a move or a rename that leaves a recipe
// behind fails here.
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// What a recipe's words are checked against: the tree's paths, its file names, its tests.
struct Tree {
    std::function<bool(const std::string& path)> has;
    std::set<std::string> fileNames;
    std::set<std::string> tests; // "Suite.Name"
};

// The words in backticks outside the fenced blocks.
std::vector<std::string> quotedWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string line;
    bool fenced = false;
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) {
            fenced = !fenced;
            continue;
        }
        for (std::size_t at = line.find('`'); !fenced && at != std::string::npos;) {
            const std::size_t end = line.find('`', at + 1);
            if (end == std::string::npos) {
                break;
            }
            words.push_back(line.substr(at + 1, end - at - 1));
            at = line.find('`', end + 1);
        }
    }
    return words;
}

// What of the words the tree lacks, one message each.
std::vector<std::string> missing(const std::string& text, const Tree& tree) {
    static const std::regex fileName(R"([\w.-]+\.(cpp|h|md|txt|cmake|mjs|zarn_ui|traffic|scn))");
    static const std::regex pattern(R"(([\w-]+)\.\*)");
    static const std::regex test(R"(([A-Z]\w*)\.([A-Z]\w*))");
    std::vector<std::string> lacks;
    std::smatch m;
    for (const std::string& w : quotedWords(text)) {
        if (w.find('/') != std::string::npos && w.find(' ') == std::string::npos) {
            // A placeholder (<panel>) stands for a file still to be made: its folder must be.
            const std::string path =
                w.find('<') == std::string::npos ? w : w.substr(0, w.rfind('/', w.find('<')));
            if (!tree.has(path)) {
                lacks.push_back("no " + path + " in the tree");
            }
        } else if (std::regex_match(w, fileName)) {
            if (tree.fileNames.count(w) == 0) {
                lacks.push_back("no file named " + w + " in the tree");
            }
        } else if (std::regex_match(w, m, pattern)) {
            bool found = false;
            for (const auto& name : tree.fileNames) {
                found = found || name.rfind(m[1].str() + ".", 0) == 0;
            }
            if (!found) {
                lacks.push_back("no file " + w + " in the tree");
            }
        } else if (std::regex_match(w, test) && tree.tests.count(w) == 0) {
            lacks.push_back("no test " + w);
        }
    }
    return lacks;
}

// ---- the check, on recipes that keep or break it

Tree smallTree() {
    static const std::set<std::string> paths = {"tools/a", "tools/a/b.cpp", "tools/web"};
    return {[](const std::string& p) { return paths.count(p) > 0; },
            {"b.cpp", "api.cpp", "api.h"},
            {"Suite.Name"}};
}

struct RecipeCase {
    const char* name;
    const char* text;
    std::vector<std::string> lacks;
};

const RecipeCase recipeCases[] = {
    {"AllThere",
     "`tools/a/b.cpp`, then `b.cpp`, `api.*` and `tools/a/<new>.cpp`; `Suite.Name` fails; "
     "`Word`, `allChecks()`, `-DUPDATE=ON`\n```sh\n`tools/none`\n```\n",
     {}},
    {"AMovedPath", "`tools/a/c.cpp`", {"no tools/a/c.cpp in the tree"}},
    {"AMovedFile", "`c.cpp`", {"no file named c.cpp in the tree"}},
    {"AFolderOfANewFile", "`tools/x/<panel>.cpp`", {"no tools/x in the tree"}},
    {"AFilePattern", "`web.*`", {"no file web.* in the tree"}},
    {"ARenamedTest", "`Suite.Other`", {"no test Suite.Other"}},
};

class RecipeCheck : public testing::TestWithParam<RecipeCase> {};

TEST_P(RecipeCheck, NamesWhatTheTreeLacks) {
    EXPECT_EQ(missing(GetParam().text, smallTree()), GetParam().lacks);
}

INSTANTIATE_TEST_SUITE_P(Recipes, RecipeCheck, testing::ValuesIn(recipeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the tree

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Tree sourceTree() {
    static const std::regex defined(R"(\bTEST(?:_F|_P)?\((\w+),\s*(\w+)\))");
    Tree tree;
    const fs::path root = PANEL_SOURCE_DIR;
    tree.has = [root](const std::string& p) { return fs::exists(root / p); };
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_directory() && (name == ".git" || name == "node_modules" || name == "corpus" ||
                                   name.rfind("build", 0) == 0)) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) {
            continue;
        }
        tree.fileNames.insert(name);
        if (it->path().extension() == ".cpp") {
            const std::string text = read(it->path());
            for (std::sregex_iterator m(text.begin(), text.end(), defined), end; m != end; ++m) {
                tree.tests.insert((*m)[1].str() + "." + (*m)[2].str());
            }
        }
    }
    return tree;
}

TEST(Recipes, NameOnlyWhatIsInTheTree) {
    const std::string text = read(fs::path(PANEL_SOURCE_DIR) / "CONTRIBUTING.md");
    ASSERT_FALSE(text.empty()) << "no CONTRIBUTING.md";
    std::string all;
    for (const auto& lack : missing(text, sourceTree())) {
        all += "CONTRIBUTING.md: " + lack + "\n";
    }
    EXPECT_TRUE(all.empty()) << all;
}

} // namespace
