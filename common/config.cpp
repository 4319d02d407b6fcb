// Configuration files: reading and normalising their lines.

#include "config.h"

#include "files.h"
#include "text.h"

std::string normalise_config_line(const std::string &line)
{
    return ascii_capitals(trim_spaces(line));
}

ConfigOutcome read_config_file(const std::string &name, size_t count,
                               std::vector<std::string> &values, ErrorFlag &error_flag)
{
    int n = free_file_number();
    error_flag.record(n == 0 ? failure(ERR_TOO_MANY_FILES) : open_file(name, MODE_READ_SHARED, n));
    if (error_flag.is_set())
        return CONFIG_MISSING;
    values.assign(count, "");
    for (size_t i = 0; i < count; i++) {
        error_flag.record(read_line(n, values[i]));
        values[i] = normalise_config_line(values[i]);
    }
    if (error_flag.is_set())
        return CONFIG_SHORT;
    error_flag.record(close_file(n));
    return CONFIG_READ;
}
