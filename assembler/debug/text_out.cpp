// The text writer's buffers: appended to a string, written as they fill, or handed to a thread that
// writes one while the next is made.
#include "debug/text_out.h"

#include <algorithm>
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
    if (pthread_create(&w->thread, nullptr, write_in_background, w) == 0) return w;
    pthread_cond_destroy(&w->changed);
    pthread_mutex_destroy(&w->lock);
    delete w;
    return nullptr;
}

void open_text(text_out& out, FILE* file, std::string* memory, bool in_background) {
    out.compared = nullptr;
    out.differs = false;
    out.file = file;
    out.memory = memory;
    out.failed = false;
    out.used = 0;
    out.buffer = out.space[0];
    out.writer = in_background && !memory ? start_writer(file) : nullptr;
}

void open_comparison(text_out& out, FILE* file) {
    open_text(out, nullptr, nullptr, false);
    out.compared = file;
}

bool close_comparison(text_out& out) {
    flush_text(out);
    bool same = !out.differs && fgetc(out.compared) == EOF;
    out.compared = nullptr;
    return same;
}

void flush_text(text_out& out) {
    if (out.used == 0) return;
    if (out.compared) {
        if (!out.differs)
            out.differs = fread(out.space[1], 1, out.used, out.compared) != out.used ||
                          memcmp(out.space[1], out.buffer, out.used) != 0;
    } else if (out.memory) {
        out.memory->append(out.buffer, out.used);
    } else if (out.writer) {
        text_writer& w = *out.writer;
        pthread_mutex_lock(&w.lock);
        wait_idle(w);
        w.bytes = out.buffer;
        w.size = out.used;
        pthread_cond_broadcast(&w.changed);
        pthread_mutex_unlock(&w.lock);
        out.buffer = out.buffer == out.space[0] ? out.space[1] : out.space[0];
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
    out.buffer = out.space[0];
    return !out.failed;
}

void put_long(text_out& out, const char* text, size_t length) {
    while (length > 0) {
        if (out.used == TEXT_BUFFER_SIZE) flush_text(out);
        size_t piece = std::min(length, TEXT_BUFFER_SIZE - out.used);
        memcpy(out.buffer + out.used, text, piece);
        out.used += piece;
        text += piece;
        length -= piece;
    }
}
