// The records of runs beside the configuration files.

#include "run_record.h"

#include "host_files.h"
#include "replacement.h"
#include "text.h"

#include <algorithm>

static const char *const RECORD_END = "END";

// Lines as they come from a record's blocks, each ended by CR LF or LF; a
// byte 26 ends the text. Counts the lines and tells the first that is not
// as it must be.
struct RecordLines {
    const std::vector<std::string> *formats;
    size_t *format;
    const RecordLineTaker *take;
    std::string line; // the line being gathered
    int number = 0;   // of the lines ended so far
    bool ended_text = false, seen_end = false;
    int damaged = 0;

    void take_bytes(const char *bytes, size_t count);
    void take_line();
    void finish();
};

// Bytes of a block into lines, up to a byte 26 or the first damage.
void RecordLines::take_bytes(const char *bytes, size_t count)
{
    for (size_t i = 0; i < count && !ended_text && damaged == 0; i++) {
        char c = bytes[i];
        if (c == END_MARK) {
            ended_text = true;
        } else if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            take_line();
            line.clear();
        } else if (line.size() > MAX_RECORD_LINE) {
            damaged = number + 1;
        } else {
            line += c;
        }
    }
}

// One ended line: the format, a line for `take`, END, or damage.
void RecordLines::take_line()
{
    number++;
    if (seen_end) {
        damaged = number; // a line after END
        return;
    }
    if (number == 1) {
        auto known = std::find(formats->begin(), formats->end(), line);
        if (known == formats->end())
            damaged = 1;
        else
            *format = (size_t)(known - formats->begin());
    } else if (line == RECORD_END) {
        seen_end = true;
    } else if (!(*take)(line)) {
        damaged = number;
    }
}

// The text's end: a last line without its line end counts as a line, and
// a record without END was cut short.
void RecordLines::finish()
{
    if (damaged != 0)
        return;
    if (!line.empty()) {
        take_line();
        if (damaged != 0)
            return;
        if (!seen_end) {
            damaged = number;
            return;
        }
    }
    if (number == 0)
        damaged = 1;
    else if (!seen_end)
        damaged = number + 1;
}

// The record read block by block, its lines handed over as they end.
RecordOutcome read_run_record(const std::string &name, const std::vector<std::string> &formats,
                              size_t &format, const RecordLineTaker &take, Status &status,
                              int &damaged_line)
{
    PlatHandle h = NO_HANDLE;
    PlatStat st;
    status = open_to_read(name, h, st);
    if (is_missing(status))
        return RECORD_MISSING;
    if (status.failed())
        return RECORD_UNREADABLE;
    if (st.size > MAX_RECORD_BYTES) {
        plat_close(h);
        damaged_line = 0; // too long to be one
        return RECORD_DAMAGED;
    }
    RecordLines lines;
    lines.formats = &formats;
    lines.format = &format;
    lines.take = &take;
    static char block[READ_BLOCK];
    long long at = 0;
    while (!lines.ended_text && lines.damaged == 0) {
        size_t got = 0;
        status = plat_read_at(h, at, block, sizeof block, got);
        if (status.failed() || got == 0)
            break;
        at += (long long)got;
        if (at > MAX_RECORD_BYTES) {
            lines.damaged = lines.number + 1;
            break;
        }
        lines.take_bytes(block, got);
    }
    plat_close(h);
    if (status.failed())
        return RECORD_UNREADABLE;
    lines.finish();
    damaged_line = lines.damaged;
    return damaged_line != 0 ? RECORD_DAMAGED : RECORD_READ;
}

// The replacement begun, its first line the format.
Status RecordWriter::begin(const std::string &name, const std::string &format)
{
    Status s = file_.begin(name);
    if (s.ok())
        line(format);
    return s;
}

// A line and its CR LF.
void RecordWriter::line(const std::string &text)
{
    file_.write(text + "\r\n");
}

// END, then the replacement put in place.
Status RecordWriter::finish()
{
    line(RECORD_END);
    return file_.finish();
}
