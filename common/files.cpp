// Guarded file access: files known by number, the open modes with their
// exact semantics, reading by lines, fields and fixed records, writing,
// deleting. Every failure goes into error_flag through raise_error.

#include "door.h"

#include "dos_path.h"
#include "platform.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

enum FileKind { KIND_CLOSED, KIND_DISK, KIND_NUL, KIND_CON };

struct OpenFile {
    FileKind kind = KIND_CLOSED;
    OpenMode mode = MODE_READ;
    int handle = -1;
    unsigned long long dev = 0, ino = 0;

    // Reading by lines and fields: a window on the file, which ends at its
    // first end-of-file mark (byte 26).
    std::string buf;
    size_t buf_pos = 0, buf_len = 0;
    long long next_offset = 0;
    bool source_done = false;

    // Fixed records: a block of whole records read at once.
    int record_length = 0;
    std::string chunk;
    unsigned char *chunk_base = nullptr;
    size_t chunk_size = 0;
    long long chunk_offset = 0;
    size_t chunk_bytes = 0;
    const unsigned char *record = nullptr;
    bool end_state = false;
    long long known_length = 0;   // records: as last read; writing: as written

    // Appending and writing.
    long long write_pos = 0;
    bool started_on_mark = false;
    bool wrote = false;
};

static const int MAX_FILES = 255;
static const size_t READ_BLOCK = 1 << 16;
static const size_t RECORD_BLOCK = 1 << 18;
static const size_t PAGE = 4096;
static const char END_MARK = 26;

static OpenFile files[MAX_FILES + 1];

static OpenFile *file_at(int file_number)
{
    if (file_number < 1 || file_number > MAX_FILES ||
        files[file_number].kind == KIND_CLOSED)
        return nullptr;
    return &files[file_number];
}

int free_file_number()
{
    for (int n = 1; n <= MAX_FILES; n++)
        if (files[n].kind == KIND_CLOSED)
            return n;
    raise_error(ERR_TOO_MANY_FILES);
    return 0;
}

// ---------------------------------------------------------------------------
// Opening and closing.

static bool writes(OpenMode mode)
{
    return mode == MODE_APPEND_SHARED || mode == MODE_WRITE ||
           mode == MODE_BINARY_WRITE;
}

// Whether this program has the file open under any other number.
static bool already_open(unsigned long long dev, unsigned long long ino)
{
    for (int n = 1; n <= MAX_FILES; n++) {
        const OpenFile &f = files[n];
        if (f.kind == KIND_DISK && f.dev == dev && f.ino == ino)
            return true;
    }
    return false;
}

// The same for a name, which need not exist.
static bool name_already_open(const std::string &host_path)
{
    PlatStat st;
    return plat_stat(host_path, st) && already_open(st.dev, st.ino);
}

// The append position: the first end-of-file mark within the last 128
// bytes, else the end of the file.
static long long append_position(int handle, long long length)
{
    long long start = length > 128 ? length - 128 : 0;
    char tail[128];
    size_t got = 0;
    if (plat_read_at(handle, start, tail, (size_t)(length - start), got) != 0)
        return length;
    const void *mark = memchr(tail, END_MARK, got);
    if (mark == nullptr)
        return length;
    return start + ((const char *)mark - tail);
}

static int open_disk_file(OpenFile &f, const std::string &host, OpenMode mode,
                          bool may_create)
{
    PlatAccess access = PLAT_READ;
    bool create = true, truncate = false;
    switch (mode) {
    case MODE_READ_SHARED:
    case MODE_READ:
        create = false;
        break;
    case MODE_RANDOM_READ_SHARED:
    case MODE_BINARY_READ:
        break;
    case MODE_APPEND_SHARED:
        access = PLAT_READ_WRITE;
        break;
    case MODE_WRITE:
        access = PLAT_WRITE;
        truncate = true;
        break;
    case MODE_BINARY_WRITE:
        access = PLAT_WRITE;
        break;
    }
    int handle;
    PlatStat st;
    int err = plat_open(host, access, create && may_create, false, handle, st);
    if (err != 0)
        return err;
    if (writes(mode) && already_open(st.dev, st.ino)) {
        plat_close(handle);
        return ERR_ALREADY_OPEN;
    }
    if (truncate) {
        err = plat_truncate(handle, 0);
        if (err != 0) {
            plat_close(handle);
            return err;
        }
        st.size = 0;
    }
    f.handle = handle;
    f.dev = st.dev;
    f.ino = st.ino;
    f.known_length = st.size;
    if (mode == MODE_APPEND_SHARED) {
        f.write_pos = append_position(handle, st.size);
        f.started_on_mark = f.write_pos < st.size;
    }
    if (mode == MODE_RANDOM_READ_SHARED)
        plat_advise_sequential(handle);
    return 0;
}

void open_file(const std::string &name, OpenMode mode, int file_number,
               int record_length)
{
    if (file_number < 1 || file_number > MAX_FILES) {
        raise_error(ERR_BAD_FILE_NUMBER);
        return;
    }
    if (files[file_number].kind != KIND_CLOSED) {
        raise_error(ERR_ALREADY_OPEN);
        return;
    }
    DosName dn = canonical_dos_name(name);
    DosDevice device = dos_device_of(dn);
    OpenFile f;
    f.mode = mode;
    f.record_length = record_length > 0 ? record_length : 128;
    if (device == DEVICE_NUL) {
        f.kind = KIND_NUL;
    } else if (device == DEVICE_CON) {
        f.kind = KIND_CON;
    } else {
        // The name as written first: when it exists, it is the file.
        std::string host;
        int err = exact_host_path(dn, host);
        if (err == 0)
            err = open_disk_file(f, host, mode, false);
        if (err == ERR_NOT_FOUND || err == ERR_PATH_NOT_FOUND) {
            err = map_to_host(dn, host, true);
            if (err == 0)
                err = open_disk_file(f, host, mode, true);
        }
        if (err != 0) {
            raise_error(err);
            return;
        }
        f.kind = KIND_DISK;
    }
    files[file_number] = std::move(f);
}

void close_file(int file_number)
{
    OpenFile *f = file_at(file_number);
    if (f == nullptr)
        return;
    if (f->kind == KIND_DISK) {
        // Appending over an end mark: what stood after the mark is gone.
        if (f->mode == MODE_APPEND_SHARED && f->started_on_mark && f->wrote) {
            PlatStat st;
            if (plat_fstat(f->handle, st) == 0 && st.size > f->write_pos)
                plat_truncate(f->handle, f->write_pos);
        }
        plat_close(f->handle);
    }
    *f = OpenFile();
}

void close_all_files()
{
    for (int n = 1; n <= MAX_FILES; n++)
        close_file(n);
}

// ---------------------------------------------------------------------------
// Reading by lines and fields.

static OpenFile *text_file(int file_number)
{
    OpenFile *f = file_at(file_number);
    if (f == nullptr ||
        (f->mode != MODE_READ_SHARED && f->mode != MODE_READ)) {
        raise_error(ERR_BAD_FILE_NUMBER);
        return nullptr;
    }
    return f;
}

// Makes at least one byte available; false at the end of the file or at
// its first end-of-file mark. A read error ends the file too.
static bool fill(OpenFile &f)
{
    if (f.buf_pos < f.buf_len)
        return true;
    if (f.source_done || f.kind != KIND_DISK) {
        f.source_done = true;
        return false;
    }
    f.buf.resize(READ_BLOCK);
    size_t got = 0;
    int err = plat_read_at(f.handle, f.next_offset, &f.buf[0], READ_BLOCK, got);
    if (err != 0)
        got = 0;
    f.next_offset += (long long)got;
    const void *mark = memchr(f.buf.data(), END_MARK, got);
    if (mark != nullptr) {
        got = (size_t)((const char *)mark - f.buf.data());
        f.source_done = true;
    }
    if (got == 0)
        f.source_done = true;
    f.buf_pos = 0;
    f.buf_len = got;
    return got > 0;
}

static int peek_byte(OpenFile &f)
{
    if (!fill(f))
        return -1;
    return (unsigned char)f.buf[f.buf_pos];
}

// Takes an LF that stands right after a CR.
static void take_lf_after_cr(OpenFile &f)
{
    if (peek_byte(f) == 10)
        f.buf_pos++;
}

void read_line(int file_number, std::string &target)
{
    OpenFile *f = text_file(file_number);
    if (f == nullptr)
        return;
    if (peek_byte(*f) < 0) {
        raise_error(ERR_PAST_END);
        return;
    }
    std::string line;
    while (fill(*f)) {
        const char *p = f->buf.data() + f->buf_pos;
        size_t n = f->buf_len - f->buf_pos;
        const void *cr = memchr(p, 13, n);
        size_t take = cr ? (size_t)((const char *)cr - p) : n;
        for (size_t i = 0; i < take; i++)
            if (p[i] != 0)
                line += p[i];
        f->buf_pos += take;
        if (cr != nullptr) {
            f->buf_pos++;
            take_lf_after_cr(*f);
            break;
        }
    }
    target = std::move(line);
}

static void skip_spaces(OpenFile &f)
{
    while (peek_byte(f) == ' ')
        f.buf_pos++;
}

// After a field: spaces, then a comma or a line end that ends it.
static void take_field_end(OpenFile &f)
{
    skip_spaces(f);
    int c = peek_byte(f);
    if (c == ',') {
        f.buf_pos++;
    } else if (c == 13) {
        f.buf_pos++;
        take_lf_after_cr(f);
    }
}

// Reads the raw text of one field; numeric fields also end at a space.
static bool read_field_text(OpenFile &f, bool numeric, std::string &text)
{
    if (peek_byte(f) < 0) {
        raise_error(ERR_PAST_END);
        return false;
    }
    text.clear();
    for (;;) {
        int c = peek_byte(f);
        if (c == ' ' || c == 0) {
            f.buf_pos++;
        } else if (c == 10 && !numeric) {
            f.buf_pos++;
            if (peek_byte(f) == 13)
                f.buf_pos++;
        } else {
            break;
        }
    }
    if (peek_byte(f) == '"') {
        f.buf_pos++;
        for (int c; (c = peek_byte(f)) >= 0;) {
            f.buf_pos++;
            if (c == '"')
                break;
            if (c != 0)
                text += (char)c;
        }
        take_field_end(f);
        return true;
    }
    for (int c; (c = peek_byte(f)) >= 0;) {
        if (c == ',' || c == 13 || (numeric && (c == ' ' || c == 10)))
            break;
        f.buf_pos++;
        if (c == 0)
            continue;
        if (c == 10) {
            if (peek_byte(f) == 13)
                f.buf_pos++;
            continue;
        }
        text += (char)c;
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    take_field_end(f);
    return true;
}

void read_field(int file_number, std::string &target)
{
    OpenFile *f = text_file(file_number);
    std::string text;
    if (f != nullptr && read_field_text(*f, false, text))
        target = std::move(text);
}

// A whole number in the 16-bit signed range, written as an optional sign
// and digits; anything else is not taken.
static bool whole_number(const std::string &text, int16_t &value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i == text.size())
        return false;
    long v = 0;
    for (; i < text.size(); i++) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        v = v * 10 + (text[i] - '0');
        if (v > 32768)
            return false;
    }
    if (negative)
        v = -v;
    if (v < -32768 || v > 32767)
        return false;
    value = (int16_t)v;
    return true;
}

void read_field(int file_number, int16_t &target)
{
    OpenFile *f = text_file(file_number);
    std::string text;
    if (f == nullptr || !read_field_text(*f, true, text))
        return;
    int16_t value;
    if (!whole_number(text, value)) {
        raise_error(ERR_BAD_CALL);
        return;
    }
    target = value;
}

// ---------------------------------------------------------------------------
// Fixed records.

const unsigned char *read_record(int file_number, long long record_number)
{
    OpenFile *f = file_at(file_number);
    if (f == nullptr || f->mode != MODE_RANDOM_READ_SHARED) {
        raise_error(ERR_BAD_FILE_NUMBER);
        return nullptr;
    }
    size_t len = (size_t)f->record_length;
    if (f->chunk.empty()) {
        // A page-aligned block reads from the page cache fastest.
        size_t block = RECORD_BLOCK / len * len;
        f->chunk_size = block < len ? len : block;
        f->chunk.assign(f->chunk_size + PAGE, '\0');
        uintptr_t at = (uintptr_t)f->chunk.data();
        f->chunk_base = (unsigned char *)&f->chunk[0] + (PAGE - at % PAGE) % PAGE;
        f->record = f->chunk_base;
    }
    if (record_number < 1 || record_number > LLONG_MAX / (long long)len) {
        raise_error(ERR_BAD_CALL);
        return f->record;
    }
    long long offset = (record_number - 1) * (long long)len;
    unsigned char *base = f->chunk_base;
    if (offset >= f->chunk_offset &&
        offset + (long long)len <= f->chunk_offset + (long long)f->chunk_bytes) {
        f->record = base + (offset - f->chunk_offset);
        f->end_state = false;
        return f->record;
    }
    size_t got = 0;
    if (f->kind == KIND_DISK) {
        int err = plat_read_at(f->handle, offset, base, f->chunk_size, got);
        if (err != 0) {
            raise_error(err);
            f->chunk_bytes = 0;
            f->end_state = true;
            return f->record;
        }
        PlatStat st;
        if (plat_fstat(f->handle, st) == 0)
            f->known_length = st.size;
    }
    f->chunk_offset = offset;
    f->record = base;
    if (got >= len) {
        f->chunk_bytes = got;
        f->end_state = false;
    } else {
        // A short read: what came, then zeros; the next read asks the disk
        // again, so that a file that grows is seen growing.
        memset(base + got, 0, len - got);
        f->chunk_bytes = 0;
        f->end_state = true;
    }
    return f->record;
}

bool at_end(int file_number)
{
    OpenFile *f = file_at(file_number);
    if (f == nullptr) {
        raise_error(ERR_BAD_FILE_NUMBER);
        return true;
    }
    if (f->mode == MODE_RANDOM_READ_SHARED)
        return f->end_state;
    if (f->mode == MODE_READ_SHARED || f->mode == MODE_READ)
        return !fill(*f);
    return false;
}

long long file_length(int file_number)
{
    OpenFile *f = file_at(file_number);
    if (f == nullptr) {
        raise_error(ERR_BAD_FILE_NUMBER);
        return 0;
    }
    if (f->kind != KIND_DISK)
        return 0;
    if (f->mode == MODE_RANDOM_READ_SHARED)
        return f->known_length;
    PlatStat st;
    if (plat_fstat(f->handle, st) != 0)
        return 0;
    return st.size;
}

// ---------------------------------------------------------------------------
// Writing.

static OpenFile *writable_file(int file_number)
{
    OpenFile *f = file_at(file_number);
    if (f == nullptr || !writes(f->mode)) {
        raise_error(ERR_BAD_FILE_NUMBER);
        return nullptr;
    }
    return f;
}

void write_text(int file_number, const std::string &text)
{
    OpenFile *f = writable_file(file_number);
    if (f == nullptr || text.empty())
        return;
    if (f->kind == KIND_CON) {
        console_device_write(text);
        return;
    }
    if (f->kind != KIND_DISK)
        return;
    long long end = f->write_pos + (long long)text.size();
    int err = plat_write_at(f->handle, f->write_pos, text.data(), text.size());
    f->wrote = true;
    if (err != 0) {
        // No part of a failed write is left behind the file's former end.
        if (end > f->known_length)
            plat_truncate(f->handle, std::max(f->write_pos, f->known_length));
        raise_error(err);
        return;
    }
    f->write_pos = end;
    f->known_length = std::max(f->known_length, end);
}

void write_line(int file_number, const std::string &text)
{
    write_text(file_number, text + "\r\n");
}

void read_bytes(int file_number, long long position, std::string &buffer)
{
    OpenFile *f = file_at(file_number);
    if (f == nullptr || f->mode != MODE_BINARY_READ) {
        raise_error(ERR_BAD_FILE_NUMBER);
        return;
    }
    if (position < 1) {
        raise_error(ERR_BAD_CALL);
        return;
    }
    if (f->kind != KIND_DISK || buffer.empty())
        return;
    size_t got = 0;
    int err = plat_read_at(f->handle, position - 1, &buffer[0], buffer.size(), got);
    if (err != 0)
        raise_error(err);
}

void write_bytes(int file_number, long long position, const std::string &buffer)
{
    OpenFile *f = writable_file(file_number);
    if (f == nullptr)
        return;
    if (position < 1) {
        raise_error(ERR_BAD_CALL);
        return;
    }
    f->write_pos = position - 1;
    write_text(file_number, buffer);
}

// ---------------------------------------------------------------------------
// Names.

// The host path of a disk file name; devices and bad names fail.
static bool disk_path(const std::string &name, std::string &host)
{
    DosDevice device;
    int err = resolve_dos_name(name, host, device);
    if (err == 0 && device != DEVICE_NONE)
        err = ERR_ACCESS_DENIED;
    if (err != 0) {
        raise_error(err);
        return false;
    }
    return true;
}

void delete_file(const std::string &name)
{
    std::string host;
    if (!disk_path(name, host))
        return;
    PlatStat st;
    if (plat_stat(host, st) && st.read_only) {
        raise_error(ERR_ACCESS_DENIED);
        return;
    }
    if (name_already_open(host)) {
        raise_error(ERR_ALREADY_OPEN);
        return;
    }
    int err = plat_unlink(host);
    if (err != 0)
        raise_error(err);
}

void rename_file(const std::string &from, const std::string &to)
{
    std::string a, b;
    if (!disk_path(from, a) || !disk_path(to, b))
        return;
    int err = plat_rename(a, b);
    if (err != 0)
        raise_error(err);
}

// The state of the file a DOS name reaches: the name as written first.
static bool stat_dos_name(const std::string &name, PlatStat &st)
{
    DosName dn = canonical_dos_name(name);
    std::string host;
    if (dos_device_of(dn) != DEVICE_NONE || exact_host_path(dn, host) != 0)
        return false;
    if (plat_stat(host, st))
        return true;
    return map_to_host(dn, host, true) == 0 && plat_stat(host, st);
}

bool same_file(const std::string &a, const std::string &b)
{
    PlatStat sa, sb;
    return stat_dos_name(a, sa) && stat_dos_name(b, sb) && sa.dev == sb.dev &&
           sa.ino == sb.ino;
}

bool is_read_only(const std::string &name)
{
    PlatStat st;
    return stat_dos_name(name, st) && st.read_only;
}

// A fresh name for a temporary file in the directory of `name`; it holds
// no letters, so that it has no other spelling to look for.
static std::string temporary_name_beside(const std::string &name)
{
    static unsigned serial = 0;
    static const std::string pid = std::to_string(plat_pid());
    size_t cut = name.find_last_of("\\/");
    std::string dir;
    if (cut != std::string::npos)
        dir = name.substr(0, cut + 1);
    else if (name.size() >= 2 && name[1] == ':')
        dir = name.substr(0, 2);
    return dir + "~" + pid + "_" + std::to_string(++serial) + ".$$$";
}

// Creates the file only if no file or link of that name exists, so that a
// name planted in the directory cannot redirect what is written.
std::string open_temporary_file(const std::string &beside, int file_number)
{
    if (file_number < 1 || file_number > MAX_FILES ||
        files[file_number].kind != KIND_CLOSED) {
        raise_error(ERR_BAD_FILE_NUMBER);
        return "";
    }
    int err = ERR_ACCESS_DENIED;
    for (int attempt = 0; attempt < 100; attempt++) {
        std::string name = temporary_name_beside(beside), host;
        DosName dn = canonical_dos_name(name);
        err = map_to_host(dn, host, true);
        if (err != 0)
            break;
        OpenFile f;
        f.mode = MODE_BINARY_WRITE;
        PlatStat st;
        err = plat_open(host, PLAT_WRITE, true, true, f.handle, st);
        if (err == 0) {
            f.kind = KIND_DISK;
            f.dev = st.dev;
            f.ino = st.ino;
            files[file_number] = std::move(f);
            return name;
        }
        if (err != ERR_ALREADY_EXISTS)
            break;
    }
    raise_error(err);
    return "";
}

bool probe_file(const std::string &name, OpenMode mode)
{
    int n = free_file_number();
    open_file(name, mode, n);
    bool found = error_flag == 0;
    close_file(n);
    return found;
}
