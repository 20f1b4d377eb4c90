// Content-Length framing: cutting the input stream into message bodies, and framing replies.
#include "message.h"

#include <cctype>
#include <cstring>

void reader_feed(message_reader& reader, const char* data, size_t size) {
    // Consumed bytes are dropped before the buffer grows, so it holds at most one partial message.
    if (reader.start > 0 && (reader.start == reader.buffer.size() || reader.start >= 65536)) {
        reader.buffer.erase(0, reader.start);
        reader.start = 0;
    }
    reader.buffer.append(data, size);
}

// True when the header line (without its line end) names the field, ignoring case; value gets the
// text after the colon with its leading blanks skipped.
static bool header_field(const std::string& line, const char* field, std::string& value) {
    size_t length = strlen(field);
    if (line.size() <= length || line[length] != ':') return false;
    if (strncasecmp(line.c_str(), field, length) != 0) return false;
    size_t i = length + 1;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    value = line.substr(i);
    return true;
}

// The body length of a Content-Length value: decimal digits, optional trailing blanks; -1 if bad.
static long long parse_length(const std::string& value) {
    size_t i = 0;
    long long length = 0;
    if (value.empty() || !isdigit(static_cast<unsigned char>(value[0]))) return -1;
    for (; i < value.size() && isdigit(static_cast<unsigned char>(value[i])); i++) {
        length = length * 10 + (value[i] - '0');
        if (length > static_cast<long long>(MAX_BODY_SIZE)) return -1;
    }
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) i++;
    return i == value.size() ? length : -1;
}

// Finds the end of the header block from start: the position after its empty line, or npos.
static size_t header_end(const std::string& buffer, size_t start) {
    size_t limit = std::min(buffer.size(), start + MAX_HEADER_SIZE);
    for (size_t i = start; i < limit; i++) {
        if (buffer[i] != '\n') continue;
        // A line end at i; the block ends when the next line is empty ("\n" or "\r\n").
        if (i + 1 < buffer.size() && buffer[i + 1] == '\n') return i + 2;
        if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n') return i + 3;
    }
    return std::string::npos;
}

// Drops a refused header block: up to the next "Content-Length" after its first byte (which may
// stand inside the block, behind the rest of a body that lost its header), else up to fallback.
static void drop_to_next_header(message_reader& reader, size_t fallback) {
    size_t next = reader.buffer.find("Content-Length", reader.start + 1);
    reader.start = next == std::string::npos ? fallback : next;
}

read_result reader_next(message_reader& reader, std::string& out) {
    std::string& buffer = reader.buffer;
    // Blank lines between messages are tolerated.
    while (reader.start < buffer.size() && (buffer[reader.start] == '\r' || buffer[reader.start] == '\n')) reader.start++;
    if (reader.start == buffer.size()) return READ_MORE;
    size_t end = header_end(buffer, reader.start);
    if (end == std::string::npos) {
        if (buffer.size() - reader.start < MAX_HEADER_SIZE) return READ_MORE;
        drop_to_next_header(reader, buffer.size());
        out = "header block without an end";
        return READ_BAD_HEADER;
    }
    long long length = -1;
    bool seen = false;
    size_t line_start = reader.start;
    while (line_start < end) {
        size_t line_end = buffer.find('\n', line_start);
        std::string line = buffer.substr(line_start, line_end - line_start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line_start = line_end + 1;
        std::string value;
        if (!header_field(line, "Content-Length", value)) continue;
        length = seen ? -1 : parse_length(value);
        seen = true;
    }
    if (length < 0) {
        drop_to_next_header(reader, end);
        out = seen ? "bad Content-Length" : "no Content-Length";
        return READ_BAD_HEADER;
    }
    if (buffer.size() - end < static_cast<size_t>(length)) return READ_MORE;
    out.assign(buffer, end, static_cast<size_t>(length));
    reader.start = end + static_cast<size_t>(length);
    return READ_MESSAGE;
}

std::string frame_message(const std::string& body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}
