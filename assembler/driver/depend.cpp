// The files a run opened, each noted once, and the make dependency file that lists them.
#include "driver/depend.h"

#include <cstdlib>
#include <cstring>

#include "driver/messages.h"
#include "parse/scanner.h"
#include "state.h"

// One opened file: chained in its hash bucket and, in the order of first opening, in the list.
struct opened_file {
    opened_file* next_in_bucket;
    opened_file* next_opened;
    uint32_t hash;                            // name_hash_value of the path
    char* path;                               // the host path, allocated right after the record
};

static bool recording;                        // set by record_dependencies
static bool out_of_memory;                    // a file could not be noted
static opened_file* buckets[HASH_SIZE];
static opened_file* first_opened;
static opened_file** last_opened = &first_opened;

void record_dependencies() {
    recording = true;
}

void note_opened_file(const char* path) {
    if (!recording) return;
    int length = static_cast<int>(strlen(path));
    uint32_t hash = name_hash_value(path, length);
    opened_file** bucket = &buckets[hash & 0xFF];
    for (opened_file* file = *bucket; file; file = file->next_in_bucket)
        if (file->hash == hash && strcmp(file->path, path) == 0) return;
    opened_file* file = static_cast<opened_file*>(malloc(sizeof(opened_file) + static_cast<size_t>(length) + 1));
    if (!file) {
        out_of_memory = true;
        return;
    }
    file->path = reinterpret_cast<char*>(file + 1);
    file->hash = hash;
    memcpy(file->path, path, static_cast<size_t>(length) + 1);
    file->next_in_bucket = *bucket;
    *bucket = file;
    file->next_opened = nullptr;
    *last_opened = file;
    last_opened = &file->next_opened;
}

// Characters make reads as syntax in a rule line, and how each is written so that make reads it as
// part of the name. Those it cannot be made to take in every place of a rule ('%' makes a pattern,
// ';' starts a recipe, '=' an assignment, '|' order-only names, parentheses an archive member,
// a leading '~' the home folder, control characters) have no entry and refuse the name.
static const char* escaped_form(char c) {
    switch (c) {
    case ' ': return "\\ ";
    case '#': return "\\#";
    case ':': return "\\:";
    case '*': return "\\*";
    case '?': return "\\?";
    case '[': return "\\[";
    case ']': return "\\]";
    case '$': return "$$";
    default: return nullptr;
    }
}

// True for a character that stands for itself in a rule line.
static bool plain_char(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u > ' ' && u != 0x7F && !strchr("#:*?[]$%;=|()\\", c);
}

// Writes a name as make reads it back; false (nothing printed) when make cannot take it.
static bool write_name(FILE* file, const char* name) {
    if (name[0] == '~' || name[0] == 0) return false;
    for (const char* c = name; *c; c++)
        if (!plain_char(*c) && !escaped_form(*c)) return false;
    for (const char* c = name; *c; c++) {
        if (plain_char(*c)) fputc(*c, file);
        else fputs(escaped_form(*c), file);
    }
    return true;
}

// Reports that a name cannot go into the dependency file; returns -1.
static int refuse_name(const char* name) {
    static const char opening[] = "Dependency file: make can not take the name '";
    char text[sizeof opening + HOST_PATH_SIZE + 2];
    snprintf(text, sizeof text, "%s%s'!", opening, name);
    report_run_message(SEVERITY_FATAL, name, text);
    return -1;
}

int write_dependencies(FILE* file, const char* target) {
    if (out_of_memory) {
        report_run_message(SEVERITY_FATAL, "", "Out of memory!");
        return -1;
    }
    if (!write_name(file, target)) return refuse_name(target);
    fputc(':', file);
    for (opened_file* opened = first_opened; opened; opened = opened->next_opened) {
        fputc(' ', file);
        if (!write_name(file, opened->path)) return refuse_name(opened->path);
    }
    fputc('\n', file);
    // An empty rule for each prerequisite: make then takes a deleted include as changed instead of
    // stopping with "no rule to make target".
    for (opened_file* opened = first_opened; opened; opened = opened->next_opened) {
        fputc('\n', file);
        write_name(file, opened->path);
        fputs(":\n", file);
    }
    return 0;
}

void free_dependencies() {
    while (first_opened) {
        opened_file* next = first_opened->next_opened;
        free(first_opened);
        first_opened = next;
    }
    last_opened = &first_opened;
    memset(buckets, 0, sizeof buckets);
    recording = false;
    out_of_memory = false;
}
