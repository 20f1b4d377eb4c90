// The keyword table: directive codes, the hash of instruction and directive names, and the reader
// that finds the keyword at a position.
#pragma once

#include "state.h"

// The directive codes: index of the directive's row in the dispatcher's table and the code of its
// keyword entries. Codes without a directive still have a row (allowed in CODE and DATA, no handler).
enum directive_code {
    DIR_DB = 0, DIR_DW = 1, DIR_DS = 2, DIR_EQU = 3, DIR_ORG = 4, DIR_PAGE = 5, DIR_BANK = 6,
    DIR_INCBIN = 7, DIR_INCLUDE = 8, DIR_INCCHR = 9,
    DIR_NONE_10 = 10, DIR_NONE_11 = 11, DIR_NONE_12 = 12,
    DIR_MACRO = 13, DIR_ENDM = 14, DIR_LIST = 15, DIR_MLIST = 16, DIR_NOLIST = 17, DIR_NOMLIST = 18,
    DIR_RSSET = 19, DIR_RS = 20, DIR_IF = 21, DIR_ELSE = 22, DIR_ENDIF = 23, DIR_FAIL = 24,
    DIR_ZP = 25, DIR_BSS = 26, DIR_CODE = 27, DIR_DATA = 28, DIR_DEFCHR = 29, DIR_FUNC = 30,
    DIR_IFDEF = 31, DIR_IFNDEF = 32,
    DIR_NONE_33 = 33, DIR_NONE_34 = 34, DIR_NONE_35 = 35, DIR_NONE_36 = 36,
    DIR_INESPRG = 37, DIR_INESCHR = 38, DIR_INESMAP = 39, DIR_INESMIR = 40,
    DIRECTIVE_CODE_COUNT = 41
};

// The fields of the keyword lookup_keyword found last.
extern int current_kind;                  // KIND_* or a set of addressing modes
extern int current_code;                  // a directive_code or a base opcode
extern int current_variant;               // section, IFDEF flag, INCCHR mask, or opcode row

// Empties the keyword hash and the fields of the last keyword.
void reset_keywords();

// Enters every entry of a table (ended by an entry without a name) into the keyword hash. Refuses
// a name that is already entered: returns it (the entries before it stay entered), else null.
const char* add_keywords(keyword_entry* table);

// Reads the keyword at pos: its length when found (pos moves past it, current_kind, current_code,
// current_variant set), -1 when the text is not a keyword, -2 when there is none.
int lookup_keyword(int& pos);

// Calls visit with the name of every keyword entered (instructions and directives, upper case).
void for_each_keyword(void (*visit)(const char* name, void* context), void* context);
