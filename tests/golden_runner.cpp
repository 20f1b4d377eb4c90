// Runs the golden cases of tests/cases against the real tavrik binary (format in tests/README.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Turns the text cases of CASES_DIR into parameterized tests of the assembler binary. load_file
// cuts a case file into headers and fields, and apply_field stores each field in a golden_case as
// an input or an expectation. Each test writes the inputs to a fresh temporary folder, runs the
// binary there in a child process, then compares the exit status and whatever outputs the case
// names. A case that checks an image is run again in a second folder with listing and debug
// switches, and both images must match.
const char* const banner = "Tavrik Assembler (v2.0)\n\n";
constexpr time_t FIXTURE_TIME = 0x5F5E1000; // modification time of every fixture file

struct fixture_file {
    std::string name;
    std::string content;
    // When true, only the folder is made and content is ignored.
    bool directory = false;
};

// The defaults are what a case gets when it leaves a field out: exit status 0, outputs unchecked,
// image in MAIN.NES. The check flags keep "not mentioned" apart from "expected to be empty".
struct golden_case {
    std::string name;       // as written after "==="
    std::string origin;     // case file and line, for messages
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<fixture_file> files;
    int exit_status = 0;
    bool check_stdout = false;
    std::string expected_stdout;
    bool check_stderr = false;
    std::string expected_stderr;
    bool check_rom = false;
    bool no_rom = false;
    size_t rom_size = 0;
    // Sparse: an offset with no entry is expected to hold zero, see check_rom.
    std::map<size_t, uint8_t> rom_bytes;
    std::string rom_file = "MAIN.NES";
    std::vector<std::pair<std::string, std::string>> listings;
    std::vector<std::string> kept;
    std::vector<std::string> absent;
};

std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Hex bytes "4E 45 00*16" into bytes; false on a malformed word.
bool parse_hex(const std::string& text, std::vector<uint8_t>* out) {
    for (const std::string& word : split_words(text)) {
        // "00*16" splits into digits "00" and count 16. Without a star, find gives npos, substr
        // takes the whole word, and the count is 1.
        size_t star = word.find('*');
        std::string digits = word.substr(0, star);
        int count = star == std::string::npos ? 1 : std::atoi(word.c_str() + star + 1);
        char* end = nullptr;
        long value = std::strtol(digits.c_str(), &end, 16);
        // Empty digits catch a word like "*4", and *end catches trailing characters as in "4G".
        // Bytes of earlier words stay in out when this returns false.
        if (digits.empty() || *end || value < 0 || value > 255 || count < 0) return false;
        out->insert(out->end(), static_cast<size_t>(count), static_cast<uint8_t>(value));
    }
    return true;
}

std::string trim(const std::string& text) {
    size_t start = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t\r");
    return start == std::string::npos ? "" : text.substr(start, end - start + 1);
}

// Binary mode keeps every byte for exact comparison. When the file cannot be opened, out is left
// untouched, so a caller's empty string stays empty. An empty file still counts as read.
bool read_file(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *out = buffer.str();
    return true;
}

// Applies one field with its value and following lines to the case.
void apply_field(golden_case* c, const std::string& header, const std::vector<std::string>& lines) {
    std::string key = header;
    std::string value;
    size_t colon = header.find(':');
    size_t blank = header.find(' ');
    // The first colon or blank ends the key, whichever comes first. "env: A=1" and "env A=1" are
    // thus equal, and in "env A=x:y" the colon stays part of the value.
    if (colon != std::string::npos && (blank == std::string::npos || colon < blank)) {
        key = header.substr(0, colon);
        value = trim(header.substr(colon + 1));
    } else if (blank != std::string::npos) {
        key = header.substr(0, blank);
        value = trim(header.substr(blank + 1));
    }
    std::string joined;
    // Each line gets its newline back, so non-empty content ends in one; file-noeol cuts exactly
    // that last character.
    for (const std::string& line : lines) joined += line + "\n";
    if (key == "args") c->args = split_words(value);
    else if (key == "env") c->env.push_back(value);
    else if (key == "file") c->files.push_back({value, joined});
    else if (key == "file-noeol") c->files.push_back({value, joined.empty() ? joined : joined.substr(0, joined.size() - 1)});
    else if (key == "hex") {
        std::vector<uint8_t> bytes;
        // The failure is recorded, but the file is still added with the bytes read before the bad
        // word.
        if (!parse_hex(joined, &bytes)) ADD_FAILURE() << c->origin << ": bad hex in " << value;
        c->files.push_back({value, std::string(bytes.begin(), bytes.end())});
    } else if (key == "dir") c->files.push_back({value, "", true});
    else if (key == "copy") {
        std::vector<std::string> names = split_words(value);
        std::string content;
        // The first name is relative to PROJECT_DIR, the second to the case folder. The size test
        // comes first so that names[0] is read only when it exists.
        if (names.size() != 2 || !read_file(std::string(PROJECT_DIR) + "/" + names[0], &content))
            ADD_FAILURE() << c->origin << ": cannot copy " << value;
        else c->files.push_back({names[1], content});
    }
    else if (key == "exit") c->exit_status = std::atoi(value.c_str());
    else if (key == "stdout") {
        c->check_stdout = true;
        c->expected_stdout = joined;
    } else if (key == "stderr") {
        c->check_stderr = true;
        c->expected_stderr = joined;
    } else if (key == "rom") {
        c->check_rom = true;
        // Base 0 accepts both 0x6010 and 24592 as the size, whereas the offsets below are
        // hexadecimal even without a prefix.
        c->rom_size = std::strtoul(value.c_str(), nullptr, 0);
        for (const std::string& line : lines) {
            if (trim(line).empty()) continue;
            size_t sep = line.find(':');
            std::vector<uint8_t> bytes;
            if (sep == std::string::npos || !parse_hex(line.substr(sep + 1), &bytes)) {
                ADD_FAILURE() << c->origin << ": bad rom line " << line;
                continue;
            }
            // "10: 01 02" expects 01 at offset 0x10 and 02 at 0x11. A later line overrides an
            // earlier one at the same offset.
            size_t offset = std::strtoul(line.substr(0, sep).c_str(), nullptr, 16);
            for (uint8_t b : bytes) c->rom_bytes[offset++] = b;
        }
    } else if (key == "rom-file") c->rom_file = value;
    else if (key == "no-rom") c->no_rom = true;
    else if (key == "keep") c->kept.push_back(value);
    else if (key == "listing" || key == "text") c->listings.push_back({value, joined});
    else if (key == "no-file") c->absent.push_back(value);
    else ADD_FAILURE() << c->origin << ": unknown field " << key;
}

std::vector<golden_case> load_file(const std::string& path, const std::string& short_name) {
    std::vector<golden_case> cases;
    std::ifstream in(path);
    std::string line;
    golden_case* current = nullptr;
    std::string header;
    std::vector<std::string> lines;
    bool in_field = false;
    int number = 0;
    // Ends the open field. Trailing empty lines are dropped so that cases can be spaced apart;
    // "<blank>" is turned into an empty line only afterwards, or it would be dropped too. The
    // lines "a", "<blank>", "" therefore give "a\n\n".
    auto flush = [&]() {
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        for (std::string& kept_line : lines)
            if (kept_line == "<blank>") kept_line.clear();
        if (current && in_field) apply_field(current, header, lines);
        in_field = false;
        lines.clear();
    };
    while (std::getline(in, line)) {
        number++;
        if (line.rfind("=== ", 0) == 0) {
            // Must come before push_back, which may move the cases and leave current dangling; the
            // open field still belongs to the previous case.
            flush();
            cases.push_back({});
            current = &cases.back();
            current->name = trim(line.substr(4));
            current->origin = short_name + ":" + std::to_string(number);
        } else if (current && line.rfind("--- ", 0) == 0) {
            flush();
            header = trim(line.substr(4));
            in_field = true;
        } else if (in_field) {
            // Stored untrimmed, since indentation is part of the content. Lines outside a field,
            // such as notes under a case header, are skipped.
            lines.push_back(line);
        }
    }
    // The last field has no following header to close it.
    flush();
    return cases;
}

std::vector<golden_case> load_cases() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(CASES_DIR)) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".case") == 0) names.push_back(name);
        }
        closedir(dir);
    }
    // readdir gives no fixed order; sorting keeps the test order, and the index in each test name,
    // the same from run to run.
    std::sort(names.begin(), names.end());
    std::vector<golden_case> all;
    for (const std::string& name : names) {
        for (golden_case& c : load_file(std::string(CASES_DIR) + "/" + name, name)) {
            c.name = name.substr(0, name.size() - 5) + ": " + c.name;
            all.push_back(std::move(c));
        }
    }
    return all;
}

// Creates each folder above the last component: for "/tmp/d/a/b.asm" it tries /tmp, /tmp/d and
// /tmp/d/a. The result of mkdir is ignored because most prefixes already exist.
void make_parents(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0755);
}

// Returns the new folder, or an empty string if it cannot be made. mkdtemp replaces the X
// characters in place, hence the writable, null-terminated buffer.
std::string make_folder(const golden_case& c) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/tavrik-case-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) return "";
    std::string dir = buffer.data();
    for (const fixture_file& file : c.files) {
        std::string path = dir + "/" + file.name;
        make_parents(path);
        if (file.directory) {
            mkdir(path.c_str(), 0755);
            continue;
        }
        {
            // The inner block closes the stream before the time is set; a later flush would change
            // the modification time again.
            std::ofstream out(path, std::ios::binary);
            out << file.content;
        }
        // A fixed time, so that outputs naming the times of their sources can be compared exactly.
        const timespec times[2] = {{FIXTURE_TIME, 0}, {FIXTURE_TIME, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    return dir;
}

void remove_folder(const std::string& dir) {
    std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
}

// Runs tavrik in dir with the words and the environment; returns the exit status and its standard
// output. Its standard error goes to the file errors (beside dir, so that no case sees it).
int run_tavrik(const std::string& dir, const std::vector<std::string>& words,
               const std::vector<std::string>& env, std::string* output, const std::string& errors) {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[1], 1);
        // Opened before chdir, so a relative path still resolves from the runner's folder. With a
        // file instead of a second pipe, the parent has only one stream to drain.
        int error_file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // _exit skips the runner's exit handlers and buffered output, which the child inherited
        // through fork.
        if (error_file < 0) _exit(127);
        dup2(error_file, 2);
        close(error_file);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        if (chdir(dir.c_str()) != 0) _exit(127);
        // Removes the value inherited from the runner's environment, so only the case itself can
        // set it; it must precede the putenv loop.
        unsetenv("NES_INCLUDE");
        // putenv keeps the pointer instead of copying; the strings in env live until execv
        // replaces the process.
        for (const std::string& pair : env) putenv(const_cast<char*>(pair.c_str()));
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(TAVRIK_BINARY));
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(TAVRIK_BINARY, argv.data());
        _exit(127);
    }
    // While the parent holds a write end, read would never report the end of the output.
    close(pipe_ends[1]);
    char chunk[4096];
    // Drain the pipe before waitpid: a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = read(pipe_ends[0], chunk, sizeof chunk)) > 0;) output->append(chunk, static_cast<size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal is reported as 128 plus its number, so signal 11 gives 139.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Shows up to eight bytes before the position and eight from it on, with the byte itself in
// brackets: at 20 covers 12 to 27, at 3 starts at 0.
std::string hex_window(const std::string& bytes, size_t at) {
    std::ostringstream out;
    size_t start = at >= 8 ? at - 8 : 0;
    for (size_t i = start; i < std::min(bytes.size(), at + 8); i++) {
        char text[8];
        snprintf(text, sizeof text, i == at ? "[%02X] " : "%02X ", static_cast<uint8_t>(bytes[i]));
        out << text;
    }
    return out.str();
}

// Stops at the first differing byte. ASSERT_EQ and FAIL leave only this function, so the calling
// test goes on with its other checks.
void check_rom(const golden_case& c, const std::string& rom) {
    ASSERT_EQ(rom.size(), c.rom_size) << "size of " << c.rom_file;
    for (size_t i = 0; i < rom.size(); i++) {
        auto expected_entry = c.rom_bytes.find(i);
        uint8_t expected = expected_entry == c.rom_bytes.end() ? 0 : expected_entry->second;
        if (static_cast<uint8_t>(rom[i]) != expected) {
            char where[64];
            snprintf(where, sizeof where, "offset %04zX: expected %02X", i, expected);
            FAIL() << c.rom_file << " " << where << ", got " << hex_window(rom, i);
        }
    }
    // The sizes are equal here, so this catches a case that lists bytes beyond its own stated
    // size.
    for (const auto& entry : c.rom_bytes)
        if (entry.first >= rom.size()) ADD_FAILURE() << "expected byte past the end at " << entry.first;
}

void PrintTo(const golden_case& c, std::ostream* out) {
    *out << c.origin << " " << c.name;
}

class GoldenCase : public ::testing::TestWithParam<golden_case> {};

TEST_P(GoldenCase, Runs) {
    const golden_case& c = GetParam();
    SCOPED_TRACE(c.origin);
    std::string dir = make_folder(c);
    ASSERT_FALSE(dir.empty());
    std::string output;
    std::string errors_path = dir + ".stderr";
    int status = run_tavrik(dir, c.args, c.env, &output, errors_path);
    std::string errors;
    read_file(errors_path, &errors);
    unlink(errors_path.c_str());
    EXPECT_EQ(status, c.exit_status) << output << errors;
    if (c.check_stdout) {
        // The banner is added here, so cases state only the output that follows it.
        EXPECT_EQ(output, banner + c.expected_stdout);
    }
    if (c.check_stderr) {
        EXPECT_EQ(errors, c.expected_stderr) << "standard error";
    }
    std::string rom;
    bool rom_exists = read_file(dir + "/" + c.rom_file, &rom);
    if (c.no_rom) {
        EXPECT_FALSE(rom_exists) << c.rom_file << " should not exist";
    }
    if (c.check_rom) {
        EXPECT_TRUE(rom_exists) << c.rom_file << " missing";
        if (rom_exists) check_rom(c, rom);
    }
    for (const auto& listing : c.listings) {
        std::string text;
        EXPECT_TRUE(read_file(dir + "/" + listing.first, &text)) << listing.first << " missing";
        EXPECT_EQ(text, listing.second) << "output file " << listing.first;
    }
    for (const std::string& name : c.kept) {
        std::string text;
        auto written = std::find_if(c.files.begin(), c.files.end(), [&](const fixture_file& f) { return f.name == name; });
        // Kept files are compared with the content the case gave them, so the name must be among
        // its files; stopping here also protects the dereference of written below.
        ASSERT_NE(written, c.files.end()) << name << " is not a file of the case";
        EXPECT_TRUE(read_file(dir + "/" + name, &text) && text == written->content) << name << " changed";
    }
    for (const std::string& name : c.absent) {
        struct stat info;
        EXPECT_NE(stat((dir + "/" + name).c_str(), &info), 0) << name << " should not exist";
    }
    remove_folder(dir);

    // The same source with a full listing, macro listing and the debug files must give the same image.
    if (c.check_rom && rom_exists) {
        // A fresh folder ensures that the image compared below comes from the second run and not
        // from the first.
        std::string again_dir = make_folder(c);
        std::vector<std::string> words = c.args;
        words.push_back("-l3");
        words.push_back("-m");
        words.push_back("-g");
        std::string again_output;
        int again_status = run_tavrik(again_dir, words, c.env, &again_output, again_dir + ".stderr");
        unlink((again_dir + ".stderr").c_str());
        EXPECT_EQ(again_status, status) << "with -l3 -m -g: " << again_output;
        std::string again;
        EXPECT_TRUE(read_file(again_dir + "/" + c.rom_file, &again) && again == rom) << "image differs with -l3 -m -g";
        remove_folder(again_dir);
    }
}

// gtest accepts only letters, digits and underscores in names, and they must be unique. "a b" and
// "a-b" both become "a_b", and the index tells them apart.
std::string case_test_name(const ::testing::TestParamInfo<golden_case>& info) {
    std::string name;
    for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenCase, ::testing::ValuesIn(load_cases()), case_test_name);
// If no case is loaded, gtest would otherwise add a failing test for the empty suite.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GoldenCase);

}  // namespace
