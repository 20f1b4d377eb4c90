// The keyword hash: entering the tables, refusing a name entered twice, and the keyword reader.
#include "parse/keywords.h"

#include <cstdint>
#include <cstring>

#include "parse/scanner.h"

constexpr int MAX_KEYWORD_LENGTH = 15;

static keyword_entry* keyword_hash[HASH_SIZE]; // bucket heads
int current_kind = 0;
int current_code = 0;
int current_variant = 0;

void reset_keywords() {
    memset(keyword_hash, 0, sizeof keyword_hash);
    current_kind = current_code = current_variant = 0;
}

// The entry of name in its bucket, or null.
static keyword_entry* find_keyword(keyword_entry* entry, const char* name) {
    while (entry && !(entry->name[0] == name[0] && strcmp(entry->name, name) == 0)) entry = entry->next;
    return entry;
}

const char* add_keywords(keyword_entry* table) {
    for (keyword_entry* entry = table; entry->name; entry++) {
        int bucket = name_hash(entry->name, static_cast<int>(strlen(entry->name)));
        if (find_keyword(keyword_hash[bucket], entry->name)) return entry->name;
        entry->next = keyword_hash[bucket];
        keyword_hash[bucket] = entry;
    }
    return nullptr;
}

// What each character is to the keyword reader, derived from the character classes so that one
// table read per character decides: KEY_END ends a keyword, KEY_OTHER makes the word no keyword,
// anything else is the character itself, upper-cased, to be added to the keyword.
constexpr char KEY_END = 0;
constexpr char KEY_OTHER = 1;
struct keyword_char_table {
    char code[256];
    constexpr keyword_char_table() : code() {
        for (int c = 0; c < 256; c++) {
            uint8_t classes = char_classes.bits[c];
            if (classes & CH_KEYWORD_END) code[c] = KEY_END;
            else if (classes & CH_KEYWORD) code[c] = static_cast<char>(c ^ (classes & CH_LOWER));
            else code[c] = KEY_OTHER;
        }
    }
};
static constexpr keyword_char_table keyword_chars;

// keyword -> { letter | digit | '.' | '*' } [ '=' ], ended by the end, a space, a tab or ';'.
int lookup_keyword(int& pos) {
    char word[MAX_KEYWORD_LENGTH + 1];
    int length = 0;
    int p = pos;
    uint32_t hash = 0;
    for (;;) {
        char c = keyword_chars.code[static_cast<unsigned char>(line_buffer[p])];
        if (c == KEY_END) break;
        if (c == KEY_OTHER) return -1;
        if (length == MAX_KEYWORD_LENGTH) return -1;
        word[length++] = c;
        hash = name_hash_step(hash, c);
        p++;
        if (c == '=') break;
    }
    if (length == 0) return -2;
    word[length] = 0;
    keyword_entry* entry = find_keyword(keyword_hash[hash & 0xFF], word);
    if (!entry) return -1;
    current_kind = entry->kind;
    current_code = entry->code;
    current_variant = entry->variant;
    pos = p;
    return length;
}

void for_each_keyword(void (*visit)(const char* name, void* context), void* context) {
    for (const keyword_entry* head : keyword_hash)
        for (const keyword_entry* entry = head; entry; entry = entry->next) visit(entry->name, context);
}
