// Configuration files: reading and normalising their lines.

#include "config.h"

#include "console.h"
#include "files.h"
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
                               std::vector<std::string> &values, size_t optional)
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
    values.resize(count + optional);
    for (size_t i = count; i < count + optional; i++) {
        if (read_line(n, values[i]).failed()) {
            values[i].clear();
            break;
        }
        values[i] = normalise_config_line(values[i]);
    }
    ignore_result(close_file(n), "a configuration file is only read");
    return CONFIG_READ;
}
