// Seed corpus maker: pulls the sources and PCX pictures out of the golden case files.
//
// make_corpus ASSEMBLE_DIR PICTURE_DIR CASE_FILE... [-- EXTRA_SOURCE... [-- EXTRA_PICTURE...]]
// Every "--- file" field of a case becomes one seed of the assembly target, prefixed by the byte that
// chooses the command line (cycling through the choices, with bit 7, "run twice", set on every other
// round). Every "--- hex" field whose name ends in ".pcx" becomes a seed of the picture target.
// Extra files are copied in whole.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int seed_number = 0;

// Writes one seed file into dir; a source seed gets its option byte first.
void write_seed(const std::string& dir, const std::string& bytes, bool source) {
    std::string name = dir + "/seed-" + std::to_string(seed_number) + (source ? ".asm" : ".pcx");
    std::ofstream out(name, std::ios::binary);
    if (source) out.put(static_cast<char>(seed_number % 4 | (seed_number / 4 % 2 ? 0x80 : 0)));
    out << bytes;
    seed_number++;
    if (!out) {
        perror(name.c_str());
        exit(1);
    }
}

// Turns the lines of a "--- hex" field ("4E 45", "00*16") into bytes.
std::string hex_bytes(const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& line : lines) {
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            size_t star = word.find('*');
            int value = std::stoi(word.substr(0, star), nullptr, 16);
            int count = star == std::string::npos ? 1 : std::stoi(word.substr(star + 1));
            bytes.append(static_cast<size_t>(count), static_cast<char>(value));
        }
    }
    return bytes;
}

// Lower-case copy of text.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Ends the field being read: drops its trailing empty lines and writes it as a seed when it is one.
void finish_field(const std::string& kind, const std::string& name, std::vector<std::string>& lines,
                  const std::string& assemble_dir, const std::string& picture_dir) {
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (kind == "file" || kind == "file-noeol") {
        std::string text;
        for (size_t i = 0; i < lines.size(); i++) {
            text += lines[i] == "<blank>" ? "" : lines[i];
            if (kind == "file" || i + 1 < lines.size()) text += '\n';
        }
        write_seed(assemble_dir, text, true);
    } else if (kind == "hex" && lower(name).size() > 4 && lower(name).substr(lower(name).size() - 4) == ".pcx") {
        write_seed(picture_dir, hex_bytes(lines), false);
    }
    lines.clear();
}

// Reads one case file and writes its seeds.
void read_case_file(const char* path, const std::string& assemble_dir, const std::string& picture_dir) {
    std::ifstream in(path);
    if (!in) {
        perror(path);
        exit(1);
    }
    std::string line, kind, name;
    std::vector<std::string> lines;
    while (std::getline(in, line)) {
        bool field = line.rfind("--- ", 0) == 0, start = line.rfind("=== ", 0) == 0;
        if (field || start) {
            finish_field(kind, name, lines, assemble_dir, picture_dir);
            kind.clear();
            if (field) {
                std::istringstream words(line.substr(4));
                words >> kind >> name;
            }
        } else if (!kind.empty()) {
            lines.push_back(line);
        }
    }
    finish_field(kind, name, lines, assemble_dir, picture_dir);
}

// The whole content of a file.
std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        perror(path);
        exit(1);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: make_corpus ASSEMBLE_DIR PICTURE_DIR CASE_FILE... [-- SOURCE... [-- PCX...]]\n");
        return 2;
    }
    int group = 0;                        // 0 case files, 1 extra sources, 2 extra pictures
    for (int i = 3; i < argc; i++) {
        std::string arg = argv[i];
        if (arg == "--") group++;
        else if (group == 0) read_case_file(argv[i], argv[1], argv[2]);
        else write_seed(group == 1 ? argv[1] : argv[2], read_file(argv[i]), group == 1);
    }
    printf("%d seeds\n", seed_number);
    return 0;
}
