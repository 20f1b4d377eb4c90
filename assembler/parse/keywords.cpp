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

// keyword -> { letter | digit | '.' | '*' } [ '=' ], ended by the end, a space, a tab or ';'.
int lookup_keyword(int& pos) {
    char word[MAX_KEYWORD_LENGTH + 1];
    int length = 0;
    int p = pos;
    uint32_t hash = 0;
    for (;;) {
        char c = line_buffer[p];
        if (char_is(c, CH_KEYWORD_END)) break;
        if (!char_is(c, CH_KEYWORD)) return -1;
        if (length == MAX_KEYWORD_LENGTH) return -1;
        c = upper_case(c);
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
