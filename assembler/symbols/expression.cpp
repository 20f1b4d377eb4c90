// The expression evaluator: operands, names and user-function text, 23 operators over two stacks.
#include "symbols/expression.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "driver/listing.h"
#include "driver/messages.h"
#include "driver/source.h"
#include "macros/functions.h"
#include "parse/scanner.h"
#include "parse/text_block.h"
#include "state.h"
#include "symbols/symbols.h"

constexpr int EXPR_STACK_SIZE = 64;      // slots of each evaluator stack; slot 0 is the bottom

// Operator codes; 0 and 1 are markers that are never applied.
enum operator_code {
    OP_START = 0, OP_OPEN = 1,
    OP_ADD = 2, OP_SUB = 3, OP_MUL = 4, OP_DIV = 5, OP_MOD = 6, OP_NEG = 7,
    OP_SHL = 8, OP_SHR = 9, OP_OR = 10, OP_XOR = 11, OP_AND = 12, OP_NOT = 13, OP_LNOT = 14,
    OP_EQ = 15, OP_NE = 16, OP_LT = 17, OP_LE = 18, OP_GT = 19, OP_GE = 20,
    OP_HIGH = 21, OP_LOW = 22, OP_PAGE = 23, OP_BANK = 24,
    OPERATOR_COUNT = 25
};

// Priority of each operator code (higher binds tighter). Priorities 1-8 are binary operators, 9 and
// 10 prefix operators, 0 the markers that stop every application.
static const int8_t operator_priority[OPERATOR_COUNT] = {
    0,  // 0  start marker
    0,  // 1  (
    7,  // 2  +   add
    7,  // 3  -   subtract
    8,  // 4  *   multiply
    8,  // 5  /   divide, truncating toward zero
    8,  // 6  %   remainder, sign of the dividend
    10, // 7  -   negate
    6,  // 8  <<  shift left by (b AND 31)
    6,  // 9  >>  shift right, sign-propagating, by (b AND 31)
    1,  // 10 |   bitwise or
    2,  // 11 ^   bitwise exclusive or
    3,  // 12 &   bitwise and
    10, // 13 ~   bitwise not
    9,  // 14 !   logical not
    4,  // 15 =   equal
    4,  // 16 !=  not equal (also <>)
    5,  // 17 <
    5,  // 18 <=
    5,  // 19 >
    5,  // 20 >=
    10, // 21 HIGH
    10, // 22 LOW
    10, // 23 PAGE
    10, // 24 BANK
};
constexpr int LAST_BINARY_PRIORITY = 8; // operators of this priority or below take two operands

static int operator_stack[EXPR_STACK_SIZE];     // slot 0: the start marker
static int32_t value_stack[EXPR_STACK_SIZE];    // slot 0: 0
static int operator_top;                        // index of the top operator, 0-63
static int value_top;                           // index of the top value, 0-63
static int expecting_operator;                  // an operand was pushed last
static int paren_count;                         // "(" not yet closed in this expression
static symbol_entry* expr_symbol;               // last symbol read (for BANK and PAGE)
static int expr_symbol_count;                   // symbols read since the last BANK or PAGE

// Where the evaluator reads: in line_buffer, or in a function body or argument text entered in
// place of a call. Moved by the token readers and by capture_function_call, which is handed it.
static const char* expr_cursor;
static int function_depth;                      // texts entered in place of the expression, 0-8
static const char* cursor_stack[MAX_FUNCTION_DEPTH + 1]; // where to resume at each depth

// Digit value of a character: 0-9 for digits, 10-35 for letters in either case, else NOT_DIGIT.
constexpr uint8_t NOT_DIGIT = 0xFF;
struct digit_table {
    uint8_t value[256];
    constexpr digit_table() : value() {
        for (int c = 0; c < 256; c++) value[c] = NOT_DIGIT;
        for (int c = '0'; c <= '9'; c++) value[c] = static_cast<uint8_t>(c - '0');
        for (int c = 'A'; c <= 'Z'; c++) value[c] = static_cast<uint8_t>(c - 'A' + 10);
        for (int c = 'a'; c <= 'z'; c++) value[c] = static_cast<uint8_t>(c - 'a' + 10);
    }
};
static constexpr digit_table digits;

// The reports of the evaluator's own errors, each giving the failure value. They are kept out of
// the readers (cold) so that the common road of each reader stays short enough to be inlined.
[[gnu::cold, gnu::noinline]] static int syntax_error() {
    report_error("Syntax error in expression!");
    return 0;
}

[[gnu::cold, gnu::noinline]] static int too_complex() {
    report_error("Expression too complex!");
    return 0;
}

// Pushes an operand value; 0 after "Expression too complex!".
static int push_value(int32_t value) {
    if (value_top >= EXPR_STACK_SIZE - 1) return too_complex();
    value_stack[++value_top] = value;
    expecting_operator = 1;
    return 1;
}

// Checks that BANK or PAGE (name) met exactly one symbol in its operand; 0 after an error.
static int check_function_symbol(const char* name) {
    char message[48];
    if (expr_symbol_count == 0) {
        snprintf(message, sizeof message, "No symbol in function %s!", name);
        report_error(message);
        return 0;
    }
    if (expr_symbol_count > 1) {
        snprintf(message, sizeof message, "Too many symbols in function %s!", name);
        report_error(message);
        return 0;
    }
    return 1;
}

// Combines a and b by a binary operator; 0 after "Divide by zero!". Arithmetic wraps in 32 bits.
static int apply_binary(int code, int32_t a, int32_t b, int32_t& result) {
    uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
    switch (code) {
    case OP_ADD: result = static_cast<int32_t>(ua + ub); return 1;
    case OP_SUB: result = static_cast<int32_t>(ua - ub); return 1;
    case OP_MUL: result = static_cast<int32_t>(ua * ub); return 1;
    case OP_DIV:
    case OP_MOD:
        if (b == 0) {
            report_error("Divide by zero!");
            return 0;
        }
        if (b == -1) result = code == OP_DIV ? static_cast<int32_t>(0u - ua) : 0;
        else result = code == OP_DIV ? a / b : a % b;
        return 1;
    case OP_SHL: result = static_cast<int32_t>(ua << (ub & 31)); return 1;
    case OP_SHR: result = a >> (ub & 31); return 1;
    case OP_OR:  result = a | b; return 1;
    case OP_XOR: result = a ^ b; return 1;
    case OP_AND: result = a & b; return 1;
    case OP_EQ:  result = a == b; return 1;
    case OP_NE:  result = a != b; return 1;
    case OP_LT:  result = a < b; return 1;
    case OP_LE:  result = a <= b; return 1;
    case OP_GT:  result = a > b; return 1;
    default:     result = a >= b; return 1; // OP_GE
    }
}

// Applies a prefix operator to b; 0 after a BANK or PAGE symbol error.
static int apply_prefix(int code, int32_t b, int32_t& result) {
    switch (code) {
    case OP_NEG:  result = static_cast<int32_t>(0u - static_cast<uint32_t>(b)); return 1;
    case OP_NOT:  result = ~b; return 1;
    case OP_LNOT: result = b == 0; return 1;
    case OP_HIGH: result = (b & 0xFF00) >> 8; return 1;
    case OP_LOW:  result = b & 0xFF; return 1;
    case OP_PAGE:
        if (!check_function_symbol("PAGE")) return 0;
        result = expr_symbol ? expr_symbol->page : b;
        return 1;
    default: // OP_BANK
        if (!check_function_symbol("BANK")) return 0;
        result = expr_symbol ? expr_symbol->bank : b;
        return 1;
    }
}

// Pops the top operator and combines the top value(s) into the new top slot; 0 after an error.
static int apply_operator() {
    int code = operator_stack[operator_top--];
    int32_t b = value_stack[value_top];
    if (operator_priority[code] <= LAST_BINARY_PRIORITY) {
        int32_t a = value_stack[--value_top];
        return apply_binary(code, a, b, value_stack[value_top]);
    }
    return apply_prefix(code, b, value_stack[value_top]);
}

// Pushes an operator code; a binary one first applies the pending operators of equal or higher
// priority. 0 after an error (of an applied operator, or "Expression too complex!").
static int push_operator(int code) {
    int priority = operator_priority[code];
    if (priority >= 1 && priority <= LAST_BINARY_PRIORITY) {
        while (operator_priority[operator_stack[operator_top]] >= priority) {
            if (!apply_operator()) return 0;
        }
    }
    if (operator_top >= EXPR_STACK_SIZE - 1) return too_complex();
    operator_stack[++operator_top] = code;
    expecting_operator = 0;
    return 1;
}

// Pushes a binary operator that is written where an operator is expected, skipping its length
// characters; 0 after an error.
static int binary_operator(int code, int length) {
    if (!expecting_operator) return syntax_error();
    expr_cursor += length;
    return push_operator(code);
}

// Pushes a prefix operator (written where an operand is expected) of length characters.
static int prefix_operator(int code, int length) {
    if (expecting_operator) return syntax_error();
    expr_cursor += length;
    return push_operator(code);
}

// number -> digit {digit} | '$' {hex digit} | '%' {'0' | '1' | '_'}; at expr_cursor, after any
// prefix. Accumulates value * base + digit with wrap-around; stops before the first non-digit.
// ('_' has no digit value, so only the exit of the loop asks whether it is a binary separator.)
static int32_t read_number(unsigned base) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(expr_cursor);
    uint32_t value = 0;
    for (;; p++) {
        unsigned digit = digits.value[*p];
        if (digit < base) value = value * base + digit;
        else if (*p != '_' || base != 2) break;
    }
    expr_cursor = reinterpret_cast<const char*>(p);
    return static_cast<int32_t>(value);
}

// char -> "'" character "'"; at the opening quote. Pushes the character code; 0 after an error.
static int read_character() {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(expr_cursor);
    if (p[1] == 0 || p[2] != '\'') {
        report_error("Syntax Error!");
        return 0;
    }
    expr_cursor += 3;
    return push_value(p[1]);
}

// '*': the address of the line's first byte, or of the next byte when the line has none.
static int32_t location_value() {
    int offset = line_location != -1 ? line_location : location_counter;
    return page_address(offset);
}

// The first undefined symbol of the last evaluation (null when its lookup failed), valid while
// expr_undefined is not 0: the detail of "Undefined symbol in operand field!".
static const symbol_entry* first_undefined = nullptr;

// The end of the name that starts at p: the first character that is no name character.
static const char* name_end(const char* p) {
    while (is_name_char(*p)) p++;
    return p;
}

// Ends the name of length characters copied into symbol_name (its count and zero) and refuses A,
// X and Y. Returns the length, 0 after "Symbol is reserved".
static int end_name(int length) {
    symbol_name[0] = static_cast<char>(length);
    symbol_name[length + 1] = 0;
    if (length == 1) {
        char c = static_cast<char>(symbol_name[1] & ~0x20);
        if (c == 'A' || c == 'X' || c == 'Y') {
            report_error("Symbol is reserved (A, X or Y)!");
            return 0;
        }
    }
    return length;
}

// Takes the name from start to end into symbol_name, 31 characters kept, and passes expr_cursor
// over it; as end_name. The name is copied in one move: a store per character into symbol_name
// would make the compiler read expr_cursor again after each one (a char store may alias anything).
static int take_name(const char* start, const char* end) {
    expr_cursor = end;
    int length = static_cast<int>(end - start);
    if (length > MAX_NAME_LENGTH) length = MAX_NAME_LENGTH;
    memcpy(symbol_name + 1, start, static_cast<size_t>(length));
    return end_name(length);
}

#if defined(__SSE2__)
// The name at expr_cursor in line_buffer, read as one block of 16 characters classified at once and
// copied into symbol_name whole (end_name puts the zero after the name). Returns its length, or -1
// when the name does not end inside the block or the block would pass the end of line_buffer.
static int read_name_block() {
    int pos = static_cast<int>(expr_cursor - line_buffer);
    if (!text_block_fits(pos)) return -1;
    __m128i text = load_text_block(pos);
    __m128i signs = _mm_or_si128(block_equal(text, '_'), block_equal(text, '.'));
    int length = block_run(block_mask(_mm_or_si128(block_letters_digits(text), signs)));
    if (length == TEXT_BLOCK_SIZE) return -1;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(symbol_name + 1), text);
    expr_cursor += length;
    return length;
}
#endif

// name -> (letter | '_' | '.') {letter | digit | '_' | '.'}; at expr_cursor into symbol_name,
// 31 characters kept, the rest passed over. Returns the kept length, 0 after "Symbol is reserved".
// Most names are read in line_buffer (function depth 0) and are short: one block takes them.
static int read_expr_name() {
#if defined(__SSE2__)
    if (function_depth == 0) {
        int length = read_name_block();
        if (length >= 0) return end_name(length);
    }
#endif
    return take_name(expr_cursor, name_end(expr_cursor));
}

// The first four bytes at p as one word, bit 5 of each cleared: that upper-cases a letter and turns
// no other character of a name into a letter or a zero.
static uint32_t upper_word(const char* p) {
    uint32_t word;
    memcpy(&word, p, sizeof word);
    return word & 0xDFDFDFDFu;
}

// Code 21-24 when symbol_name is HIGH, LOW, PAGE or BANK in any case, else 0. A name of three
// characters is compared with its zero as the fourth byte.
static int builtin_function() {
    int length = symbol_name[0];
    if (length != 3 && length != 4) return 0;
    uint32_t word = upper_word(symbol_name + 1);
    if (word == upper_word("LOW")) return OP_LOW;
    if (word == upper_word("HIGH")) return OP_HIGH;
    if (word == upper_word("PAGE")) return OP_PAGE;
    if (word == upper_word("BANK")) return OP_BANK;
    return 0;
}

// Enters a text in place of what is read now: saves expr_cursor at the current depth. 0 when no
// depth is left (capture refuses calls before that; the check keeps cursor_stack bounded).
static int enter_text(const char* text) {
    if (function_depth > MAX_FUNCTION_DEPTH) {
        report_error("Too many nested function calls!");
        return 0;
    }
    cursor_stack[function_depth++] = expr_cursor;
    expr_cursor = text;
    return 1;
}

// The value of the symbol entry a name in operand position found (null when its lookup failed):
// 0 for one not defined yet, which is counted. Notes it as the symbol last read.
static int32_t symbol_value(symbol_entry* entry) {
    expr_symbol = entry;
    expr_symbol_count++;
    if (entry == nullptr || entry->kind == SYM_UNDEFINED || entry->kind == SYM_IF_UNDEFINED) {
        if (expr_undefined++ == 0) first_undefined = entry;
        return 0;
    }
    return entry->value;
}

// The body of the function whose entry a name in operand position found, or null for a name that
// is no function's.
static const char* called_body(const symbol_entry* entry) {
    return entry && entry->kind == SYM_FUNCTION ? function_body(entry) : nullptr;
}

// LOW or HIGH (code) followed at once by '(', a decimal or hexadecimal number or a name, and ')'
// (LOW(tbl), HIGH($1234)): the operator would be applied to that value before anything after it,
// so the byte is pushed as one operand. Returns 1 then, 0 after an error, -1 (nothing read) for
// any other text, and while the operator stack lacks room for the operator and its '(', where the
// token loop reports "Expression too complex!".
static int read_byte_of_operand(int code) {
    const char* open = expr_cursor;
    const char* inside = open + 1;
    if (*open != '(' || operator_top > EXPR_STACK_SIZE - 3) return -1;
    int32_t value;
    if (char_is(*inside, CH_DIGIT) || *inside == '$') {
        expr_cursor = inside + (*inside == '$');
        value = read_number(*inside == '$' ? 16 : 10);
        if (*expr_cursor != ')') {
            expr_cursor = open;
            return -1;
        }
    } else if (is_name_char(*inside)) {
        // A reserved name is the token loop's error too (the stack has room for what comes
        // before it); anything but ')' after the name, or a built-in name, is left to that loop.
        expr_cursor = inside;
        if (read_expr_name() == 0) return 0;
        if (*expr_cursor != ')' || builtin_function() != 0) {
            expr_cursor = open;
            return -1;
        }
        symbol_entry* entry = lookup_symbol(1);
        if (called_body(entry)) {
            capture_function_call(expr_cursor, function_depth); // reports the missing '('
            return 0;
        }
        value = symbol_value(entry);
    } else {
        return -1;
    }
    expr_cursor++;                          // the ')'
    return push_value(code == OP_LOW ? value & 0xFF : (value & 0xFF00) >> 8);
}

// A name in operand position: a built-in function (pushed as a prefix operator), a user-function
// call (its body is read in its place) or a symbol (its value pushed). 0 after an error.
// The built-in names are tried first and a function is known by its symbol entry: no function can
// take a built-in's name (they are reserved), so the order is that of functions first.
static int read_name_operand() {
    if (expecting_operator) return syntax_error();
    if (read_expr_name() == 0) return 0;
    int code = builtin_function();
    if (code == OP_LOW || code == OP_HIGH) {
        int read = read_byte_of_operand(code);
        if (read >= 0) return read;
    }
    if (code != 0) {
        if (code == OP_PAGE || code == OP_BANK) {
            expr_symbol = nullptr;
            expr_symbol_count = 0;
        }
        return push_operator(code);
    }
    symbol_entry* entry = lookup_symbol(1);
    if (const char* body = called_body(entry)) {
        if (!capture_function_call(expr_cursor, function_depth)) return 0;
        return enter_text(body);
    }
    return push_value(symbol_value(entry));
}

// True when text is one decimal or hexadecimal number and nothing else (most arguments of calls:
// tile_addr(12,14)), its value then in number. Entering such a text would read that one number
// token and leave it: where an operand is expected and a text may still be entered, pushing the
// value is the same.
static bool read_whole_number(const char* text, int32_t& number) {
    if (!char_is(*text, CH_DIGIT) && *text != '$') return false;
    const char* saved = expr_cursor;
    expr_cursor = text + (*text == '$');
    number = read_number(*text == '$' ? 16 : 10);
    bool whole = *expr_cursor == 0;
    expr_cursor = saved;
    return whole;
}

// argument -> '\' digit; inside a function body. Reads on in that argument's text of the call whose
// body holds the reference. 0 after an error.
static int read_argument_reference() {
    int index = argument_index(expr_cursor[1]);
    if (index < 0) {
        report_error("Invalid function argument index!");
        return 0;
    }
    expr_cursor += 2;
    // the call whose body is read now (at function_depth) stored its arguments one row lower
    const char* text = function_argument(function_depth - 1, index);
    if (!expecting_operator && function_depth <= MAX_FUNCTION_DEPTH) {
        int32_t number;
        if (read_whole_number(text, number)) return push_value(number);
    }
    return enter_text(text);
}

// ')' where an operator is expected: applies operators down to the matching '(' and pops it.
static int close_parenthesis() {
    if (!expecting_operator || paren_count == 0) return syntax_error();
    while (operator_stack[operator_top] != OP_OPEN) {
        if (!apply_operator()) return 0;
    }
    operator_top--;
    paren_count--;
    expr_cursor++;
    return 1;
}

// Reads one token at expr_cursor. Returns 1 after a token, 2 at the character that ends the
// expression (left unread), 0 after an error.
static int read_token() {
    const char* p = expr_cursor;
    switch (*p) {
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
        if (expecting_operator) return syntax_error();
        return push_value(read_number(10));
    case '$':
        if (expecting_operator) return syntax_error();
        expr_cursor++;
        return push_value(read_number(16));
    case '%':
        if (expecting_operator) return binary_operator(OP_MOD, 1);
        expr_cursor++;
        return push_value(read_number(2));
    case '*':
        if (expecting_operator) return binary_operator(OP_MUL, 1);
        expr_cursor++;
        return push_value(location_value());
    case '\'':
        if (expecting_operator) return syntax_error();
        return read_character();
    case ' ': case '\t':
        // a run at once: blanks pad operands up to their comments
        do p++; while (*p == ' ' || *p == '\t');
        expr_cursor = p;
        return 1;
    case '(':
        if (!prefix_operator(OP_OPEN, 1)) return 0;
        paren_count++;
        return 1;
    case ')':
        return close_parenthesis();
    case '-':
        return expecting_operator ? binary_operator(OP_SUB, 1) : prefix_operator(OP_NEG, 1);
    case '~':
        return prefix_operator(OP_NOT, 1);
    case '!':
        if (!expecting_operator) return prefix_operator(OP_LNOT, 1);
        if (p[1] != '=') return syntax_error();
        return binary_operator(OP_NE, 2);
    case '+': return binary_operator(OP_ADD, 1);
    case '&': return binary_operator(OP_AND, 1);
    case '/': return binary_operator(OP_DIV, 1);
    case '^': return binary_operator(OP_XOR, 1);
    case '|': return binary_operator(OP_OR, 1);
    case '=': return binary_operator(OP_EQ, 1);
    case '<':
        if (p[1] == '=') return binary_operator(OP_LE, 2);
        if (p[1] == '<') return binary_operator(OP_SHL, 2);
        if (p[1] == '>') return binary_operator(OP_NE, 2);
        return binary_operator(OP_LT, 1);
    case '>':
        if (p[1] == '=') return binary_operator(OP_GE, 2);
        if (p[1] == '>') return binary_operator(OP_SHR, 2);
        return binary_operator(OP_GT, 1);
    case '\\':
        if (function_depth == 0) return syntax_error();
        return read_argument_reference();
    case 0:
        if (function_depth == 0) return 2;
        expr_cursor = cursor_stack[--function_depth];
        return 1;
    case '#':
        if (!expanding_macro) return 2;
        expr_cursor++;
        return 1;
    default:
        if (is_name_char(*p)) return read_name_operand();
        return 2;
    }
}

// Skips blanks at pos and follows continuation backslashes onto the next source lines. Returns the
// column where the expression starts, or -1 when the input ended.
static int skip_to_expression(int pos) {
    char first = line_buffer[pos];
    if (!is_blank(first) && first != '\\') return pos; // most operands start at once
    for (;;) {
        skip_blanks(pos);
        if (!is_continuation(pos)) return pos;
        if (continued_lines == 0) {
            // "..." and a zero replace the backslash, as far as the buffer's last column allows
            for (int i = 0; i < 3 && pos + i <= LAST_COLUMN; i++) line_buffer[pos + i] = '.';
            line_buffer[pos + 3 <= LAST_COLUMN + 1 ? pos + 3 : LAST_COLUMN + 1] = 0;
            memcpy(first_line_copy, line_buffer, LINE_BUFFER_SIZE);
        }
        continued_lines++;
        if (fetch_line() != 0) return -1;
        pos = SOURCE_COLUMN;
    }
}

// ---- One operand alone --------------------------------------------------------------------------
//
// Most expressions are one number or one name (#11, $047D, pad_now, .l1). The first token is read
// by read_first_token, which sees at once whether such an operand is all of the expression: the
// blanks after it and a character that ends the expression whatever came before it. The token
// loop and its end checks are then passed over.

// The characters that end an expression when they follow an operand in line_buffer (depth 0): what
// read_token leaves unread there, but '#', which ends it only outside a macro (at_lone_end asks).
// The blanks other than space and tab are left out (the token loop reads them), so a lone operand
// never passes one.
struct lone_end_table {
    bool ends[256];
    constexpr lone_end_table() : ends() {
        for (int c = 0; c < 256; c++) ends[c] = (char_classes.bits[c] & (CH_NAME | CH_BLANK)) == 0;
        for (unsigned char c : "+-*/%&^|=!<>)$'(~\\#") ends[c] = false;
        ends[0] = true;                   // the end of the line (the string's own zero was cleared)
    }
};
static constexpr lone_end_table lone_ends;

// The first character at p in line_buffer that is neither a space nor a tab. Runs of spaces (the
// gap before a comment) are passed eight at a time, reading whole words only inside line_buffer.
static const char* skip_spaces(const char* p) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t SPACES = 0x2020202020202020ULL;
        while (p + 8 <= line_buffer + LINE_BUFFER_SIZE) {
            uint64_t word;
            memcpy(&word, p, 8);
            uint64_t different = word ^ SPACES;
            if (different) {
                p += std::countr_zero(different) / 8;
                break;
            }
            p += 8;
        }
    }
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

constexpr int LONE_OPERAND = 3;         // read_first_token: the operand read was all of it

// Passes the blanks after an operand in line_buffer; true when the character after them ends the
// expression whatever came before it.
static inline bool at_lone_end() {
    if (*expr_cursor == ' ' || *expr_cursor == '\t') expr_cursor = skip_spaces(expr_cursor);
    unsigned char stop = static_cast<unsigned char>(*expr_cursor);
    return lone_ends.ends[stop] || (stop == '#' && !expanding_macro);
}

// After the first operand (the one value on the stack), at a '+' or '-': when a decimal or
// hexadecimal number and the end of the expression follow (tbl+1, src-2, the next most common
// form), adds it to that value or takes it off and returns LONE_OPERAND; else returns 1 with
// expr_cursor back on the operator for the token loop (a number is read without side effects).
static int read_added_number() {
    const char* sign = expr_cursor;
    unsigned base = sign[1] == '$' ? 16 : 10;
    if (base == 10 && !char_is(sign[1], CH_DIGIT)) return 1;
    expr_cursor = sign + (base == 16 ? 2 : 1);
    uint32_t number = static_cast<uint32_t>(read_number(base));
    if (!at_lone_end()) {
        expr_cursor = sign;
        return 1;
    }
    uint32_t first = static_cast<uint32_t>(value_stack[1]);
    value_stack[1] = static_cast<int32_t>(*sign == '+' ? first + number : first - number);
    return LONE_OPERAND;
}

// Reads the first token of an expression in line_buffer when it is a decimal or hexadecimal number
// or a name, as read_token does. Returns LONE_OPERAND when it was a number or a symbol followed only
// by blanks before a character that ends the expression (expr_cursor is left on that character),
// else what read_token returns (1 also when it read nothing, leaving any other token to the loop).
static int read_first_token() {
    char c = *expr_cursor;
    int status;
    if (char_is(c, CH_DIGIT)) {
        status = push_value(read_number(10));
    } else if (c == '$') {
        expr_cursor++;
        status = push_value(read_number(16));
    } else if (is_name_char(c)) {
        status = read_name_operand();
    } else {
        return 1;                         // nothing read: the token loop reads it
    }
    // not after an error, nor after a built-in or a function's name (an operand follows those)
    if (status != 1 || !expecting_operator) return status;
    if (at_lone_end()) return LONE_OPERAND;
    if (*expr_cursor == '+' || *expr_cursor == '-') return read_added_number();
    return 1;
}

// ---- Expressions --------------------------------------------------------------------------------

// Reads the expression at expr_cursor token by token over the two stacks. 1 with expr_value set
// and expr_cursor on the character that ended it, 0 after an error.
static int read_expression() {
    expecting_operator = 0;
    operator_top = 0;
    value_top = 0;
    operator_stack[0] = OP_START;
    value_stack[0] = 0;
    paren_count = 0;
    int status = read_first_token();
    if (status == LONE_OPERAND) {
        expr_value = value_stack[1];
        return 1;
    }
    while (status == 1) status = read_token();
    if (status == 0) return 0;
    if (!expecting_operator || paren_count != 0 || function_depth != 0) return syntax_error();
    while (operator_top > 0) {
        if (!apply_operator()) return 0;
    }
    expr_value = value_stack[value_top];
    return 1;
}

void report_undefined_symbol() {
    const char* name = first_undefined ? first_undefined->name + 1 : "";
    report_message(SEVERITY_ERROR, "Undefined symbol in operand field!", name);
}

void reset_expression() {
    expr_symbol = nullptr;
    expr_symbol_count = 0;
    expr_cursor = nullptr;
    function_depth = 0;
}

// expr -> [continuation] operand {operator operand}, read up to the first character that is no
// token. pos is an index into line_buffer; terminator is ',', ';' or 0 (none).
// On success returns 1: expr_value holds the signed 32-bit value (0 for each undefined symbol),
// expr_undefined the number of undefined symbol references, and pos is after the ',' or ';'
// terminator, or on the character that ended the expression when there is none.
// Returns 0 after reporting an error, or silently when the input ended during a continuation; pos
// is then unchanged.
int evaluate_expression(int& pos, char terminator) {
    expr_undefined = 0;
    expr_value = 0;
    function_depth = 0;
    int start = skip_to_expression(pos);
    if (start < 0) return 0;
    expr_cursor = line_buffer + start;
    if (!read_expression()) return 0;
    if (current_pass == 1 && expr_undefined > 0) report_undefined_symbol();

    char stop = *expr_cursor;
    if (terminator == ',') {
        if (stop != ',') {
            report_error("Argument missing!");
            return 0;
        }
        expr_cursor++;
    } else if (terminator == ';') {
        if (stop != ';' && stop != 0) return syntax_error();
        if (stop == ';') expr_cursor++; // the end of the line itself is never passed
    }
    pos = static_cast<int>(expr_cursor - line_buffer);
    return 1;
}

// Reads the number as read_first_token does (no '_' in these bases) and asks for the ends the data
// lists use, which end any expression; the stacks and the token loop are left out.
bool evaluate_number_item(int& pos) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(line_buffer + pos);
    unsigned base = 10;
    if (*p == '$') {
        base = 16;
        p++;
    } else if (!char_is(static_cast<char>(*p), CH_DIGIT)) {
        return false;
    }
    uint32_t value = 0;
    // a loop for each base: a multiply by a known 10 or 16 is a shift and an add
    if (base == 16)
        for (unsigned digit; (digit = digits.value[*p]) < 16; p++) value = value * 16 + digit;
    else
        for (unsigned digit; (digit = digits.value[*p]) < 10; p++) value = value * 10 + digit;
    const char* stop = reinterpret_cast<const char*>(p);
    if (*stop == ' ' || *stop == '\t') stop = skip_spaces(stop);
    if (*stop != ',' && *stop != ';' && *stop != 0) return false;
    expr_cursor = stop;
    expr_undefined = 0;
    expr_value = static_cast<int32_t>(value);
    function_depth = 0;
    pos = static_cast<int>(stop - line_buffer);
    return true;
}
