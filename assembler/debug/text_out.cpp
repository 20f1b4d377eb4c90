// The text writer's buffers: written as they fill, handed to a thread that writes one while the next
// is made, or made as pieces by several threads and written in order.
#include "debug/text_out.h"

#include <algorithm>
#include <vector>
#include <fcntl.h>
#include <pthread.h>

// The thread and the one buffer it holds; bytes is set by the maker and cleared by the thread.
struct text_writer {
    pthread_t thread;
    pthread_mutex_t lock;
    pthread_cond_t changed;
    FILE* file;
    const char* bytes;                    // the buffer handed over, null when the thread is idle
    size_t size;
    bool stop;                            // no more buffers: the thread ends when idle
    bool failed;                          // a write of the thread failed
};

// The threads ask for small stacks: their deepest call is a few record writers, and the default
// (8 MB each on Linux) would take, for four of them, more address space than the text's buffers
// under a limit on it (ulimit -v), where the run would then fail for memory it never uses.
constexpr size_t THREAD_STACK_SIZE = 1 << 20;

static bool start_thread(pthread_t& thread, void* (*run)(void*), void* context) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_attr_setstacksize(&attributes, THREAD_STACK_SIZE);
    bool started = pthread_create(&thread, &attributes, run, context) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

static void* write_in_background(void* context) {
    text_writer& w = *static_cast<text_writer*>(context);
    pthread_mutex_lock(&w.lock);
    for (;;) {
        while (!w.bytes && !w.stop) pthread_cond_wait(&w.changed, &w.lock);
        if (!w.bytes) break;
        pthread_mutex_unlock(&w.lock);
        bool written = fwrite(w.bytes, 1, w.size, w.file) == w.size;
        pthread_mutex_lock(&w.lock);
        if (!written) w.failed = true;
        w.bytes = nullptr;
        pthread_cond_broadcast(&w.changed);
    }
    pthread_mutex_unlock(&w.lock);
    return nullptr;
}

// Waits until the thread holds no buffer; the lock is held.
static void wait_idle(text_writer& w) {
    while (w.bytes) pthread_cond_wait(&w.changed, &w.lock);
}

static text_writer* start_writer(FILE* file) {
    text_writer* w = new text_writer{};
    w->file = file;
    pthread_mutex_init(&w->lock, nullptr);
    pthread_cond_init(&w->changed, nullptr);
    if (start_thread(w->thread, write_in_background, w)) return w;
    pthread_cond_destroy(&w->changed);
    pthread_mutex_destroy(&w->lock);
    delete w;
    return nullptr;
}

// Gives out its buffers of TEXT_BUFFER_SIZE, made the first time (count: 1, or 2 with a writer or a
// comparison).
static void ready_space(text_out& out, int count) {
    for (int i = 0; i < count; i++)
        if (!out.space[i]) out.space[i].reset(new char[TEXT_BUFFER_SIZE]);
    out.buffer = out.space[0].get();
    out.capacity = TEXT_BUFFER_SIZE;
}

void open_text(text_out& out, FILE* file, bool in_background) {
    out.compared = nullptr;
    out.differs = false;
    out.file = file;
    out.failed = false;
    out.used = 0;
    out.writer = in_background ? start_writer(file) : nullptr;
    ready_space(out, out.writer ? 2 : 1);
}

void open_comparison(text_out& out, FILE* file) {
    open_text(out, nullptr, false);
    ready_space(out, 2);
    out.compared = file;
}

bool close_comparison(text_out& out) {
    flush_text(out);
    bool same = !out.differs && fgetc(out.compared) == EOF;
    out.compared = nullptr;
    return same;
}

// A piece's buffer twice as large, holding what it held.
static void grow_piece(text_out& out) {
    size_t capacity = out.capacity * 2;
    std::unique_ptr<char[]> larger(new char[capacity]);
    memcpy(larger.get(), out.buffer, out.used);
    out.space[0] = std::move(larger);
    out.buffer = out.space[0].get();
    out.capacity = capacity;
}

void flush_text(text_out& out) {
    if (out.compared) {
        if (!out.differs && out.used > 0)
            out.differs = fread(out.space[1].get(), 1, out.used, out.compared) != out.used ||
                          memcmp(out.space[1].get(), out.buffer, out.used) != 0;
    } else if (!out.file) {
        return grow_piece(out);
    } else if (out.used == 0) {
        return;
    } else if (out.writer) {
        text_writer& w = *out.writer;
        pthread_mutex_lock(&w.lock);
        wait_idle(w);
        w.bytes = out.buffer;
        w.size = out.used;
        pthread_cond_broadcast(&w.changed);
        pthread_mutex_unlock(&w.lock);
        out.buffer = out.buffer == out.space[0].get() ? out.space[1].get() : out.space[0].get();
    } else if (fwrite(out.buffer, 1, out.used, out.file) != out.used) {
        out.failed = true;
    }
    out.used = 0;
}

bool close_text(text_out& out) {
    flush_text(out);
    if (text_writer* w = out.writer) {
        pthread_mutex_lock(&w->lock);
        wait_idle(*w);
        w->stop = true;
        pthread_cond_broadcast(&w->changed);
        pthread_mutex_unlock(&w->lock);
        pthread_join(w->thread, nullptr);
        if (w->failed) out.failed = true;
        pthread_cond_destroy(&w->changed);
        pthread_mutex_destroy(&w->lock);
        delete w;
        out.writer = nullptr;
    }
    out.buffer = out.space[0].get();
    return !out.failed;
}

void put_long(text_out& out, const char* text, size_t length) {
    while (length > 0) {
        if (out.used == out.capacity) flush_text(out);
        size_t piece = std::min(length, out.capacity - out.used);
        memcpy(out.buffer + out.used, text, piece);
        out.used += piece;
        text += piece;
        length -= piece;
    }
}

constexpr size_t PIECE_BUFFER_SIZE = 256 * 1024; // a piece's first buffer; it grows for larger pieces
constexpr int MAX_MAKERS = 8;

// A run of pieces. Piece i is made in slot i % slots.size(), once piece i - slots.size() is written;
// next, written, made and failed change under the lock. Each wakes only the threads it may let go:
// the writer when the piece it waits for is made, a maker when a slot is written.
struct piece_run {
    pthread_mutex_t lock;
    pthread_cond_t piece_made;            // the writer waits for made[written]
    pthread_cond_t slot_free;             // makers wait for next_piece_open
    FILE* file;
    make_piece make;
    void* context;
    size_t count;
    size_t held;                          // pieces from here wait for release_pieces
    size_t next;                          // the next piece to be made
    size_t written;                       // pieces written to the file
    std::vector<text_out> slots;
    std::vector<bool> made;               // by piece
    bool failed;                          // a write failed
    pthread_t writer;
    int thread_count;                     // makers started
    pthread_t threads[MAX_MAKERS];
};

// True when the next piece may be made now; the lock is held.
static bool next_piece_open(const piece_run& run) {
    return run.next < run.held && run.next < run.written + run.slots.size();
}

// Takes pieces in order and makes each in its slot until none is left.
static void* make_pieces(void* context) {
    piece_run& run = *static_cast<piece_run*>(context);
    pthread_mutex_lock(&run.lock);
    for (;;) {
        while (run.next < run.count && !next_piece_open(run)) pthread_cond_wait(&run.slot_free, &run.lock);
        if (run.next == run.count) break;
        size_t piece = run.next++;
        if (run.next == run.count) pthread_cond_broadcast(&run.slot_free); // the waiting makers end
        pthread_mutex_unlock(&run.lock);
        text_out& out = run.slots[piece % run.slots.size()];
        out.used = 0;
        run.make(run.context, piece, out);
        pthread_mutex_lock(&run.lock);
        run.made[piece] = true;
        if (piece == run.written) pthread_cond_signal(&run.piece_made);
    }
    pthread_mutex_unlock(&run.lock);
    return nullptr;
}

// Starts the write-out of the bytes written so far once WRITE_OUT_STEP more have come, without
// waiting for it: a file system that would do it all when the file is renamed over an older one
// (as some do, so that a crash leaves the old file or the new one) then finds it done or under way,
// and it is done while the rest of the text is made. Nothing happens where there is no write-out.
constexpr off_t WRITE_OUT_STEP = 4 << 20;

static void start_write_out(FILE* file, off_t& started, off_t written) {
    if (written - started < WRITE_OUT_STEP || fflush(file) != 0) return;
    sync_file_range(fileno(file), started, written - started, SYNC_FILE_RANGE_WRITE);
    started = written;
}

// Writes the pieces in order as they are made; after a failed write the rest are only let go.
static void* write_pieces(void* context) {
    piece_run& run = *static_cast<piece_run*>(context);
    off_t written = 0, started = 0;       // bytes written, and of them handed to the write-out
    pthread_mutex_lock(&run.lock);
    while (run.written < run.count) {
        while (!run.made[run.written]) pthread_cond_wait(&run.piece_made, &run.lock);
        const text_out& out = run.slots[run.written % run.slots.size()];
        bool skip = run.failed;
        pthread_mutex_unlock(&run.lock);
        bool ok = skip || fwrite(out.buffer, 1, out.used, run.file) == out.used;
        written += static_cast<off_t>(out.used);
        if (ok && !skip) start_write_out(run.file, started, written);
        pthread_mutex_lock(&run.lock);
        if (!ok) run.failed = true;
        run.written++;
        pthread_cond_signal(&run.slot_free);
    }
    pthread_mutex_unlock(&run.lock);
    return nullptr;
}

static void end_run(piece_run* run) {
    pthread_cond_destroy(&run->slot_free);
    pthread_cond_destroy(&run->piece_made);
    pthread_mutex_destroy(&run->lock);
    delete run;
}

piece_run* start_pieces(FILE* file, size_t count, size_t held, int makers, make_piece make, void* context) {
    piece_run* run = new piece_run{};
    pthread_mutex_init(&run->lock, nullptr);
    pthread_cond_init(&run->piece_made, nullptr);
    pthread_cond_init(&run->slot_free, nullptr);
    run->file = file;
    run->make = make;
    run->context = context;
    run->count = count;
    run->held = std::min(held, count);
    run->made.assign(count, false);
    makers = std::clamp(makers, 1, MAX_MAKERS);
    run->slots = std::vector<text_out>(static_cast<size_t>(makers + 2)); // the writer's, one per maker, one spare
    for (text_out& slot : run->slots) {
        slot.space[0].reset(new char[PIECE_BUFFER_SIZE]);
        slot.buffer = slot.space[0].get();
        slot.capacity = PIECE_BUFFER_SIZE;
    }
    if (!start_thread(run->writer, write_pieces, run)) {
        end_run(run);
        return nullptr;
    }
    while (run->thread_count < makers - 1 &&
           start_thread(run->threads[run->thread_count], make_pieces, run))
        run->thread_count++;
    return run;
}

void release_pieces(piece_run* run) {
    pthread_mutex_lock(&run->lock);
    run->held = run->count;
    pthread_cond_broadcast(&run->slot_free);
    pthread_mutex_unlock(&run->lock);
}

bool finish_pieces(piece_run* run) {
    release_pieces(run);
    make_pieces(run);
    for (int i = 0; i < run->thread_count; i++) pthread_join(run->threads[i], nullptr);
    pthread_join(run->writer, nullptr);
    bool ok = !run->failed;
    end_run(run);
    return ok;
}
