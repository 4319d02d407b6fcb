// The built-in command interpreter.

#include "command.h"

#include "end_writes.h"
#include "host_files.h"
#include "text.h"

// Whether s begins with word (in capitals), in any case.
static bool starts_with_word(const std::string &s, const std::string &word)
{
    return ascii_capitals(s.substr(0, word.size())) == word;
}

// Splits "COPY a + b c > NUL" into its three names. The first name runs to
// " + " and may hold spaces, as a host path may.
static bool parse_copy(const std::string &line, std::string &first, std::string &second,
                       std::string &destination)
{
    if (!starts_with_word(line, "COPY "))
        return false;
    std::string rest = line.substr(5);
    const std::string redirect = " > NUL";
    if (rest.size() >= redirect.size() &&
        rest.compare(rest.size() - redirect.size(), redirect.size(), redirect) == 0)
        rest.erase(rest.size() - redirect.size());
    size_t plus = rest.find(" + ");
    if (plus == std::string::npos)
        return false;
    first = rest.substr(0, plus);
    std::string tail = rest.substr(plus + 3);
    size_t space = tail.find(' ');
    if (space == std::string::npos)
        return false;
    second = tail.substr(0, space);
    destination = tail.substr(space + 1);
    return !first.empty() && !second.empty() && !destination.empty();
}

Status run_command(const std::string &command_line)
{
    std::string first, second, destination;
    if (!parse_copy(command_line, first, second, destination))
        return success();
    if (first == destination || same_file(first, destination))
        ignore_result(join_files(first, second),
                      "a copy that fails inside the interpreter leaves the screen as it was");
    return success();
}
