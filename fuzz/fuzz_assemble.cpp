// libFuzzer target: one whole assembly (both passes, listing on) of the input as MAIN.ASM.
//
// The first input byte chooses a command line (and include path); the rest is the source. The run
// happens in a private folder made once, holding the files the source may name: INC.ASM for
// .INCLUDE, DATA.BIN for .INCBIN, PIC.PCX and PLANES.PCX for .INCCHR, and SUB/LIB.ASM reached
// through NES_INCLUDE. Output files are removed after each run and the global state is reset, so
// every run starts from the same place; an input whose first byte has bit 7 set is assembled twice
// and both runs must leave the same status, console output, ROM image and listing.
//
// Macros nest seven deep, so a short source can ask for billions of expanded lines: work the language
// asks for, not a hang. The target sets the source reader's line budget, so a run ends with a fatal
// error once LINE_BUDGET lines were fetched.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/driver.h"
#include "driver/messages.h"
#include "driver/source.h"
#include "state.h"

namespace {

// The command lines the first byte chooses from, with the NES_INCLUDE value of each (or null).
struct option_set {
    const char* words[6];                 // argv[1...], null-terminated
    const char* include_path;
};
const option_set OPTION_SETS[] = {
    {{"-l3", "-m", "-S", "main", nullptr}, nullptr},
    {{"-l3", "-s", "-raw", "main", nullptr}, "SUB"},
    {{"-l1", "main", nullptr}, "SUB;;NOWHERE"},
    {{"-l", "2", "-m", "-S", "main.asm", nullptr}, ";SUB"},
};
constexpr size_t OPTION_SET_COUNT = sizeof OPTION_SETS / sizeof OPTION_SETS[0];

const char INC_ASM[] =
    "inclabel: .db 1,2,3\n"
    "  .macro incmac\n"
    "  lda #\\1\n"
    "  .endm\n"
    "incf .func \\1*2\n";

const char LIB_ASM[] =
    "libword .equ $1234\n"
    "  .dw libword\n";

// A 128-byte PCX header with the fields the reader looks at.
std::string pcx_header(int encoding, int bits, int planes, int xmax, int ymax, int line_bytes) {
    std::string h(128, '\0');
    h[0] = 0x0A;
    h[1] = 5;
    h[2] = static_cast<char>(encoding);
    h[3] = static_cast<char>(bits);
    h[8] = static_cast<char>(xmax);
    h[10] = static_cast<char>(ymax);
    h[65] = static_cast<char>(planes);
    h[66] = static_cast<char>(line_bytes);
    return h;
}

// 16x16, 8 bits, run-length encoded: each row 8 pixels of colour 1 then 8 of colour 2.
std::string pic_pcx() {
    std::string file = pcx_header(1, 8, 1, 15, 15, 16);
    for (int row = 0; row < 16; row++) file += "\xC8\x01\xC8\x02";
    return file;
}

// 16x16, 1 bit, 2 planes: every plane line is two bytes of $55 (one run of 4 per scan line).
std::string planes_pcx() {
    std::string file = pcx_header(1, 1, 2, 15, 15, 2);
    for (int row = 0; row < 16; row++) file += "\xC4\x55";
    return file;
}

// Writes size bytes of data to path; aborts the fuzzer when the fixture cannot be made.
void write_file(const char* path, const void* data, size_t size) {
    FILE* file = fopen(path, "wb");
    if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0) {
        perror(path);
        abort();
    }
}

// Makes the private folder with its fixture files and enters it, once.
void enter_fixture_folder() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/tavrik-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data()) || chdir(pattern.c_str()) != 0 || mkdir("SUB", 0700) != 0) {
        perror("fixture folder");
        abort();
    }
    write_file("INC.ASM", INC_ASM, sizeof INC_ASM - 1);
    write_file("SUB/LIB.ASM", LIB_ASM, sizeof LIB_ASM - 1);
    uint8_t data[100];
    for (int i = 0; i < 100; i++) data[i] = static_cast<uint8_t>(i * 7);
    write_file("DATA.BIN", data, sizeof data);
    std::string pic = pic_pcx(), planes = planes_pcx();
    write_file("PIC.PCX", pic.data(), pic.size());
    write_file("PLANES.PCX", planes.data(), planes.size());
    if (!freopen("STDOUT.TXT", "w+", stdout)) abort();
}

// The whole content of a file, or "<none>" when it does not exist.
std::string read_file(const char* path) {
    FILE* file = fopen(path, "rb");
    if (!file) return "<none>";
    std::string text;
    char chunk[65536];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
    fclose(file);
    return text;
}

// What one run left: its exit status, its console output, its ROM image and its listing.
struct run_result {
    int status;
    std::string console, rom, listing;
    bool operator==(const run_result&) const = default;
};

// The diagnostics go through the one-line form into the void: the formatting is exercised without
// filling the campaign's log with warnings.
void discard_diagnostic(const diagnostic* record, void* context) {
    write_diagnostic_line(record, static_cast<FILE*>(context));
}

constexpr long LINE_BUDGET = 20000;       // lines one run may fetch (about 60 ms with the sanitizers)

} // namespace

// Makes the relative corpus and input paths of the command line absolute before leaving the
// current folder. Options such as -artifact_prefix= need absolute paths, and so does the program
// itself for -merge, which starts it again (libFuzzer forbids changing argv[0]).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::string absolute[64];
    char here[4096];
    if (!getcwd(here, sizeof here)) abort();
    for (int i = 1; i < *argc && i < 64; i++) {
        char* word = (*argv)[i];
        if (word[0] == '-' || word[0] == '/') continue;
        absolute[i] = std::string(here) + "/" + word;
        (*argv)[i] = absolute[i].data();
    }
    enter_fixture_folder();
    set_line_budget(LINE_BUDGET);
    static FILE* void_file = fopen("/dev/null", "w");
    if (!void_file) abort();
    set_diagnostic_sink(discard_diagnostic, void_file);
    return 0;
}

// Runs one assembly of MAIN.ASM with argc/argv and collects what it left; resets the state and
// removes the output files afterwards.
static run_result run_once(int argc, char** argv) {
    fflush(stdout);
    if (ftruncate(fileno(stdout), 0) != 0) abort();
    rewind(stdout);
    run_result result;
    result.status = tavrik_main(argc, argv);
    fflush(stdout);
    result.console = read_file("STDOUT.TXT");
    result.rom = read_file("MAIN.NES");
    result.listing = read_file("MAIN.LST");
    reset_global_state();                 // frees what the run kept, so a leak is a real one
    unlink("MAIN.NES");
    unlink("MAIN.LST");
    return result;
}

// Inputs whose first byte has bit 7 set are assembled twice in a row: the first run follows
// whatever the previous input left, the second follows the same input, and both must agree.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const option_set& options = OPTION_SETS[data[0] % OPTION_SET_COUNT];
    write_file("MAIN.ASM", data + 1, size - 1);
    if (options.include_path) setenv("NES_INCLUDE", options.include_path, 1);
    else unsetenv("NES_INCLUDE");

    char* argv[8] = {const_cast<char*>("tavrik")};
    int argc = 1;
    for (const char* const* word = options.words; *word; word++) argv[argc++] = const_cast<char*>(*word);
    argv[argc] = nullptr;
    run_result first = run_once(argc, argv);
    if (data[0] & 0x80) {
        run_result second = run_once(argc, argv);
        if (!(first == second)) {
            fprintf(stderr, "two runs of the same input differ (status %d/%d, console %s, ROM %s, listing %s)\n",
                    first.status, second.status, first.console == second.console ? "same" : "differs",
                    first.rom == second.rom ? "same" : "differs", first.listing == second.listing ? "same" : "differs");
            abort();
        }
    }
    return 0;
}
