// Whole-or-nothing output files: temporaries beside their targets, renamed when whole, removed on signals.
#include "driver/output_file.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

constexpr int MAX_OUTPUTS = 8;            // temporaries open at once (the image, the listing, others)

// The signals whose default action ends the process: their handler removes the temporaries first,
// then lets the signal take its course. A signal the run was started with ignored stays ignored.
// SIGABRT is one: an abort (the debug files' containers out of memory) leaves no temporary either.
static const int CLEANUP_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGABRT};
constexpr int CLEANUP_SIGNAL_COUNT = sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0];

// The temporaries to remove, by slot. The handler reads only these two arrays; slots change only
// while the signals are blocked.
static char temporaries[MAX_OUTPUTS][OUTPUT_PATH_SIZE];
static volatile sig_atomic_t slot_used[MAX_OUTPUTS];
static FILE* slot_files[MAX_OUTPUTS];     // the open temporary of each slot, or null
static int used_slots = 0;

static struct sigaction saved_actions[CLEANUP_SIGNAL_COUNT];
static int handler_installed[CLEANUP_SIGNAL_COUNT];
static struct sigaction saved_file_size_action;

static void remove_temporaries(int signal_number) {
    for (int slot = 0; slot < MAX_OUTPUTS; slot++)
        if (slot_used[slot]) unlink(temporaries[slot]);
    for (int i = 0; i < CLEANUP_SIGNAL_COUNT; i++)
        if (CLEANUP_SIGNALS[i] == signal_number) sigaction(signal_number, &saved_actions[i], nullptr);
    raise(signal_number);                 // delivered as before once this handler returns
}

// Blocks the cleanup signals, keeping the previous mask in old.
static void block_signals(sigset_t& old) {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : CLEANUP_SIGNALS) sigaddset(&set, signal_number);
    sigprocmask(SIG_BLOCK, &set, &old);
}

static void restore_signals(const sigset_t& old) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Installs the handler (first temporary) or gives the previous actions back (last one gone).
// An exceeded file-size limit is ignored meanwhile, so the write fails with an error instead.
static void install_handlers(bool install) {
    for (int i = 0; i < CLEANUP_SIGNAL_COUNT; i++) {
        if (!install) {
            if (handler_installed[i]) sigaction(CLEANUP_SIGNALS[i], &saved_actions[i], nullptr);
            handler_installed[i] = 0;
            continue;
        }
        // One call installs the handler and reads the action it replaces; a signal the run was
        // started with ignored gets that back at once (the signals are blocked meanwhile, and one
        // made pending then is dropped when it is ignored again).
        struct sigaction action = {};
        action.sa_handler = remove_temporaries;
        sigfillset(&action.sa_mask);
        sigaction(CLEANUP_SIGNALS[i], &action, &saved_actions[i]);
        if (saved_actions[i].sa_handler == SIG_IGN) {
            sigaction(CLEANUP_SIGNALS[i], &saved_actions[i], nullptr);
            continue;
        }
        handler_installed[i] = 1;
    }
    if (install) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &saved_file_size_action);
    } else {
        sigaction(SIGXFSZ, &saved_file_size_action, nullptr);
    }
}

// Frees a slot whose temporary is gone or renamed; the signals are blocked by the caller.
static void release_slot(int slot) {
    slot_used[slot] = 0;
    slot_files[slot] = nullptr;
    if (--used_slots == 0) install_handlers(false);
}

// Opens the device at target for writing in place; false when it is no device or cannot be opened.
static bool open_device(output_file& out, const char* target, const char* mode) {
    struct stat info;
    if (lstat(target, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))) return false;
    out.file = fopen(target, mode);
    out.in_place = out.file != nullptr;
    return true;
}

bool open_output(output_file& out, const char* target, const char* mode) {
    out.file = nullptr;
    out.slot = -1;
    out.in_place = false;
    if (snprintf(out.target, sizeof out.target, "%s", target) >= static_cast<int>(sizeof out.target) - 7)
        return false;
    if (open_device(out, target, mode)) return out.in_place;
    sigset_t old;
    block_signals(old);
    int slot = 0;
    while (slot < MAX_OUTPUTS && slot_used[slot]) slot++;
    int descriptor = -1;
    if (slot < MAX_OUTPUTS) {
        snprintf(temporaries[slot], sizeof temporaries[slot], "%s.XXXXXX", target);
        descriptor = mkstemp(temporaries[slot]);
    }
    if (descriptor >= 0) {
        if (used_slots++ == 0) install_handlers(true);
        slot_used[slot] = 1;
        out.slot = slot;
    }
    restore_signals(old);
    if (descriptor < 0) return false;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    out.file = fdopen(descriptor, mode);
    if (!out.file) {
        close(descriptor);
        discard_output(out);
        return false;
    }
    slot_files[slot] = out.file;
    return true;
}

bool close_output(output_file& out) {
    if (!out.file) return false;
    bool ok = !ferror(out.file);
    ok = fflush(out.file) == 0 && ok;
    ok = fclose(out.file) == 0 && ok;
    out.file = nullptr;
    if (out.slot >= 0) slot_files[out.slot] = nullptr;
    if (!ok) discard_output(out);
    return ok;
}

// Puts the whole temporary at target by a rename over it. Exchanging the two names and removing
// the old file would spare ext4 (auto_da_alloc) writing the new data out before the rename, but
// that write-out is what lets a crash soon after a build leave the old or the new file: after an
// exchange the name can come back empty, with a fresh time that make takes for up to date.
static bool move_into_place(const char* temporary, const char* target) {
    return rename(temporary, target) == 0;
}

bool commit_output(output_file& out) {
    if (out.file && !close_output(out)) return false;
    if (out.in_place) {
        out.in_place = false;
        return true;
    }
    if (out.slot < 0) return false;
    sigset_t old;
    block_signals(old);
    bool ok = move_into_place(temporaries[out.slot], out.target);
    if (!ok) unlink(temporaries[out.slot]);
    release_slot(out.slot);
    out.slot = -1;
    restore_signals(old);
    return ok;
}

void discard_output(output_file& out) {
    if (out.file) fclose(out.file);
    out.file = nullptr;
    out.in_place = false;
    if (out.slot < 0) return;
    sigset_t old;
    block_signals(old);
    unlink(temporaries[out.slot]);
    release_slot(out.slot);
    out.slot = -1;
    restore_signals(old);
}

output_result write_whole_output(const char* target, const char* mode,
                                 bool (*write)(FILE* file, void* context), void* context) {
    output_file out;
    if (!open_output(out, target, mode)) return OUTPUT_NOT_CREATED;
    if (!write(out.file, context)) {
        discard_output(out);
        return OUTPUT_NOT_WRITTEN;
    }
    return commit_output(out) ? OUTPUT_WRITTEN : OUTPUT_NOT_WRITTEN;
}

bool output_blocked_by_folder(const char* target) {
    struct stat info;
    return lstat(target, &info) == 0 && S_ISDIR(info.st_mode);
}

void discard_all_outputs() {
    if (used_slots == 0) return;          // changed only by this thread
    sigset_t old;
    block_signals(old);
    for (int slot = 0; slot < MAX_OUTPUTS; slot++) {
        if (!slot_used[slot]) continue;
        if (slot_files[slot]) fclose(slot_files[slot]);
        unlink(temporaries[slot]);
        release_slot(slot);
    }
    restore_signals(old);
}
