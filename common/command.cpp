// The command interpreter, built into the program: no shell or other
// program is started, so nothing in a configured path can become a
// command. It understands the one command line the programs run, the
// concatenating copy "COPY a + b c > NUL", and carries it out as the DOS
// copy does in its text mode: each source up to its first end-of-file mark
// (byte 26), one such mark ending the joined file.

#include "door.h"

#include "dos_path.h"
#include "platform.h"

#include <cstring>

static const size_t MAX_COMMAND_LINE = 124;
static const size_t COPY_BLOCK = 1 << 16;
static const char END_MARK = 26;

static bool starts_with_word(const std::string &s, const char *word)
{
    size_t n = strlen(word);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; i++) {
        char c = s[i];
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        if (c != word[i])
            return false;
    }
    return true;
}

// Splits "COPY a + b c > NUL" into its three names. The first name runs to
// " + " and may hold spaces, as a host path may.
static bool parse_copy(const std::string &line, std::string &first,
                       std::string &second, std::string &destination)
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

static bool host_file(const std::string &name, std::string &host)
{
    DosDevice device;
    return resolve_dos_name(name, host, device) == 0 && device == DEVICE_NONE;
}

// The offset of the first end mark of an open file, or its length.
static bool text_length(int handle, long long &length)
{
    std::string block(COPY_BLOCK, '\0');
    long long offset = 0;
    for (;;) {
        size_t got = 0;
        if (plat_read_at(handle, offset, &block[0], block.size(), got) != 0)
            return false;
        const void *mark = memchr(block.data(), END_MARK, got);
        if (mark != nullptr) {
            length = offset + ((const char *)mark - block.data());
            return true;
        }
        offset += (long long)got;
        if (got < block.size()) {
            length = offset;
            return true;
        }
    }
}

// Writes the text of source (up to its first end mark) and one end mark
// into destination at offset; the number of bytes written comes back.
static bool write_text_of(int source, int destination, long long offset,
                          long long &written)
{
    std::string block(COPY_BLOCK, '\0');
    long long in = 0;
    written = 0;
    for (;;) {
        size_t got = 0;
        if (plat_read_at(source, in, &block[0], block.size(), got) != 0)
            return false;
        const void *mark = memchr(block.data(), END_MARK, got);
        size_t take = mark ? (size_t)((const char *)mark - block.data()) : got;
        if (take > 0 &&
            plat_write_at(destination, offset + written, block.data(), take) != 0)
            return false;
        written += (long long)take;
        in += (long long)got;
        if (mark != nullptr || got < block.size())
            break;
    }
    if (plat_write_at(destination, offset + written, &END_MARK, 1) != 0)
        return false;
    written++;
    return true;
}

// Appends the text of `second` to the text of `first`, in place. The
// bytes of first up to its end mark are never touched; if the copy cannot
// be completed (a full disk, a read error), first is put back exactly as
// it was.
static void append_join(const std::string &first, const std::string &second)
{
    std::string a, b;
    if (!host_file(first, a) || !host_file(second, b))
        return;
    int src, dst;
    PlatStat source, before;
    if (plat_open(b, PLAT_READ, false, false, src, source) != 0)
        return;
    if (plat_open(a, PLAT_READ_WRITE, true, false, dst, before) != 0) {
        plat_close(src);
        return;
    }
    long long start = 0, written = 0;
    if (!text_length(dst, start)) {
        plat_close(src);
        plat_close(dst);
        return;
    }
    std::string tail((size_t)(before.size - start), '\0');
    size_t got = 0;
    bool ok = plat_read_at(dst, start, &tail[0], tail.size(), got) == 0 &&
              got == tail.size();
    if (ok && write_text_of(src, dst, start, written)) {
        if (start + written < before.size)
            plat_truncate(dst, start + written);
    } else if (ok) {
        plat_truncate(dst, before.size);
        plat_write_at(dst, start, tail.data(), tail.size());
    }
    plat_close(src);
    plat_close(dst);
}

// Runs a command line and waits for it. Only a line too long for the
// interpreter is a failure of the call; what the command itself does, or
// fails to do, is not examined, as with any command interpreter.
void run_command(const std::string &command_line)
{
    if (command_line.size() > MAX_COMMAND_LINE) {
        raise_error(ERR_COMMAND);
        return;
    }
    std::string first, second, destination;
    if (!parse_copy(command_line, first, second, destination))
        return;
    if (first == destination || same_file(first, destination))
        append_join(first, second);
}
