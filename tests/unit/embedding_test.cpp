// What a caller that embeds the assembler relies on: the diagnostic sink's records, sources handed in
// from memory by a provider, and the line budget that ends a run cleanly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "driver/driver.h"
#include "driver/messages.h"
#include "driver/source.h"
#include "state.h"

namespace {

struct record {
    std::string path;
    int line;
    int severity;
    std::string message;
    bool operator==(const record&) const = default;
};

void collect(const diagnostic* d, void* context) {
    static_cast<std::vector<record>*>(context)->push_back({d->path, d->line, d->severity, d->message});
}

// collect for errors only (a source without .INESPRG is warned about, for one).
void collect_errors(const diagnostic* d, void* context) {
    if (d->severity != SEVERITY_WARNING) collect(d, context);
}

// Texts held in memory by path, as an editor would hand them in.
int provide(const char* path, const char** data, size_t* size, void* context) {
    auto& texts = *static_cast<std::map<std::string, std::string>*>(context);
    auto found = texts.find(path);
    if (found == texts.end()) return 0;
    *data = found->second.data();
    *size = found->second.size();
    return 1;
}

void write_file(const std::string& path, const std::string& text) {
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
}

std::string read_file(const char* path) {
    FILE* file = fopen(path, "rb");
    if (!file) return "<none>";
    std::string text;
    for (int c; (c = fgetc(file)) != EOF;) text += static_cast<char>(c);
    fclose(file);
    return text;
}

// Each test runs in a fresh folder of its own and leaves no sink, provider or budget behind.
class Embedding : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavrik-embed-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        ASSERT_EQ(getcwd(home, sizeof home), home);
        ASSERT_EQ(chdir(folder.c_str()), 0);
        unsetenv("NES_INCLUDE");
    }
    void TearDown() override {
        set_diagnostic_sink(nullptr, nullptr);
        set_source_provider(nullptr, nullptr);
        set_line_budget(0);
        reset_global_state();
        ASSERT_EQ(chdir(home), 0);
        std::string command = "rm -rf " + folder;
        ASSERT_EQ(system(command.c_str()), 0);
    }
    int assemble(const char* name) {
        char program[] = "tavrik", level[] = "-l0";
        char* argv[] = {program, level, const_cast<char*>(name), nullptr};
        fflush(stdout);
        return tavrik_main(3, argv);
    }
    std::string folder;
    char home[4096];
};

TEST_F(Embedding, SinkGetsThePathAsOpenedAndTheLineOfAMacroCall) {
    ASSERT_EQ(mkdir("lib", 0700), 0);
    write_file("lib/Defs.asm", " nop\n bogus\n");
    write_file("main.asm",
               " .macro twice\n"
               " .db \\1,\\1\n"
               " .endm\n"
               " .include \"LIB/DEFS\"\n"
               " twice (\n"
               " .fail\n");
    std::vector<record> records;
    set_diagnostic_sink(collect, &records);
    EXPECT_EQ(assemble("main"), 1);
    const std::vector<record> expected = {
        {"lib/Defs.asm", 2, SEVERITY_ERROR, "Unknown instruction!"},  // folder and case as on disk
        {"main.asm", 5, SEVERITY_ERROR, "Syntax error in expression!"}, // the body line: the call's
        {"main.asm", 6, SEVERITY_FATAL, "Compilation failed!"},
    };
    EXPECT_EQ(records, expected);
}

// The record with its detail, for the tests of what the one-line form adds.
struct detailed_record {
    int line;
    int severity;
    std::string message;
    std::string detail;
    bool operator==(const detailed_record&) const = default;
};

void collect_detailed(const diagnostic* d, void* context) {
    static_cast<std::vector<detailed_record>*>(context)->push_back({d->line, d->severity, d->message,
                                                                   d->detail ? d->detail : "<none>"});
}

TEST_F(Embedding, SinkGetsEachWarningOnceAndTheDetailOfErrorsAndWarnings) {
    // Line 3's error is found in the last pass only, so that pass runs and warns.
    write_file("main.asm", "rts\n lda (1),y\n lda later_name\n .db 0\n");
    std::vector<detailed_record> records;
    set_diagnostic_sink(collect_detailed, &records);
    EXPECT_EQ(assemble("main"), 1);
    const std::vector<detailed_record> expected = {
        {1, SEVERITY_WARNING, "Label named like an instruction: indent the instruction!", "rts"},
        {2, SEVERITY_WARNING, "Parentheses only group: the operand is absolute!", "indirect is written [1],Y"},
        {3, SEVERITY_ERROR, "Undefined symbol in operand field!", "later_name"},
    };
    EXPECT_EQ(records, expected);
}

TEST_F(Embedding, ThousandsOfWarningsAreEachReportedOnceAndTheRunEndsNormally) {
    // 2000 lines of each of two traps fill 8000 of the bank's bytes; the header announces two banks.
    std::string text = "    .inesprg 1\n";
    for (int i = 0; i < 2000; i++) text += "    lda (" + std::to_string(i) + "),y\n";
    for (int i = 0; i < 2000; i++) text += "    inc a\n";
    write_file("main.asm", text);
    std::vector<detailed_record> records;
    set_diagnostic_sink(collect_detailed, &records);
    EXPECT_EQ(assemble("main"), 0);
    ASSERT_EQ(records.size(), 4001u);
    for (int i = 0; i < 4000; i++) {
        EXPECT_EQ(records[i].line, i + 2);
        EXPECT_EQ(records[i].severity, SEVERITY_WARNING);
    }
    EXPECT_EQ(records[4000].message, "The header does not match the image!");
    EXPECT_EQ(read_file("MAIN.NES").size(), 16u + 8192u);
}

TEST_F(Embedding, RunMessagesReachTheSinkWithoutALine) {
    std::vector<record> records;
    set_diagnostic_sink(collect, &records);
    EXPECT_EQ(assemble("missing"), 1);
    const std::vector<record> expected = {
        {"MISSING.ASM", 0, SEVERITY_FATAL, "Can not open input file 'MISSING.ASM'!"},
    };
    EXPECT_EQ(records, expected);
}

// The note that ends a pass after 1000 errors names the file and the line where it stopped, so
// that an editor can show it there ("tavrik:" is for the command line's messages).
TEST_F(Embedding, ErrorLimitNoteComesWithTheFileAndLineWhereThePassStopped) {
    ASSERT_EQ(mkdir("src", 0700), 0);
    std::string text;
    for (int i = 0; i < 1005; i++) text += " bogus\n";
    write_file("src/main.asm", text);
    std::vector<record> records;
    set_diagnostic_sink(collect, &records);
    EXPECT_EQ(assemble("src/main"), 1);
    ASSERT_EQ(records.size(), 1001u);
    EXPECT_EQ(records[999], (record{"src/main.asm", 1000, SEVERITY_ERROR, "Unknown instruction!"}));
    EXPECT_EQ(records[1000], (record{"src/main.asm", 1001, SEVERITY_FATAL,
                                     "More than 1000 errors: the rest of the pass is not assembled!"}));
}

TEST_F(Embedding, ProviderTextIsReadInPlaceOfTheFiles) {
    write_file("INC.ASM", " .db 9\n");   // on disk, but the provider's text wins
    std::map<std::string, std::string> texts = {
        {"MAIN.ASM", " .include \"inc\"\n .incbin \"data.bin\"\n .db \"end\"\n"},
        {"INC.ASM", " .db 1,2\n"},
        {"data.bin", std::string("\0\xFF", 2)}, // a binary file's name keeps its case
    };
    set_source_provider(provide, &texts);
    ASSERT_EQ(assemble("main"), 0);
    std::string rom = read_file("MAIN.NES");
    ASSERT_EQ(rom.size(), 16u + 8192u);
    EXPECT_EQ(rom.substr(16, 7), std::string("\x01\x02\x00\xFF" "end", 7));
}

TEST_F(Embedding, LineBudgetEndsTheRunWithAFatalErrorEachRunAnew) {
    // Eight fetches a pass (five lines, two body lines, the end of the input): 16 in a run.
    write_file("main.asm", " .macro m\n .db 1\n .endm\n m\n m\n");
    std::vector<record> records;
    set_diagnostic_sink(collect_errors, &records);
    set_line_budget(16);
    EXPECT_EQ(assemble("main"), 0);
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(assemble("main"), 0);    // the count starts again with each run
    set_line_budget(7);
    EXPECT_EQ(assemble("main"), 1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "Line budget spent!");
    EXPECT_EQ(records[0].severity, SEVERITY_FATAL);
}

} // namespace
