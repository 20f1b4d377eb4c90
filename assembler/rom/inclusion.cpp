// Inclusion and control directives: read_string, .INCLUDE, .INCBIN and .FAIL.
#include <cstdint>
#include <cstdio>

#include "driver/listing.h"
#include "driver/messages.h"
#include "driver/source.h"
#include "parse/line.h"
#include "rom/directives.h"
#include "rom/image.h"
#include "state.h"
#include "symbols/symbols.h"

// Reads a double-quoted string at pos into buffer (at most size - 1 characters and a zero); there
// are no escapes. On success pos stands on the first non-blank after the closing quote; false after
// "Incorrect string!" or "String too long!" (also for a missing closing quote).
// string -> '"' { char } '"'
bool read_string(int& pos, char* buffer, int size) {
    skip_blanks(pos);
    if (line_buffer[pos] != '"') {
        if (line_buffer[pos] != '\0') pos++;
        report_error("Incorrect string!");
        return false;
    }
    pos++;
    int length = 0;
    while (line_buffer[pos] != '"') {
        if (line_buffer[pos] == '\0' || length >= size - 1) {
            report_error("String too long!");
            return false;
        }
        buffer[length++] = line_buffer[pos++];
    }
    buffer[length] = '\0';
    pos++;
    skip_blanks(pos);
    return true;
}

// .INCLUDE: continues the assembly with the named source file. Text after the name is ignored.
// include -> string
void do_include(int& pos) {
    char name[STRING_SIZE];
    define_label(location_counter, 1);
    if (!read_string(pos, name, STRING_SIZE)) return;
    if (open_source(name) < 0) {
        report_error("Can not open file!");
        return;
    }
    if (current_pass == 1) list_line();
}

// Reads size bytes of the file into the image at the location counter of the current bank, running
// on into the following banks, and marks them in the byte map. False when the file gave fewer bytes.
static bool read_into_image(input_file* file, int size) {
    int offset = current_bank * BANK_SIZE + location_counter;
    if (read_input(file, rom_image + offset, static_cast<size_t>(size)) != static_cast<size_t>(size)) return false;
    uint8_t mark = static_cast<uint8_t>(current_page * 32 + current_section);
    for (int i = 0; i < size; i++) byte_map[offset + i] = mark;
    return true;
}

// Opens and measures the file of an .INCBIN into file, with its length in size; false after
// "Can not open file!" or "File too big!".
static bool open_binary(const char* name, input_file* file, int& size) {
    long length = open_input(name, file, nullptr) ? input_length(file) : -1;
    if (length < 0) {
        close_input(file);
        report_error("Can not open file!");
        return false;
    }
    int64_t end = static_cast<int64_t>(current_bank) * BANK_SIZE + location_counter + length;
    if (end > ROM_SIZE) {
        close_input(file);
        report_error("File too big!");
        return false;
    }
    size = static_cast<int>(length);
    return true;
}

// .INCBIN: copies the named file into the image at the location counter (last pass) and moves past
// it in both passes, across banks as a block does. Text after the name is ignored.
// incbin -> string
void do_incbin(int& pos) {
    char name[STRING_SIZE];
    int size = 0;
    define_label(location_counter, 1);
    if (!read_string(pos, name, STRING_SIZE)) return;
    input_file file = {};
    if (!open_binary(name, &file, size)) return;
    if (current_pass == 1) {
        if (!read_into_image(&file, size)) {
            close_input(&file);
            report_error("Can not open file!");
            return;
        }
        list_location(current_bank, location_counter);
        list_line();
    }
    close_input(&file);
    if (size > 0) advance_block(size);
}

// .FAIL: stops the assembly with a fatal error. Nothing after the keyword is read.
void do_fail(int&) {
    report_fatal("Compilation failed!");
}
