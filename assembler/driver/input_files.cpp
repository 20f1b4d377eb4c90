// The files a run reads: safe opening, their identities for the outputs, checksums across the passes.
#include "driver/input_files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/messages.h"
#include "state.h"

constexpr int RECORD_PATH_SIZE = MAX_PATH_LENGTH + 1; // a host path: 255 characters and a zero
constexpr int MESSAGE_SIZE = FILE_NAME_SIZE + 48;     // the changed-file message with its name

// One file the run has opened, under the host path it was opened by. A length of -1 means no read
// or measurement of it has ended yet; the checksum holds only once a whole read has.
struct input_record {
    char path[RECORD_PATH_SIZE];
    dev_t device;                         // identity of the file last opened under the path
    ino_t inode;
    int64_t length;                       // bytes of the file, or -1
    uint64_t checksum;                    // checksum of its bytes, valid when has_checksum is set
    int has_checksum;
    int has_identity;                     // device and inode are known (not for text in memory)
};

static input_record* records = nullptr;   // grows by doubling; kept to the end of the run
static int record_count = 0;
static int record_capacity = 0;

// The records by path: open addressing over record number + 1 (0: free), at most half full, so that
// finding a path costs the same with thousands of files as with two.
static int* record_slots = nullptr;
static size_t record_slot_count = 0;      // a power of two, or 0

// ---- Checksum -----------------------------------------------------------------------------------

constexpr uint64_t MIX_PRIME = 0x9E3779B97F4A7C15ull;

static inline uint64_t mix_word(uint64_t state, uint64_t word) {
    state ^= word;
    state = (state << 29) | (state >> 35);
    return state * MIX_PRIME;
}

void checksum_start(input_checksum& sum) {
    for (int lane = 0; lane < CHECKSUM_LANES; lane++) sum.lanes[lane] = sum.sums[lane] = 0;
    sum.pending_count = 0;
    sum.length = 0;
}

// Adds one block of CHECKSUM_BLOCK bytes to the lanes.
static inline void add_block(input_checksum& sum, const unsigned char* block) {
    for (int lane = 0; lane < CHECKSUM_LANES; lane++) {
        uint64_t word;
        memcpy(&word, block + 8 * lane, 8);
        sum.lanes[lane] += word;
        sum.sums[lane] += sum.lanes[lane];
    }
}

void checksum_add(input_checksum& sum, const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    sum.length += static_cast<int64_t>(size);
    if (sum.pending_count != 0) {
        size_t take = static_cast<size_t>(CHECKSUM_BLOCK - sum.pending_count);
        if (take > size) take = size;
        memcpy(sum.pending + sum.pending_count, bytes, take);
        sum.pending_count += static_cast<int>(take);
        bytes += take;
        size -= take;
        if (sum.pending_count < CHECKSUM_BLOCK) return;
        add_block(sum, sum.pending);
        sum.pending_count = 0;
    }
    // Four lanes of two running sums (the words, and the sums of those: a changed word changes the
    // first, moved words the second), in locals written out: stores through sum could alias the
    // bytes, and a loop over the lanes is not unrolled at -O2. Adds alone keep up with the reads.
    static_assert(CHECKSUM_LANES == 4);
    uint64_t lanes[CHECKSUM_LANES], sums[CHECKSUM_LANES];
    memcpy(lanes, sum.lanes, sizeof lanes);
    memcpy(sums, sum.sums, sizeof sums);
    uint64_t a = lanes[0], b = lanes[1], c = lanes[2], d = lanes[3];
    uint64_t sa = sums[0], sb = sums[1], sc = sums[2], sd = sums[3];
    for (; size >= CHECKSUM_BLOCK; bytes += CHECKSUM_BLOCK, size -= CHECKSUM_BLOCK) {
        uint64_t words[CHECKSUM_LANES];
        memcpy(words, bytes, sizeof words);
        sa += a += words[0];
        sb += b += words[1];
        sc += c += words[2];
        sd += d += words[3];
    }
    lanes[0] = a, lanes[1] = b, lanes[2] = c, lanes[3] = d;
    sums[0] = sa, sums[1] = sb, sums[2] = sc, sums[3] = sd;
    memcpy(sum.sums, sums, sizeof sums);
    memcpy(sum.lanes, lanes, sizeof lanes);
    memcpy(sum.pending, bytes, size);
    sum.pending_count = static_cast<int>(size);
}

// The checksum of everything fed: the lanes, the unfinished block (zero-padded) and the length.
uint64_t checksum_value(const input_checksum& sum) {
    input_checksum last = sum;
    memset(last.pending + last.pending_count, 0, static_cast<size_t>(CHECKSUM_BLOCK - last.pending_count));
    add_block(last, last.pending);
    uint64_t value = static_cast<uint64_t>(sum.length);
    for (int lane = 0; lane < CHECKSUM_LANES; lane++)
        value = mix_word(mix_word(value, last.lanes[lane]), last.sums[lane]);
    return value;
}

void checksum_whole(whole_checksum& whole, const void* data, size_t size) {
    checksum_start(whole.state);
    checksum_add(whole.state, data, size);
    whole.value = checksum_value(whole.state);
}

// ---- Records ------------------------------------------------------------------------------------

static size_t path_hash(const char* path) {
    uint64_t hash = 0xCBF29CE484222325ULL;
    for (const char* c = path; *c; c++) hash = (hash ^ static_cast<unsigned char>(*c)) * 0x100000001B3ULL;
    return static_cast<size_t>(hash ^ (hash >> 32));
}

// The slot of path in record_slots: the one naming its record, or the free one where it would go.
static size_t record_slot(const char* path) {
    size_t mask = record_slot_count - 1;
    size_t slot = path_hash(path) & mask;
    while (record_slots[slot] && strcmp(records[record_slots[slot] - 1].path, path) != 0) slot = (slot + 1) & mask;
    return slot;
}

// Doubles record_slots (or makes its first 64); false when memory runs out.
static bool grow_record_slots() {
    size_t count = record_slot_count ? 2 * record_slot_count : 64;
    int* grown = static_cast<int*>(calloc(count, sizeof *grown));
    if (!grown) return false;
    free(record_slots);
    record_slots = grown;
    record_slot_count = count;
    for (int i = 0; i < record_count; i++) record_slots[record_slot(records[i].path)] = i + 1;
    return true;
}

// The record of path, made when there is none yet; -1 when memory runs out.
static int find_record(const char* path) {
    if (record_slot_count) {
        size_t slot = record_slot(path);
        if (record_slots[slot]) return record_slots[slot] - 1;
    }
    if (2 * static_cast<size_t>(record_count + 1) > record_slot_count && !grow_record_slots()) return -1;
    if (record_count == record_capacity) {
        int capacity = record_capacity ? 2 * record_capacity : 16;
        void* grown = realloc(records, static_cast<size_t>(capacity) * sizeof *records);
        if (!grown) return -1;
        records = static_cast<input_record*>(grown);
        record_capacity = capacity;
    }
    input_record& record = records[record_count];
    snprintf(record.path, sizeof record.path, "%s", path);
    record.length = -1;
    record.has_checksum = 0;
    record.has_identity = 0;
    record_slots[record_slot(record.path)] = record_count + 1;
    return record_count++;
}

FILE* open_regular_file(const char* path, struct stat& info) {
    // O_NONBLOCK keeps the open of a named pipe without a writer from waiting; it is cleared again
    // for the reads of the regular file that is all this accepts. (Of the flags F_SETFL changes,
    // the descriptor has only O_NONBLOCK, so no F_GETFL is needed to keep the others.)
    int descriptor = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    FILE* file = nullptr;
    if (fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && fcntl(descriptor, F_SETFL, 0) == 0)
        file = fdopen(descriptor, "rb");
    if (!file) close(descriptor);
    return file;
}

int note_input(const char* path, const struct stat* identity) {
    int record = find_record(path);
    if (record >= 0 && identity) {
        records[record].device = identity->st_dev;
        records[record].inode = identity->st_ino;
        records[record].has_identity = 1;
    }
    return record;
}

bool report_changed(const char* name) {
    char message[MESSAGE_SIZE];
    snprintf(message, sizeof message, "Input file '%s' changed during assembly!", name);
    report_fatal(message);
    return false;
}

bool check_input_length(int record, int64_t length, const char* name) {
    if (record < 0 || record >= record_count) return true;
    input_record& entry = records[record];
    if (entry.length >= 0 && entry.length != length) return report_changed(name);
    entry.length = length;
    return true;
}

bool check_input_read(int record, const input_checksum& sum, const char* name) {
    bool kept = record >= 0 && record < record_count;
    return check_input_value(record, sum.length, kept ? checksum_value(sum) : 0, name);
}

bool check_input_value(int record, int64_t length, uint64_t value, const char* name) {
    if (!check_input_length(record, length, name)) return false;
    if (record < 0 || record >= record_count) return true;
    input_record& entry = records[record];
    if (entry.has_checksum && entry.checksum != value) return report_changed(name);
    entry.checksum = value;
    entry.has_checksum = 1;
    return true;
}

bool is_input_file(const char* path) {
    struct stat info;
    if (lstat(path, &info) != 0) return false;
    for (int i = 0; i < record_count; i++)
        if (records[i].has_identity && records[i].device == info.st_dev && records[i].inode == info.st_ino)
            return true;
    return false;
}

void reset_input_files() {
    free(records);
    records = nullptr;
    record_count = record_capacity = 0;
    free(record_slots);
    record_slots = nullptr;
    record_slot_count = 0;
}
