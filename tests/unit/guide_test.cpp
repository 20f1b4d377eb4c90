// Checks that the blocks README.md quotes from golden cases are the cases' fields as they stand.
//
// A fenced block of the guide preceded by a line
//     <!-- check CASEFILE / CASE NAME / FIELD -->
// must equal that field of that case; FIELD is a field header ("file hello.asm", "listing DEMO.LST",
// "stdout") or "run": the block is then "$ tavrik ARGS", the banner and the case's standard output.
// "... / FIELD / part" asks only that the block's lines appear in the field, one after another.
// Lines are compared without trailing blanks. Every case of guide.case must be quoted at least once.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using lines = std::vector<std::string>;

// The repository root, from this file's own path (tests/unit/guide_test.cpp).
std::string project_dir() {
    std::string path = __FILE__;
    return path.substr(0, path.rfind("/tests/unit/"));
}

std::string rstrip(const std::string& text) {
    size_t end = text.find_last_not_of(" \t\r");
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

std::string trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    return start == std::string::npos ? "" : rstrip(text.substr(start));
}

// The file's lines without trailing blanks; empty when it cannot be read.
lines read_lines(const std::string& path) {
    lines out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(rstrip(line));
    return out;
}

void drop_trailing_empty(lines* text) {
    while (!text->empty() && text->back().empty()) text->pop_back();
}

// case name -> field header -> lines, read the way the golden runner reads case files.
using case_fields = std::map<std::string, std::map<std::string, lines>>;

case_fields read_cases(const std::string& path) {
    case_fields cases;
    std::map<std::string, lines>* current = nullptr;
    lines* field = nullptr;
    for (const std::string& line : read_lines(path)) {
        if (line.rfind("=== ", 0) == 0) {
            current = &cases[trim(line.substr(4))];
            field = nullptr;
        } else if (current && line.rfind("--- ", 0) == 0) {
            field = &(*current)[trim(line.substr(4))];
        } else if (field) {
            field->push_back(line == "<blank>" ? "" : line);
        }
    }
    for (auto& entry : cases)
        for (auto& f : entry.second) drop_trailing_empty(&f.second);
    return cases;
}

struct quoted_block {
    int line;               // line of the marker in README.md
    std::string case_file;
    std::string case_name;
    std::string field;
    bool part;
    lines text;
};

// Splits "a / b / c" at its slashes.
std::vector<std::string> split_marker(const std::string& text) {
    std::vector<std::string> parts;
    std::string rest = text;
    for (size_t at; (at = rest.find(" / ")) != std::string::npos; rest = rest.substr(at + 3))
        parts.push_back(trim(rest.substr(0, at)));
    parts.push_back(trim(rest));
    return parts;
}

// The marked blocks of the guide; a marker without a fenced block after it is a failure.
std::vector<quoted_block> read_quoted_blocks(const lines& readme) {
    std::vector<quoted_block> blocks;
    const std::string open = "<!-- check ", close = " -->";
    for (size_t i = 0; i < readme.size(); i++) {
        const std::string& line = readme[i];
        if (line.rfind(open, 0) != 0 || line.size() < open.size() + close.size()) continue;
        std::vector<std::string> parts =
            split_marker(line.substr(open.size(), line.size() - open.size() - close.size()));
        bool part = parts.size() == 4 && parts[3] == "part";
        EXPECT_TRUE(parts.size() == 3 || part) << "README.md:" << i + 1 << ": bad marker " << line;
        if (parts.size() < 3) continue;
        quoted_block block{static_cast<int>(i + 1), parts[0], parts[1], parts[2], part, {}};
        size_t j = i + 1;
        bool fenced = j < readme.size() && readme[j].rfind("```", 0) == 0;
        EXPECT_TRUE(fenced) << "README.md:" << i + 1 << ": no fenced block after the marker";
        if (!fenced) continue;
        for (j++; j < readme.size() && readme[j].rfind("```", 0) != 0; j++) block.text.push_back(rstrip(readme[j]));
        drop_trailing_empty(&block.text);
        blocks.push_back(block);
        i = j;
    }
    return blocks;
}

// What a "run" block must hold: the command line, the banner and the output.
lines run_transcript(const std::map<std::string, lines>& fields) {
    std::string command = "$ tavrik";
    for (const auto& entry : fields)
        if (entry.first.rfind("args:", 0) == 0) command += " " + trim(entry.first.substr(5));
    lines out = {command, "Tavrik Assembler (v2.0)", ""};
    auto found = fields.find("stdout");
    if (found != fields.end()) out.insert(out.end(), found->second.begin(), found->second.end());
    drop_trailing_empty(&out);
    return out;
}

bool contains_run(const lines& whole, const lines& piece) {
    if (piece.empty() || piece.size() > whole.size()) return false;
    for (size_t start = 0; start + piece.size() <= whole.size(); start++)
        if (std::equal(piece.begin(), piece.end(), whole.begin() + static_cast<long>(start))) return true;
    return false;
}

std::string joined(const lines& text) {
    std::ostringstream out;
    for (const std::string& line : text) out << line << "\n";
    return out.str();
}

TEST(Guide, QuotedBlocksMatchTheirCases) {
    std::string root = project_dir();
    lines readme = read_lines(root + "/README.md");
    ASSERT_FALSE(readme.empty()) << "cannot read " << root << "/README.md";
    std::vector<quoted_block> blocks = read_quoted_blocks(readme);
    std::map<std::string, case_fields> files;
    std::set<std::string> quoted_guide_cases;
    for (const quoted_block& block : blocks) {
        SCOPED_TRACE("README.md:" + std::to_string(block.line));
        if (!files.count(block.case_file)) files[block.case_file] = read_cases(root + "/tests/cases/" + block.case_file);
        const case_fields& cases = files[block.case_file];
        auto found_case = cases.find(block.case_name);
        ASSERT_NE(found_case, cases.end()) << "no case '" << block.case_name << "' in " << block.case_file;
        if (block.case_file == "guide.case") quoted_guide_cases.insert(block.case_name);
        lines expected;
        if (block.field == "run") {
            expected = run_transcript(found_case->second);
        } else {
            auto found_field = found_case->second.find(block.field);
            ASSERT_NE(found_field, found_case->second.end()) << "no field '" << block.field << "'";
            expected = found_field->second;
        }
        if (block.part)
            EXPECT_TRUE(contains_run(expected, block.text)) << "not part of " << block.field << ":\n" << joined(block.text);
        else
            EXPECT_EQ(joined(block.text), joined(expected));
    }
    for (const auto& entry : read_cases(root + "/tests/cases/guide.case"))
        EXPECT_TRUE(quoted_guide_cases.count(entry.first)) << "guide.case: '" << entry.first << "' is not quoted by README.md";
}

// The reader of the markers itself: a block that differs from its case is reported, not passed over.
TEST(Guide, ReaderFindsBlocksAndParts) {
    lines readme = {"text", "<!-- check guide.case / one / file a.asm / part -->", "```asm", "  nop  ", "```",
                    "<!-- check guide.case / two / run -->", "```console", "$ tavrik x", "```"};
    std::vector<quoted_block> blocks = read_quoted_blocks(readme);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].case_name, "one");
    EXPECT_EQ(blocks[0].field, "file a.asm");
    EXPECT_TRUE(blocks[0].part);
    EXPECT_EQ(blocks[0].text, lines{"  nop"});
    EXPECT_FALSE(blocks[1].part);
    EXPECT_TRUE(contains_run({"a", "b", "c"}, {"b", "c"}));
    EXPECT_FALSE(contains_run({"a", "b", "c"}, {"a", "c"}));
    std::map<std::string, lines> fields = {{"args: -s x", {}}, {"stdout", {"out"}}};
    EXPECT_EQ(run_transcript(fields), (lines{"$ tavrik -s x", "Tavrik Assembler (v2.0)", "", "out"}));
}

}  // namespace
