// Inclusion and control directives: .INCLUDE, .INCBIN and .FAIL.
#include <cstdint>
#include <cstdio>

#include "driver/listing.h"
#include "driver/messages.h"
#include "driver/source.h"
#include "parse/scanner.h"
#include "rom/directives.h"
#include "rom/image.h"
#include "state.h"
#include "symbols/symbols.h"

// .INCLUDE: continues the assembly with the named source file. Text after the name is ignored.
// include -> string
void do_include(int& pos) {
    char name[STRING_SIZE];
    define_label(location_counter, 1);
    if (!read_string(pos, name, STRING_SIZE)) return;
    if (open_source(name) < 0) {
        report_message(SEVERITY_ERROR, "Can not open file!", name);
        return;
    }
    if (current_pass == 1) list_line();
}

// Opens and measures the file of an .INCBIN into file, with its length in size; false after
// "Can not open file!" or "File too big!".
static bool open_binary(const char* name, input_file* file, int& size) {
    long length = open_input(name, file, nullptr) ? input_length(file) : -1;
    if (length < 0) {
        close_input(file);
        report_message(SEVERITY_ERROR, "Can not open file!", name);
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
    // The first pass lays out the length measured here; the last pass must read the same bytes.
    if (!check_measured_length(&file, size, name)) {
        close_input(&file);
        return;
    }
    if (current_pass == 1) {
        if (!load_block(&file, size)) {
            close_input(&file);
            report_message(SEVERITY_ERROR, "Can not open file!", name);
            return;
        }
        if (!check_whole_read(&file, name)) {
            close_input(&file);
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
