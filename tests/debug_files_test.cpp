// Checks the debug files of -g against the listing of the same run, for the bundled example and the
// benchmark's 1 MB program: every span's bytes, read from the ROM file at the span's offset, are the
// bytes the listing shows for its source line at the same bank and address, and every label's
// address (or a constant's value) is the one the listing shows on the line that defines it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

namespace {

const int HEADER = 16;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The value of attribute key in a .dbg record ("key=value,"), or "" when absent.
std::string attribute(const std::string& record, const std::string& key) {
    size_t at = record.find("\t" + key + "=");
    if (at == std::string::npos) at = record.find("," + key + "=");
    if (at == std::string::npos) return "";
    at += key.size() + 2;
    size_t end = record.find(',', at);
    return record.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

long number(const std::string& text) {
    return std::strtol(text.c_str(), nullptr, 0);
}

// The upper-cased last component of a path, as the listing names files.
std::string listing_name(std::string path) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) path = path.substr(slash + 1);
    for (char& c : path) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return path;
}

struct located_byte {
    int bank;
    int address;
    int value;
    bool operator<(const located_byte& o) const {
        return std::tie(bank, address, value) < std::tie(o.bank, o.address, o.value);
    }
};

// What the listing shows for one source line: the bytes with their bank and address, the
// locations of its rows, and the values in the value field.
struct listed_line {
    std::multiset<located_byte> bytes;
    std::set<std::pair<int, int>> locations;
    std::set<int> values;
};
using line_key = std::pair<std::string, int>; // file name as the listing has it, line number

int hex_field(const std::string& row, size_t at, size_t count) {
    if (row.size() < at + count) return -1;
    int value = 0;
    for (size_t i = at; i < at + count; i++) {
        if (!isxdigit(static_cast<unsigned char>(row[i]))) return -1;
        value = value * 16 + (isdigit(static_cast<unsigned char>(row[i])) ? row[i] - '0' : toupper(row[i]) - 'A' + 10);
    }
    return value;
}

// Reads a listing: "#[n]   NAME" rows set the file of level n; a row with a line number starts a
// line, rows without one (bytes carried over, lines of a macro expansion) belong to the line before.
std::map<line_key, listed_line> read_listing(const std::string& path) {
    std::map<line_key, listed_line> lines;
    std::istringstream in(read_all(path));
    std::string file;
    int number = 0;
    for (std::string row; std::getline(in, row);) {
        if (row.rfind("#[", 0) == 0) {
            file = row.substr(row.find("]   ") + 4);
            continue;
        }
        if (row.size() >= 5 && row.find_first_not_of(' ') < 5) number = std::atoi(row.substr(0, 5).c_str());
        listed_line& line = lines[{file, number}];
        int bank = hex_field(row, 7, 2), address = hex_field(row, 10, 4);
        if (bank >= 0 && address >= 0 && row[9] == ':') {
            line.locations.insert({bank, address});
            for (int slot = 0; slot < 3; slot++) {
                int value = hex_field(row, 16 + 3 * slot, 2);
                if (value < 0 || row[18 + 3 * slot] != ' ') break;
                line.bytes.insert({bank, address + slot, value});
            }
        } else if (hex_field(row, 16, 4) >= 0 && row[20] == ' ') {
            line.values.insert(hex_field(row, 16, 4));
        }
    }
    return lines;
}

struct dbg_segment {
    long start;
    long ooffs;                                // -1 for RAM
};

// Checks the .dbg of a run against its ROM and listing; returns the number of spans checked.
size_t check_debug_file(const std::string& dir, const std::string& base) {
    std::string rom = read_all(dir + "/" + base + ".NES");
    std::map<line_key, listed_line> listing = read_listing(dir + "/" + base + ".LST");
    std::vector<std::string> files;
    std::vector<std::pair<line_key, std::string>> line_records;
    std::vector<dbg_segment> segments;
    std::vector<std::string> span_records;
    std::vector<std::string> symbols;
    std::istringstream in(read_all(dir + "/" + base + ".dbg"));
    for (std::string record; std::getline(in, record);) {
        std::string kind = record.substr(0, record.find('\t'));
        if (kind == "file") files.push_back(listing_name(attribute(record, "name").substr(1)));
        if (kind == "line") line_records.push_back({{"", 0}, record});
        if (kind == "seg") {
            std::string ooffs = attribute(record, "ooffs");
            segments.push_back({number(attribute(record, "start")), ooffs.empty() ? -1 : number(ooffs)});
        }
        if (kind == "span") span_records.push_back(record);
        if (kind == "sym") symbols.push_back(record);
    }
    for (auto& line : line_records) {
        std::string name = files.at(static_cast<size_t>(number(attribute(line.second, "file"))));
        line.first = {name.substr(0, name.size() - 1), static_cast<int>(number(attribute(line.second, "line")))};
    }

    size_t checked = 0;
    for (const auto& [key, record] : line_records) {
        std::string list = attribute(record, "span");
        if (list.empty()) continue;
        const listed_line& listed = listing[key];
        std::multiset<located_byte> stored;
        std::stringstream ids(list);
        for (std::string id; std::getline(ids, id, '+');) {
            const std::string& span = span_records.at(static_cast<size_t>(number(id)));
            const dbg_segment& segment = segments.at(static_cast<size_t>(number(attribute(span, "seg"))));
            long start = number(attribute(span, "start")), size = number(attribute(span, "size"));
            long offset = segment.ooffs + start;
            if (segment.ooffs < HEADER || offset + size > static_cast<long>(rom.size())) {
                ADD_FAILURE() << span << " of " << record << " lies outside the ROM file";
                continue;
            }
            int bank = static_cast<int>((offset - HEADER) / 8192);
            int address = static_cast<int>(segment.start + start);
            // .DS lists the address of its block in the value field, without a bank.
            EXPECT_TRUE(listed.locations.count({bank, address}) || listed.values.count(address) ||
                        listed.bytes.count({bank, address, static_cast<uint8_t>(rom[static_cast<size_t>(offset)])}))
                << key.first << ":" << key.second << " span " << span << " is not where the listing shows the line";
            for (long i = 0; i < size; i++)
                stored.insert({bank, address + static_cast<int>(i), static_cast<uint8_t>(rom[static_cast<size_t>(offset + i)])});
            checked++;
        }
        for (const located_byte& b : listed.bytes)
            EXPECT_TRUE(stored.count(b)) << key.first << ":" << key.second << ": listed byte "
                                         << b.value << " at " << b.bank << ":" << b.address << " not in its spans";
    }
    for (const std::string& record : symbols) {
        const auto& line = line_records.at(static_cast<size_t>(number(attribute(record, "def"))));
        const listed_line& listed = listing[line.first];
        long value = number(attribute(record, "val"));
        std::string seg = attribute(record, "seg");
        bool shown = listed.values.count(static_cast<int>(value & 0xFFFF)) != 0;
        for (const auto& location : listed.locations) {
            bool rom_segment = !seg.empty() && segments.at(static_cast<size_t>(number(seg))).ooffs >= 0;
            int bank = rom_segment ? static_cast<int>((segments[static_cast<size_t>(number(seg))].ooffs - HEADER) / 8192) : location.first;
            shown = shown || (location.second == (value & 0xFFFF) && location.first == bank);
        }
        EXPECT_TRUE(shown) << record << ": the listing of " << line.first.first << ":" << line.first.second
                           << " shows no such address or value";
    }
    return checked;
}

// Runs a shell command in dir; true when it exits with status 0.
bool run_in(const std::string& dir, const std::string& command) {
    return std::system(("cd '" + dir + "' && " + command + " > /dev/null").c_str()) == 0;
}

std::string fresh_folder() {
    char pattern[] = "/tmp/tavrik-debug-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

TEST(DebugFiles, ExampleSpansAndLabelsMatchTheListing) {
    std::string dir = fresh_folder();
    ASSERT_FALSE(dir.empty());
    for (const char* name : {"demo.asm", "nes.inc", "demo.pal", "tiles.pcx", "tiles.png"})
        ASSERT_TRUE(run_in(dir, std::string("cp '") + PROJECT_DIR + "/examples/" + name + "' ."));
    ASSERT_TRUE(run_in(dir, std::string(TAVRIK_BINARY) + " -g -l3 -m demo"));
    EXPECT_GT(check_debug_file(dir, "DEMO"), 100u);
    run_in("/", "rm -rf '" + dir + "'");
}

TEST(DebugFiles, OneMegabyteProgramSpansAndLabelsMatchTheListing) {
    std::string dir = fresh_folder();
    ASSERT_FALSE(dir.empty());
    ASSERT_TRUE(run_in(dir, std::string("python3 '") + PROJECT_DIR + "/bench/gen_program.py' 128 ."));
    ASSERT_TRUE(run_in(dir + "/tavrik", std::string(TAVRIK_BINARY) + " -g -l3 -m MAIN.ASM"));
    EXPECT_GT(check_debug_file(dir + "/tavrik", "MAIN"), 250000u);
    run_in("/", "rm -rf '" + dir + "'");
}

// A program written bank 1 first, then bank 0: its spans, in the order of the image, do not follow
// its lines. Many lines and labels, so that the records are made in several pieces.
TEST(DebugFiles, BanksWrittenOutOfOrderMapEachLineToItsBytes) {
    std::string dir = fresh_folder();
    ASSERT_FALSE(dir.empty());
    std::ofstream source(dir + "/main.asm");
    source << "        .list\n        .inesprg 1\n";
    for (int bank : {1, 0}) {
        source << "        .bank " << bank << "\n        .org $" << (bank ? "A000" : "8000") << "\n";
        for (int i = 0; i < 5000; i++) {
            if (i % 2 == 0) source << "b" << bank << "_" << i;
            source << "        " << (i % 3 ? "nop" : "inx") << "\n";
        }
    }
    source.close();
    ASSERT_TRUE(run_in(dir, std::string(TAVRIK_BINARY) + " -g -l3 main"));
    EXPECT_EQ(check_debug_file(dir, "MAIN"), 10000u);
    run_in("/", "rm -rf '" + dir + "'");
}

// A small program of two 16 KB units; where is the label in bank 2 (unit 1).
void write_units_program(const std::string& dir, const char* where) {
    std::ofstream(dir + "/main.asm") << "        .inesprg 2\n        .bank 0\n        .org $8000\nfirst   nop\n"
                                        "        .bank 2\n        .org " << where << "\nthird   nop\n";
}

long modified(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_mtime) : -1;
}

TEST(DebugFiles, LabelFilesThatDidNotChangeAreLeftAsTheyAre) {
    std::string dir = fresh_folder();
    ASSERT_FALSE(dir.empty());
    write_units_program(dir, "$C000");
    ASSERT_TRUE(run_in(dir, std::string(TAVRIK_BINARY) + " -g main"));
    const char* files[] = {"MAIN.dbg", "MAIN.mlb", "MAIN.NES.ram.nl", "MAIN.NES.0.nl", "MAIN.NES.1.nl"};
    for (const char* name : files) {
        utimbuf old{1000000000, 1000000000};
        ASSERT_EQ(utime((dir + "/" + name).c_str(), &old), 0) << name;
    }
    write_units_program(dir, "$C010");
    ASSERT_TRUE(run_in(dir, std::string(TAVRIK_BINARY) + " -g main"));
    EXPECT_EQ(modified(dir + "/MAIN.NES.ram.nl"), 1000000000);
    EXPECT_EQ(modified(dir + "/MAIN.NES.0.nl"), 1000000000);
    EXPECT_NE(modified(dir + "/MAIN.NES.1.nl"), 1000000000);
    EXPECT_EQ(read_all(dir + "/MAIN.NES.1.nl"), "$C010#third#\n");
    EXPECT_NE(modified(dir + "/MAIN.mlb"), 1000000000);
    EXPECT_NE(modified(dir + "/MAIN.dbg"), 1000000000);
    run_in("/", "rm -rf '" + dir + "'");
}

}  // namespace
