// The keyword hash: entering the tables, refusing a name entered twice, and the keyword reader.
//
// Every keyword has at most 8 characters, so a name is packed into one 64-bit key, its first
// character in the low byte: the reader builds the key from the word it reads (16 characters of the
// line classified at once where the line leaves room), the bucket comes from the key, and a name is
// compared in one step. A word of more characters is no keyword.
#include "parse/keywords.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "parse/scanner.h"
#include "parse/text_block.h"

constexpr int PACKED_LENGTH = 8;          // characters of the longest keyword, the bytes of a key

static keyword_entry* keyword_hash[HASH_SIZE]; // bucket heads
int current_kind = 0;
int current_code = 0;
int current_variant = 0;

void reset_keywords() {
    memset(keyword_hash, 0, sizeof keyword_hash);
    current_kind = current_code = current_variant = 0;
}

// The bucket of a packed key.
static int key_bucket(uint64_t key) {
    return static_cast<int>((key * 0x9E3779B97F4A7C15ULL) >> 56);
}

// The entry of key in its bucket, or null.
static keyword_entry* find_keyword(uint64_t key) {
    keyword_entry* entry = keyword_hash[key_bucket(key)];
    while (entry && entry->key != key) entry = entry->next;
    return entry;
}

// The key of name: its characters packed, the first in the low byte.
static uint64_t pack_name(const char* name) {
    uint64_t key = 0;
    for (int i = 0; name[i]; i++) key |= static_cast<uint64_t>(static_cast<unsigned char>(name[i])) << (8 * i);
    return key;
}

const char* add_keywords(keyword_entry* table) {
    for (keyword_entry* entry = table; entry->name; entry++) {
        if (strlen(entry->name) > PACKED_LENGTH) return entry->name;  // no key for it
        entry->key = pack_name(entry->name);
        if (find_keyword(entry->key)) return entry->name;
        int bucket = key_bucket(entry->key);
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

// The keyword at pos a character at a time: its length with key set, -1 when the text there is no
// keyword, -2 when there is none.
static int read_keyword_chars(int pos, uint64_t& key) {
    int length = 0;
    for (;;) {
        char c = keyword_chars.code[static_cast<unsigned char>(line_buffer[pos])];
        if (c == KEY_END) break;
        if (c == KEY_OTHER || length == PACKED_LENGTH) return -1;
        key |= static_cast<uint64_t>(static_cast<unsigned char>(c)) << (8 * length++);
        pos++;
        if (c == '=') break;
    }
    return length == 0 ? -2 : length;
}

#if defined(__SSE2__)
// The same from one block of 16 characters. The word is taken up to its first end or '=' (a '='
// is taken into it) and upper-cased; whether its characters may form a keyword need not be checked,
// as only such words are entered: a word with any other character finds no entry, which is -1 as
// well.
static int read_keyword_block(int pos, uint64_t& key) {
    __m128i text = load_text_block(pos);
    unsigned ends = block_keyword_ends(text);
    if (!ends) return -1;
    int length = std::countr_zero(ends);
    if (line_buffer[pos + length] == '=') length++;
    else if (length == 0) return -2;
    if (length > PACKED_LENGTH) return -1;
    __m128i upper = _mm_xor_si128(text, _mm_and_si128(block_lower_case(text), _mm_set1_epi8(0x20)));
    uint64_t word;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&word), upper);
    key = word & first_bytes_mask(length);
    return length;
}
#endif

// keyword -> { letter | digit | '.' | '*' } [ '=' ], ended by the end, a space, a tab or ';'.
// A word of more than 8 characters (the reader takes up to 15) can be no keyword: it gives -1 at its
// 9th character as it would after all of them.
int lookup_keyword(int& pos) {
    uint64_t key = 0;
#if defined(__SSE2__)
    int length = text_block_fits(pos) ? read_keyword_block(pos, key) : read_keyword_chars(pos, key);
#else
    int length = read_keyword_chars(pos, key);
#endif
    if (length < 0) return length;
    keyword_entry* entry = find_keyword(key);
    if (!entry) return -1;
    current_kind = entry->kind;
    current_code = entry->code;
    current_variant = entry->variant;
    pos += length;
    return length;
}

void for_each_keyword(void (*visit)(const char* name, void* context), void* context) {
    for (const keyword_entry* head : keyword_hash)
        for (const keyword_entry* entry = head; entry; entry = entry->next) visit(entry->name, context);
}
