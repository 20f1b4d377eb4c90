// Global assembler state shared by every subsystem of tavrik: each variable is declared here once
// and defined once in state.cpp. State private to one file stays static in that file.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- Limits -------------------------------------------------------------------------------------
constexpr int SOURCE_COLUMN = 26;        // first column of the source text in line_buffer
constexpr int LINE_BUFFER_SIZE = 159;    // columns 0-157 and a terminator
constexpr int LAST_COLUMN = 157;         // no character is stored beyond this column
constexpr int FILE_NAME_SIZE = 128;      // every file-name buffer: 127 characters and a zero
constexpr int MAX_PATH_LENGTH = 255;     // an include directory followed by a name
constexpr int HOST_PATH_SIZE = MAX_PATH_LENGTH + 1; // a host path: 255 characters and a zero
constexpr int MAX_INCLUDE_DIRS = 10;     // entries read from NES_INCLUDE
constexpr int MAX_INCLUDE_DEPTH = 7;     // open source files: the main file and six includes
constexpr int MAX_NAME_LENGTH = 31;      // characters kept of a symbol, macro or function name
constexpr int HASH_SIZE = 256;           // buckets of every hash table
constexpr int BANK_SIZE = 8192;          // bytes of one ROM bank
constexpr int BANK_COUNT = 128;          // banks of the ROM image
constexpr int ROM_SIZE = BANK_SIZE * BANK_COUNT;
constexpr int RAM_BANK = 0xF8;           // the bank of ZP and BSS, outside the image
constexpr int BANK_SLOTS = BANK_COUNT + 2; // per-bank tables: banks 0-127, 128 (past the image), RAM
constexpr int RAM_BANK_SLOT = BANK_COUNT + 1; // index of RAM_BANK in the per-bank tables
constexpr int MAX_COND_DEPTH = 255;      // nested conditional blocks
constexpr int MAX_MACRO_LEVEL = 7;       // nested macro expansions
constexpr int MAX_ARGUMENTS = 9;         // arguments of a macro or function call
constexpr int ARGUMENT_SIZE = 80;        // 79 characters and a zero
constexpr int MAX_FUNCTION_DEPTH = 7;    // a call is refused at this many entered texts
constexpr int FUNCTION_BODY_SIZE = 128;  // 126 characters of body, a zero and a spare byte
constexpr int EXPR_STACK_SIZE = 64;      // slots of each evaluator stack; slot 0 is the bottom
constexpr int STRING_SIZE = 128;         // a quoted operand: 127 characters and a zero

enum section_code { SECTION_ZP = 0, SECTION_BSS = 1, SECTION_CODE = 2, SECTION_DATA = 3 };

// ---- Driver: command line and passes ------------------------------------------------------------
extern int listing_level;                 // 0-3 from "-l"; 0 means no listing file
extern int macro_listing_option;          // 1 after "-m"
extern int header_enabled;                // 0 after "-raw"
extern int segment_report_mode;           // 0 none, 1 "-s", 2 "-S"
extern char input_name[FILE_NAME_SIZE];   // the source name; also the name of the file being opened
extern char output_name[FILE_NAME_SIZE];  // the ".NES" name
extern char listing_name[FILE_NAME_SIZE]; // the ".LST" name
extern int current_pass;                  // 0 first pass, 1 last pass
extern int error_count;                   // errors reported in the current pass
extern int stop_assembly;                 // set by a fatal error; ends the pass after the line

// ---- Source reader and include stack ------------------------------------------------------------
extern char line_buffer[LINE_BUFFER_SIZE];                       // the current line, prefix and text
extern char include_dirs[MAX_INCLUDE_DIRS][FILE_NAME_SIZE];      // empty or a path ending in '\'
extern int include_depth;                                        // open files, 0-7
extern int line_number;                                          // last line read from the file

// ---- Listing and errors -------------------------------------------------------------------------
extern int listing_requested;             // set by the first .LIST of the run, never cleared
extern int listing_enabled;               // lines are written only while set
extern int macro_listing;                 // lines of expansions are written only while set
extern FILE* listing_file;                // the open ".LST" file, or null
extern int line_location;                 // location of the line's first listed byte, or -1
extern int bytes_per_row;                 // byte slots per listing row: 3, or 2 for .DW
extern int line_detail_level;             // level from which all bytes are shown: 1, 2 or 3
extern int continued_lines;               // source lines an operand continued onto
extern char first_line_copy[LINE_BUFFER_SIZE]; // the first line of a continued statement
extern int last_reported_depth;           // include level whose name was printed last, or -1

// ---- Keyword table ------------------------------------------------------------------------------
constexpr int KIND_DIRECTIVE = 0x8000;
constexpr int KIND_IMPLIED = 0x10000;
constexpr int KIND_BRANCH = 0x20000;
struct keyword_entry {
    keyword_entry* next;                  // next entry in the same bucket
    const char* name;                     // upper case, at most 15 characters; null ends a table
    int kind;                             // KIND_* or a set of addressing modes
    int code;                             // directive code or base opcode
    int variant;                          // section, IFDEF flag, INCCHR mask, or opcode row
};
extern keyword_entry* keyword_hash[HASH_SIZE]; // bucket heads
extern int current_kind;                  // fields of the last keyword found
extern int current_code;
extern int current_variant;

// ---- Conditional assembly -----------------------------------------------------------------------
extern int cond_open;                     // at least one block is open
extern int cond_depth;                    // open blocks, 0-255
extern int cond_skipping;                 // the current line lies in a left-out region
extern uint8_t cond_outer_live[MAX_COND_DEPTH + 1]; // per depth: the enclosing region was assembled
extern uint8_t cond_was_false[MAX_COND_DEPTH + 1];  // per depth: the block's condition was false
extern int in_if_expression;              // an .IF expression is being evaluated

// ---- Symbols ------------------------------------------------------------------------------------
enum symbol_kind {
    SYM_UNDEFINED = 1,                    // entered by a reference
    SYM_IF_UNDEFINED = 2,                 // entered by a reference inside an .IF expression
    SYM_MULTIPLY_DEFINED = 3,             // defined twice; value 0
    SYM_DEFINED = 4,                      // a label or constant
    SYM_MACRO = 5,                        // a macro name
    SYM_FUNCTION = 6                      // a user function name
};
struct symbol_entry {
    symbol_entry* next;                   // next in the bucket or in the local list
    symbol_entry* locals;                 // local symbols hanging off this global label
    int kind;                             // a symbol_kind
    int32_t value;                        // 0 at creation
    int32_t bank;                         // bank of definition, -1 at creation
    int32_t page;                         // page of definition, -1 at creation
    int ref_count;                        // lookups that found or created the entry
    unsigned name_hash_value;             // full hash of the name, compared before the name
    char name[MAX_NAME_LENGTH + 2];       // counted: length byte, characters, zero
};
extern symbol_entry* symbol_hash[HASH_SIZE]; // chains of global symbols
extern char symbol_name[MAX_NAME_LENGTH + 2]; // counted name filled by the name readers
extern symbol_entry* line_label;          // the label of the current line, or null
extern symbol_entry* scope_label;         // the global label local names hang off, or null

// ---- Expression evaluator -----------------------------------------------------------------------
extern int32_t expr_value;                // result of the last successful evaluation
extern int expr_undefined;                // undefined symbols met in it
extern symbol_entry* expr_symbol;         // last symbol read (for BANK and PAGE)
extern int expr_symbol_count;             // symbols read since the last BANK or PAGE
extern const char* expr_cursor;           // where the evaluator reads; moved by it and by capture_function_call
extern int function_depth;                // texts entered in place of the expression, 0-8
extern const char* cursor_stack[MAX_FUNCTION_DEPTH + 1]; // where to resume at each depth

// ---- Macros -------------------------------------------------------------------------------------
struct macro_line {
    macro_line* next;                     // next body line, or null
    char* text;                           // the line from SOURCE_COLUMN on
};
struct macro_record {
    macro_record* next;                   // next in the bucket
    macro_line* lines;                    // first body line, or null
    char name[MAX_NAME_LENGTH + 1];       // zero-terminated, case kept
};
struct macro_frame {
    macro_line* saved_line;               // the caller's next body line
    int saved_call_number;                // the caller's invocation number
};
extern macro_record* macro_table[HASH_SIZE];  // bucket heads
extern int recording_macro;               // a definition is being recorded
extern int expanding_macro;               // lines come from a macro body
extern macro_record* current_macro;       // the macro recorded or last called
extern macro_line* next_body_line;        // recording: last stored; expanding: next to deliver
extern int macro_level;                   // active expansions, 0-7
extern char macro_args[MAX_MACRO_LEVEL + 1][MAX_ARGUMENTS][ARGUMENT_SIZE]; // row per level 1-7
extern macro_frame macro_stack[MAX_MACRO_LEVEL + 1]; // saved caller state at index macro_level
extern int macro_call_count;              // invocations started in this pass
extern int current_call_number;           // the value of \@

// ---- User functions -----------------------------------------------------------------------------
struct function_record {
    function_record* next;                // next in the bucket
    char body[FUNCTION_BODY_SIZE];        // at most 126 characters
    char name[MAX_NAME_LENGTH + 1];       // zero-terminated, case kept
};
extern function_record* function_table[HASH_SIZE]; // bucket heads
extern function_record* current_function; // found by the last find_function
extern char function_arguments[MAX_FUNCTION_DEPTH + 1][MAX_ARGUMENTS][ARGUMENT_SIZE]; // row per depth

// ---- ROM image, sections and location counter ---------------------------------------------------
extern uint8_t rom_image[ROM_SIZE];       // 128 banks of 8192 bytes
extern uint8_t byte_map[ROM_SIZE];        // 0xFF never written, else page * 32 + section
extern int current_section;               // a section_code
extern int current_bank;                  // 0-127, RAM_BANK for ZP and BSS
extern int current_page;                  // 0-7, the 8 KB window the bank is seen in
extern int location_counter;              // offset of the next byte, 0 to $2000
extern int max_bank;                      // highest bank that received output, 0-127
extern int section_saved_bank[4];         // per section, the bank it used when left
extern int bank_location[4][BANK_SLOTS];            // per section and bank slot
extern int bank_page[4][BANK_SLOTS];                // per section and bank slot
extern symbol_entry* bank_scope_label[4][BANK_SLOTS]; // per section and bank slot
extern char bank_names[BANK_COUNT][STRING_SIZE]; // names given by .BANK, kept for the run
extern int zp_high_water;                 // highest ZP location reserved by .DS
extern int bss_high_water;                // highest BSS location reserved by .DS

// ---- Data directives ----------------------------------------------------------------------------
extern int32_t rs_counter;                // the .RS counter

// ---- iNES header --------------------------------------------------------------------------------
extern int32_t prg_count;                 // 16 KB PRG banks announced
extern int32_t chr_count;                 // 8 KB CHR banks announced
extern uint8_t ines_flags6;               // mapper low nibble and mirroring bits
extern uint8_t ines_flags7;               // mapper high nibble

// ---- Pictures and tiles -------------------------------------------------------------------------
extern uint8_t* picture_pixels;           // width * height colour indexes, or null
extern int picture_width;                 // even, 16-800
extern int picture_height;                // 16-600
extern char picture_name[FILE_NAME_SIZE]; // name the picture was loaded under, or empty
extern uint8_t tile_data[16];             // the tile being packed: plane 0 rows, then plane 1

// Sets every variable above to its value at program start and frees what the run allocated, so a
// process can assemble more than once (the fuzz target does).
void reset_global_state();
