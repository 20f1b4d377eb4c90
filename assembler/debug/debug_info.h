// Hooks through which the last pass tells the debug-file collector what it assembled where.
#pragma once

struct symbol_entry;

extern bool debug_collecting;             // set for the last pass when "-g" was given
extern int debug_span_end;                // image offset after the statement's open span, or -1
extern int debug_span_limit;              // the end of that span's bank; 0 once its statement ended

// Starts collecting for the last pass; the main file, at path, is read at level 1.
void debug_begin_collection(const char* path);

// Bytes stored from image offset start (in current_bank), size of them running on into later banks,
// that do not lengthen the open span: they start new spans.
void debug_record_bytes(int start, int size);

// The line's label entry got its value (last pass); address_flag as define_label's.
void debug_record_label(symbol_entry* entry, int address_flag);

// The line's label reserves size bytes (.DS, .RS).
void debug_record_reservation(int size);

// The file of include level depth (path as opened) is now read: just opened, or returned to after
// a deeper file ended.
void debug_record_source(int depth, const char* path, bool returning);

// The call sites: nothing but a test of the flag while no debug files were asked for.
// The statement's next bytes right after its last ones in the same bank lengthen its open span: this
// is kept inline and short, as most stores take it (the span's size is written when it closes).
inline void debug_note_bytes(int start, int size) {
    if (debug_collecting) [[unlikely]] {
        if (start == debug_span_end && start + size <= debug_span_limit) debug_span_end += size;
        else debug_record_bytes(start, size);
    }
}
inline void debug_note_label(symbol_entry* entry, int address_flag) {
    if (debug_collecting) [[unlikely]] debug_record_label(entry, address_flag);
}
inline void debug_note_reservation(int size) {
    if (debug_collecting) debug_record_reservation(size);
}
inline void debug_note_source(int depth, const char* path, bool returning) {
    if (debug_collecting) debug_record_source(depth, path, returning);
}
// The statement just assembled ends: its span takes no more bytes (the next bytes start a new one,
// which writes the size of this one).
inline void debug_note_end_statement() {
    if (debug_collecting) [[unlikely]] debug_span_limit = 0;
}
