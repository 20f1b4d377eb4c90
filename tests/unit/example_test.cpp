// The golden case of the bundled example assembles copies of examples/demo.asm, demo.pal and
// tiles.pcx: they must be the files as they stand, or the case no longer tests the example.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The repository root, from this file's own path (tests/unit/example_test.cpp).
std::string project_dir() {
    std::string path = __FILE__;
    return path.substr(0, path.rfind("/tests/unit/"));
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of the field headed by header in a case file, each with its line feed, without the
// trailing empty lines the runner drops.
std::string case_field(const std::string& case_text, const std::string& header) {
    std::istringstream in(case_text);
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        bool opens = line.rfind("--- ", 0) == 0 || line.rfind("=== ", 0) == 0;
        if (inside && opens) break;
        if (inside) lines.push_back(line);
        if (line == header) inside = true;
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string field;
    for (const std::string& line : lines) field += line + "\n";
    return field;
}

// Hex words "0F 16 00*9" as bytes (a "*n" repeats the byte n times).
std::string hex_bytes(const std::string& text) {
    std::istringstream in(text);
    std::string bytes;
    for (std::string word; in >> word;) {
        size_t star = word.find('*');
        int count = star == std::string::npos ? 1 : std::stoi(word.substr(star + 1));
        bytes.append(static_cast<size_t>(count), static_cast<char>(std::stoi(word.substr(0, star), nullptr, 16)));
    }
    return bytes;
}

TEST(BundledExample, GoldenCaseHoldsTheExampleAsItStands) {
    std::string root = project_dir();
    std::string case_text = read_whole(root + "/tests/cases/example.case");
    ASSERT_FALSE(case_text.empty());
    std::string source = read_whole(root + "/examples/demo.asm");
    ASSERT_FALSE(source.empty());
    EXPECT_EQ(case_field(case_text, "--- file demo.asm"), source)
        << "examples/demo.asm changed: copy it into tests/cases/example.case and update its bytes";
    std::string palette = read_whole(root + "/examples/demo.pal");
    ASSERT_EQ(palette.size(), 32u);
    EXPECT_EQ(hex_bytes(case_field(case_text, "--- hex demo.pal")), palette);
    std::string picture = read_whole(root + "/examples/tiles.pcx");
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(hex_bytes(case_field(case_text, "--- hex tiles.pcx")), picture);
}

}  // namespace
