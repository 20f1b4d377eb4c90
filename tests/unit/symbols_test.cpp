// The name hash, the name reader, and the symbol table that grows with its contents.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "parse/scanner.h"
#include "state.h"
#include "symbols/symbols.h"

TEST(NameHash, GivesTheTabledValueAndBucket) {
    EXPECT_EQ(name_hash_value("abc", 3), 64501u);
    EXPECT_EQ(name_hash("abc", 3), 245);
}

TEST(NameHash, TakesCharactersAsSignedBytes) {
    // 0xE9 counts as -23: t = -23, h = (-23 >> 5) + -23 * 8 + -23 = -1 - 184 - 23 = -208.
    const char name[] = {static_cast<char>(0xE9)};
    EXPECT_EQ(static_cast<int32_t>(name_hash_value(name, 1)), -208);
    EXPECT_EQ(name_hash(name, 1), -208 & 0xFF);
}

TEST(NameHash, EmptyNameIsBucketZero) {
    EXPECT_EQ(name_hash("", 0), 0);
}

// Puts a name into symbol_name, as the name readers leave it.
static void set_symbol_name(const char* name) {
    size_t length = strlen(name);
    symbol_name[0] = static_cast<char>(length);
    memcpy(symbol_name + 1, name, length + 1);
}

// The table grows from a thousand buckets to hundreds of thousands while it is filled: every entry
// must still be found, as itself, with the count of lookups that found it.
TEST(SymbolTable, FindsEveryEntryAgainAcrossGrowth) {
    reset_global_state();
    constexpr int COUNT = 200000;
    std::vector<symbol_entry*> entries;
    char name[32];
    for (int k = 0; k < COUNT; k++) {
        snprintf(name, sizeof name, "L%06d", k);
        set_symbol_name(name);
        symbol_entry* entry = lookup_symbol(1);
        ASSERT_NE(entry, nullptr);
        entry->value = k;
        entries.push_back(entry);
    }
    for (int k = 0; k < COUNT; k++) {
        snprintf(name, sizeof name, "L%06d", k);
        set_symbol_name(name);
        symbol_entry* entry = lookup_symbol(0);
        ASSERT_EQ(entry, entries[k]) << name;
        EXPECT_EQ(entry->value, k);
        EXPECT_EQ(entry->ref_count, 2);
        EXPECT_EQ(find_global(symbol_name), entry);
        EXPECT_EQ(entry->ref_count, 2) << "find_global counts no reference";
    }
    set_symbol_name("L200000");
    EXPECT_EQ(lookup_symbol(0), nullptr);
    EXPECT_EQ(lookup_symbol(0), nullptr) << "a lookup without create enters nothing";
    reset_global_state();
}

// A local belongs to the global it was entered under: one name under many globals is as many
// symbols, many locals under one global are all found, and none of them is a global.
TEST(SymbolTable, LocalsAreKeyedByTheirGlobal) {
    reset_global_state();
    char name[32];
    std::vector<symbol_entry*> owners, locals;
    for (int k = 0; k < 3000; k++) {
        snprintf(name, sizeof name, "owner%d", k);
        set_symbol_name(name);
        owners.push_back(lookup_symbol(1));
        scope_label = owners.back();
        set_symbol_name(".loop");
        locals.push_back(lookup_symbol(1));
        EXPECT_EQ(locals.back()->owner, owners.back());
    }
    scope_label = owners[0];
    for (int k = 0; k < 50000; k++) {
        snprintf(name, sizeof name, ".l%d", k);
        set_symbol_name(name);
        lookup_symbol(1)->value = k;
    }
    for (int k = 0; k < 3000; k++) {
        scope_label = owners[k];
        set_symbol_name(".loop");
        EXPECT_EQ(lookup_symbol(0), locals[k]);
    }
    scope_label = owners[0];
    for (int k = 0; k < 50000; k += 7) {
        snprintf(name, sizeof name, ".l%d", k);
        set_symbol_name(name);
        symbol_entry* entry = lookup_symbol(0);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->value, k);
        EXPECT_EQ(find_global(symbol_name), nullptr);
    }
    scope_label = owners[1];
    set_symbol_name(".l5");
    EXPECT_EQ(lookup_symbol(0), nullptr);
    reset_global_state();
}

// Names are keyed and compared a word of 8 bytes at a time: names that share their first words,
// differ in the last byte of a word or only in length must stay apart, up to 31 characters.
TEST(SymbolTable, TellsNamesApartAtWordEdges) {
    reset_global_state();
    const char* const names[] = {
        "abcdefg", "abcdefh", "abcdefgh", "abcdefgi", "abcdefghi", "abcdefghij", "abcdefghijklmno",
        "abcdefghijklmnop", "abcdefghijklmnoq", "abcdefghijklmnopq", "abcdefghijklmnopqrstuvwxyz_0123",
        "abcdefghijklmnopqrstuvwxyz_0124", "abcdefghijklmnopqrstuvwxyz_012", "a", "b", "ab",
    };
    std::vector<symbol_entry*> entries;
    for (const char* name : names) {
        set_symbol_name(name);
        entries.push_back(lookup_symbol(1));
        ASSERT_NE(entries.back(), nullptr) << name;
    }
    for (size_t k = 0; k < entries.size(); k++) {
        set_symbol_name(names[k]);
        EXPECT_EQ(lookup_symbol(0), entries[k]) << names[k];
        EXPECT_STREQ(entries[k]->name + 1, names[k]);
    }
    set_symbol_name("abcdef");
    EXPECT_EQ(lookup_symbol(0), nullptr);
    set_symbol_name("abcdefghijklmnopqrstuvwxyz_01");
    EXPECT_EQ(lookup_symbol(0), nullptr);
    reset_global_state();
}

// The name reader takes 16 characters at once where the line leaves room and one at a time near its
// end: both keep 31 characters, pass over the rest, refuse reserved names and stop at a digit.
TEST(SymbolNames, ReadAtTheSourceColumnAndNearTheLineEndAlike) {
    reset_global_state();
    const std::string long_name(40, 'q');
    struct {
        std::string text;
        int length;               // the result; the name kept is the text's first characters
        int passed;               // characters the position moves
    } const cases[] = {
        {"loop:", 4, 4},          {"_x.y z", 4, 4},        {"a15_bcdefghijkl", 15, 15},
        {"a16_bcdefghijklm", 16, 16}, {"a17_bcdefghijklmn+", 17, 17}, {long_name, 31, 40},
        {"1abc", 0, 0},           {"+x", 0, 0},            {"High", 0, 4},
        {"x,", 0, 1},             {"HIGHER", 6, 6},        {"Pal", 3, 3},
    };
    for (const auto& c : cases) {
        int length = static_cast<int>(c.text.size());
        for (int column : {SOURCE_COLUMN, LAST_COLUMN + 1 - length}) {
            memset(line_buffer, ' ', sizeof line_buffer);
            memcpy(line_buffer + column, c.text.data(), c.text.size());
            line_buffer[column + length] = 0;
            int pos = column;
            EXPECT_EQ(read_symbol_name(pos), c.length) << c.text << " at column " << column;
            EXPECT_EQ(pos, column + c.passed) << c.text << " at column " << column;
            EXPECT_EQ(symbol_name[0], c.length);
            EXPECT_EQ(std::string(symbol_name + 1), c.text.substr(0, static_cast<size_t>(c.length)));
        }
    }
    reset_global_state();
}
