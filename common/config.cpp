// Configuration files: reading and normalising their lines; the records
// of runs beside them.

#include "config.h"

#include "console.h"
#include "files.h"
#include "host_files.h"
#include "replacement.h"
#include "text.h"

std::string normalise_config_line(const std::string &line)
{
    return ascii_capitals(trim_spaces(line));
}

std::string host_directory_value(const std::string &value)
{
    std::string dir = value;
    size_t keep = dir.size() >= 2 && dir[1] == ':' ? 3 : 1; // "C:\" or "\"
    while (dir.size() > keep && (dir.back() == '\\' || dir.back() == '/'))
        dir.pop_back();
    return dir;
}

void note_byte_order_mark(const std::string &name)
{
    int before = console_colour();
    set_colour(14);
    print_line("Note: " + name + " begins with a UTF-8 byte-order mark, read past.");
    set_colour(before);
}

ConfigOutcome read_config_file(const std::string &name, size_t count,
                               std::vector<std::string> &values)
{
    int n = free_file_number();
    if ((n == 0 ? failure(ERR_TOO_MANY_FILES) : open_file(name, MODE_READ_SHARED, n)).failed())
        return CONFIG_MISSING;
    ErrorFlag error_flag;
    values.assign(count, "");
    for (size_t i = 0; i < count; i++) {
        error_flag.record(read_line(n, values[i]));
        values[i] = normalise_config_line(values[i]);
    }
    if (passed_byte_order_mark(n))
        note_byte_order_mark(name);
    if (error_flag.is_set())
        return CONFIG_SHORT;
    ignore_result(close_file(n), "a configuration file is only read");
    return CONFIG_READ;
}

static const char *const RECORD_END = "END";

static std::vector<std::string> record_lines(const std::string &text, bool &ended);

RecordOutcome read_run_record(const std::string &name, const std::string &format,
                              std::vector<std::string> &lines, Status &status, int &damaged_line)
{
    std::string bytes;
    status = read_whole_file(name, bytes);
    if (is_missing(status))
        return RECORD_MISSING;
    if (status.failed())
        return RECORD_UNREADABLE;
    bool ended;
    lines = record_lines(bytes.substr(0, bytes.find(END_MARK)), ended);
    size_t end = 1;
    while (end < lines.size() && lines[end] != RECORD_END)
        end++;
    damaged_line = 0;
    if (lines.empty() || lines[0] != format)
        damaged_line = 1;
    else if (end + 1 < lines.size())
        damaged_line = (int)end + 2; // a line after END
    else if (end == lines.size())
        damaged_line = (int)lines.size() + (ended ? 1 : 0); // no END: cut short
    if (damaged_line != 0)
        return RECORD_DAMAGED;
    lines = std::vector<std::string>(lines.begin() + 1, lines.end() - 1);
    return RECORD_READ;
}

// The lines of a text, each ended by CR LF or LF; ended tells whether the
// last one was.
static std::vector<std::string> record_lines(const std::string &text, bool &ended)
{
    std::vector<std::string> lines;
    size_t at = 0;
    ended = true;
    while (at < text.size()) {
        size_t lf = text.find('\n', at);
        ended = lf != std::string::npos;
        size_t end = ended ? lf : text.size();
        size_t cut = end > at && text[end - 1] == '\r' && ended ? end - 1 : end;
        lines.push_back(text.substr(at, cut - at));
        at = ended ? lf + 1 : text.size();
    }
    return lines;
}

Status write_run_record(const std::string &name, const std::string &format,
                        const std::vector<std::string> &lines)
{
    std::string text = format + "\r\n";
    for (const std::string &line : lines)
        text += line + "\r\n";
    return replace_small_file(name, text + RECORD_END + "\r\n");
}
