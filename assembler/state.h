// The assembler state that several subsystems share: declared here once, defined once in state.cpp.
// State that one subsystem alone reads and writes lives with it (static in its file, or in its own
// header), and each subsystem resets its own; the driver resets the run (reset_global_state).
#pragma once

#include <cstdint>

// ---- Limits shared by several subsystems --------------------------------------------------------
constexpr int SOURCE_COLUMN = 26;        // first column of the source text in line_buffer
constexpr int LINE_BUFFER_SIZE = 159;    // columns 0-157 and a terminator
constexpr int LAST_COLUMN = 157;         // no character is stored beyond this column
constexpr int FILE_NAME_SIZE = 128;      // every file-name buffer: 127 characters and a zero
constexpr int MAX_PATH_LENGTH = 255;     // an include directory followed by a name
constexpr int HOST_PATH_SIZE = MAX_PATH_LENGTH + 1; // a host path: 255 characters and a zero
constexpr int MAX_NAME_LENGTH = 31;      // characters kept of a symbol, macro or function name
constexpr int HASH_SIZE = 256;           // buckets of every hash table
constexpr int BANK_SIZE = 8192;          // bytes of one ROM bank
constexpr int BANK_COUNT = 128;          // banks of the ROM image
constexpr int ROM_SIZE = BANK_SIZE * BANK_COUNT;
constexpr int RAM_BANK = 0xF8;           // the bank of ZP and BSS, outside the image
constexpr int MAX_ARGUMENTS = 9;         // arguments of a macro or function call
constexpr int ARGUMENT_SIZE = 80;        // 79 characters and a zero
constexpr int STRING_SIZE = 128;         // a quoted operand: 127 characters and a zero

// ---- Start values -------------------------------------------------------------------------------
constexpr int START_PAGE = 7;            // the page CODE and DATA start in: bank 0 seen at $E000
constexpr int BSS_START = 0x200;         // BSS starts above the zero page and the stack
constexpr int DEFAULT_LISTING_LEVEL = 2; // without "-l", or with a level outside 0-3

enum section_code { SECTION_ZP = 0, SECTION_BSS = 1, SECTION_CODE = 2, SECTION_DATA = 3 };

// ---- Passes and errors --------------------------------------------------------------------------
extern int current_pass;                  // 0 first pass, 1 last pass; set by the driver
extern int error_count;                   // errors reported in the current pass (reporting point)
extern int stop_assembly;                 // set by a fatal error; ends the pass after the line

// ---- The current line ---------------------------------------------------------------------------
extern char line_buffer[LINE_BUFFER_SIZE]; // prefix (columns 0-25) and source text; filled by the
                                           // source reader, read by every parser
extern int line_number;                   // last line read from the current file: written by the
                                          // source reader, printed by the reporting point
extern long line_serial;                  // lines fetch_line delivered in the run, from 1: written by
                                          // the source reader; tells one line from the next, also
                                          // the lines of an expansion (the image's warnings)
extern int recording_macro;               // a macro definition is being recorded: written by the
                                          // macros, read by the line parser, the conditionals and
                                          // the source reader (a file may not end inside one)
extern int expanding_macro;               // lines come from a macro body: written by the source
                                          // reader's expansions, read by the listing and evaluator
extern int cond_open;                     // at least one conditional block is open: written by the
                                          // conditionals, read by the source reader

// ---- Listing flags ------------------------------------------------------------------------------
extern int listing_level;                 // 0-3 from "-l"; 0 means no listing file (driver)
extern int macro_listing_option;          // 1 after "-m" (driver); .NOMLIST goes back to it
extern int listing_requested;             // set by the first .LIST of the run, never cleared
extern int listing_enabled;               // lines are written only while set (.LIST, .NOLIST)
extern int macro_listing;                 // lines of expansions are written only while set
extern int line_location;                 // location of the line's first listed byte, or -1: set to
                                          // -1 by the line parser, to the location counter by the
                                          // handlers that emit bytes, advanced by the listing

// ---- Keywords and symbols -----------------------------------------------------------------------
constexpr int KIND_DIRECTIVE = 0x8000;
constexpr int KIND_IMPLIED = 0x10000;
constexpr int KIND_BRANCH = 0x20000;
struct keyword_entry {
    keyword_entry* next;                  // next entry in the same bucket
    const char* name;                     // upper case, at most 15 characters; null ends a table
    int kind;                             // KIND_* or a set of addressing modes
    int code;                             // directive code or base opcode
    int variant;                          // section, IFDEF flag, INCCHR mask, or opcode row
    uint64_t key = 0;                     // the name packed, a byte per character (set when entered)
};

enum symbol_kind {
    SYM_UNDEFINED = 1,                    // entered by a reference
    SYM_IF_UNDEFINED = 2,                 // entered by a reference inside an .IF expression
    SYM_MULTIPLY_DEFINED = 3,             // defined twice; value 0
    SYM_DEFINED = 4,                      // a label or constant
    SYM_MACRO = 5,                        // a macro name
    SYM_FUNCTION = 6                      // a user function name
};
struct named_record;
struct symbol_entry {
    // Ordered so that the fields before the name take 40 bytes with no padding: a program has tens
    // of thousands of entries. The symbol table allocates an entry only up to its name's zero,
    // rounded up to 8 bytes (see allocate_symbol), so an entry is never copied whole; its name is
    // read a word at a time, never past that rounding.
    symbol_entry* owner;                  // for a local: the global label it hangs off; else null
    named_record* record;                 // SYM_MACRO, SYM_FUNCTION: its record, once entered
    const char* def_path;                 // file of the definition as opened, "" before it
    int32_t value;                        // 0 at creation
    int ref_count;                        // lookups that found or created the entry
    int def_line;                         // line of the definition in it, 0 before it
    int16_t bank;                         // bank of definition (0-128, RAM_BANK), -1 at creation
    int8_t page;                          // page of definition (0-7), -1 at creation
    int8_t kind;                          // a symbol_kind
    char name[MAX_NAME_LENGTH + 2];       // counted: length byte, characters, zero
};
extern char symbol_name[MAX_NAME_LENGTH + 2]; // counted name filled by the name readers
extern symbol_entry* line_label;          // the label of the current line, or null (line parser,
                                          // macros)
extern symbol_entry* scope_label;         // the global label local names hang off, or null: set by
                                          // define_label, saved and restored per section and bank
                                          // by the image

// ---- Expression results -------------------------------------------------------------------------
extern int32_t expr_value;                // result of the last successful evaluation
extern int expr_undefined;                // undefined symbols met in it

// ---- Sections and the location counter ----------------------------------------------------------
extern int current_section;               // a section_code; switched by the image
extern int current_bank;                  // 0-127, RAM_BANK for ZP and BSS: switched by the image
                                          // (.BANK, sections), advanced past blocks by it
extern int current_page;                  // 0-7, the 8 KB window the bank is seen in (.ORG, .PAGE,
                                          // restored by the image)
extern int location_counter;              // offset of the next byte, 0 to $2000: moved by every
                                          // handler that places output, by .ORG and by the image
extern int max_bank;                      // highest bank that received output, 0-127 (the image)

// The address of offset in the current bank as the program sees it: the page's window plus offset.
inline int32_t page_address(int offset) {
    return current_page * BANK_SIZE + offset;
}

// The address of the next byte.
inline int32_t location_address() {
    return page_address(location_counter);
}
