// Guarded file access: files known by number, the open modes with their
// exact semantics, reading by lines, fields and fixed records, writing at
// a screen's end, joining, copying, deleting, and dry runs.

#include "files.h"

#include "console.h"
#include "dos_names.h"
#include "screen_end.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>

enum FileKind { KIND_CLOSED, KIND_DISK, KIND_DRY, KIND_NUL, KIND_CON };

struct OpenFile {
    FileKind kind = KIND_CLOSED;
    OpenMode mode = MODE_READ;
    PlatHandle handle = NO_HANDLE;
    unsigned long long volume = 0, file = 0;
    std::string host_path, dos_name;

    // Reading by lines and fields: a window on the file, which ends at its
    // first end-of-file mark.
    std::string buf;
    size_t buf_pos = 0, buf_len = 0;
    long long next_offset = 0;
    bool source_done = false;
    bool read_failed = false; // the disk gave an error, not the end

    // Fixed records: a block of whole records read at once.
    int record_length = 0;
    std::string chunk;
    unsigned char *chunk_base = nullptr;
    size_t chunk_size = 0;
    long long chunk_offset = 0;
    size_t chunk_bytes = 0;
    const unsigned char *record = nullptr;
    bool end_state = false;
    long long known_length = 0;
    long long failed_end = 0;

    // Appending: what the writes gathered, written at the close.
    std::string gathered;
    // Writing by position.
    long long write_pos = 0;
};

static const int MAX_FILES = 255;
static const size_t READ_BLOCK = 1 << 16;
static const size_t RECORD_BLOCK = 1 << 18;
static const size_t PAGE = 4096;
static const size_t COPY_CHUNK = 1 << 20;
static const int LOCK_WAIT_MS = 30000;
static const char END_MARK = 26;

static OpenFile files[MAX_FILES + 1];
static bool dry_run = false;

static OpenFile *file_at(int file_number)
{
    if (file_number < 1 || file_number > MAX_FILES || files[file_number].kind == KIND_CLOSED)
        return nullptr;
    return &files[file_number];
}

int free_file_number()
{
    for (int n = 1; n <= MAX_FILES; n++)
        if (files[n].kind == KIND_CLOSED)
            return n;
    return 0;
}

// ---------------------------------------------------------------------------
// Names.

// The device a DOS name stands for, and its host path spelt as written.
static Status exact_name(const std::string &name, DosName &dn, DosDevice &device, std::string &host)
{
    dn = canonical_dos_name(name);
    device = dos_device_of(dn);
    if (device != DEVICE_NONE)
        return success();
    return dos_names().exact_path(dn, host);
}

// The host path of a disk file, found by any spelling, and what the host
// knows of that name (st.exists is false when it names nothing yet);
// devices fail.
static Status disk_path(const std::string &name, std::string &host, PlatStat &st)
{
    DosName dn;
    DosDevice device;
    Status s = exact_name(name, dn, device, host);
    if (s.failed())
        return s;
    if (device != DEVICE_NONE)
        return failure(ERR_NOT_REGULAR);
    if (plat_lstat(host, st).ok())
        return success();
    std::string exact = host;
    s = dos_names().find_path(dn, host, true);
    if (s.ok() && (host == exact || plat_lstat(host, st).failed()))
        st = PlatStat();
    return s;
}

static Status disk_path(const std::string &name, std::string &host)
{
    PlatStat st;
    return disk_path(name, host, st);
}

static bool is_missing(Status s)
{
    return s.error == ERR_NOT_FOUND || s.error == ERR_PATH_NOT_FOUND;
}

// ---------------------------------------------------------------------------
// Dry runs.

// A file as a dry run has left it.
struct DryFile {
    std::string dos_name;
    bool existed = false, exists = false, loaded = false;
    long long old_size = 0;
    std::string content;
    std::string replaced_by;
};

static std::map<std::string, DryFile> dry_files;
static std::vector<std::string> dry_order;

void set_dry_run(bool dry)
{
    dry_run = dry;
}

static DryFile *dry_file(const std::string &host)
{
    auto at = dry_files.find(host);
    return at == dry_files.end() ? nullptr : &at->second;
}

static Status read_whole(PlatHandle h, long long size, std::string &bytes);

// Whether plat_open_write would open or create the file, without opening
// it for writing (a dry run). st tells about the file when it exists.
static Status check_write(const std::string &host, PlatCreate create, PlatStat &st)
{
    Status s = plat_lstat(host, st);
    if (s.ok()) {
        if (create == PLAT_CREATE_NEW)
            return failure(ERR_ALREADY_EXISTS);
        if (st.is_link || !st.is_regular)
            return failure(ERR_NOT_REGULAR);
        if (st.read_only)
            return failure(ERR_READ_ONLY);
        return plat_may_write(host);
    }
    if (s.error != ERR_NOT_FOUND || create == PLAT_EXISTING)
        return s;
    std::string dir = plat_dir_of(host);
    if (dir.empty())
        dir = ".";
    PlatStat dst;
    if (plat_stat(dir, dst).failed() || !dst.is_dir)
        return failure(ERR_PATH_NOT_FOUND);
    return plat_may_create_in(dir);
}

// The dry run's view of a file about to change, loaded from the disk the
// first time; fails as opening it for writing would.
static Status dry_change(const std::string &host, const std::string &dos_name, PlatCreate create,
                         bool load, DryFile *&df)
{
    df = dry_file(host);
    if (df == nullptr) {
        PlatStat st;
        Status s = check_write(host, create, st);
        if (s.failed())
            return s;
        DryFile fresh;
        fresh.dos_name = dos_name;
        fresh.existed = fresh.exists = st.exists;
        fresh.old_size = st.size;
        df = &dry_files.emplace(host, fresh).first->second;
        dry_order.push_back(host);
    } else if (!df->exists && create == PLAT_EXISTING) {
        return failure(ERR_NOT_FOUND);
    }
    if (load && !df->loaded) {
        if (df->exists && df->replaced_by.empty()) {
            PlatHandle h;
            PlatStat st;
            Status s = plat_open_read(host, h, st);
            if (s.ok())
                s = read_whole(h, st.size, df->content);
            plat_close(h);
            if (s.failed())
                return s;
        }
        df->loaded = true;
    }
    df->exists = true;
    return success();
}

std::vector<DryRunChange> dry_run_changes()
{
    std::vector<DryRunChange> changes;
    for (const std::string &host : dry_order) {
        const DryFile &df = dry_files[host];
        std::string action, source;
        if (!df.exists) {
            if (!df.existed)
                continue;
            action = "removed";
        } else if (!df.replaced_by.empty()) {
            action = df.existed ? "replaced by " : "created from ";
            source = df.replaced_by;
        } else if (df.existed) {
            action = std::to_string((long long)df.content.size() - df.old_size) + " bytes appended";
        } else {
            action = "created with " + std::to_string(df.content.size()) + " bytes";
        }
        changes.push_back({df.dos_name, action, source});
    }
    return changes;
}

// ---------------------------------------------------------------------------
// Opening and closing.

static bool writes(OpenMode mode)
{
    return mode == MODE_APPEND_SHARED || mode == MODE_WRITE || mode == MODE_BINARY_WRITE;
}

// Whether this program has the file open under any number.
static bool already_open(unsigned long long volume, unsigned long long file)
{
    for (int n = 1; n <= MAX_FILES; n++) {
        const OpenFile &f = files[n];
        if (f.kind == KIND_DISK && f.volume == volume && f.file == file)
            return true;
    }
    return false;
}

static bool host_path_open(const std::string &host)
{
    for (int n = 1; n <= MAX_FILES; n++)
        if ((files[n].kind == KIND_DISK || files[n].kind == KIND_DRY) && files[n].host_path == host)
            return true;
    return false;
}

// Opens one host path in a mode. The read modes that create a missing
// file create it as a writing open would: never through a link.
static Status open_host_file(OpenFile &f, const std::string &host, bool may_create)
{
    PlatStat st;
    PlatHandle handle = NO_HANDLE;
    bool created = false;
    Status s;
    switch (f.mode) {
    case MODE_READ_SHARED:
    case MODE_READ:
        s = plat_open_read(host, handle, st);
        break;
    case MODE_RANDOM_READ_SHARED:
    case MODE_BINARY_READ:
        s = plat_open_read(host, handle, st);
        if (s.error == ERR_NOT_FOUND && may_create && !dry_run)
            s = plat_open_write(host, PLAT_CREATE_MISSING, handle, st, created);
        break;
    case MODE_APPEND_SHARED:
    case MODE_WRITE:
    case MODE_BINARY_WRITE:
        if (!dry_run && may_create) {
            // The name was just looked for and not found: it is most
            // likely new, and made new where no other entry took its place.
            s = plat_open_write(host, PLAT_CREATE_NEW, handle, st, created);
            if (s.error != ERR_ALREADY_EXISTS)
                break;
        }
        if (dry_run) {
            DryFile *df;
            s = dry_change(host, f.dos_name, may_create ? PLAT_CREATE_MISSING : PLAT_EXISTING,
                           f.mode == MODE_APPEND_SHARED, df);
            if (s.ok() && host_path_open(host))
                s = failure(ERR_ALREADY_OPEN);
            if (s.ok() && f.mode == MODE_WRITE)
                df->content.clear();
            if (s.ok()) {
                f.kind = KIND_DRY;
                f.host_path = host;
            }
            return s;
        }
        s = plat_open_write(host, may_create ? PLAT_CREATE_MISSING : PLAT_EXISTING, handle, st,
                            created);
        break;
    }
    if (s.failed())
        return s;
    if (created)
        dos_names().note_created(host);
    if (writes(f.mode) && already_open(st.volume, st.file)) {
        plat_close(handle);
        return failure(ERR_ALREADY_OPEN);
    }
    if (f.mode == MODE_WRITE) {
        s = plat_truncate(handle, 0);
        if (s.failed()) {
            plat_close(handle);
            return s;
        }
        st.size = 0;
    }
    f.kind = KIND_DISK;
    f.handle = handle;
    f.volume = st.volume;
    f.file = st.file;
    f.host_path = host;
    f.known_length = st.size;
    if (f.mode == MODE_RANDOM_READ_SHARED)
        plat_advise_sequential(handle);
    return success();
}

// Opens a name found regardless of case; when a directory kept from an
// earlier lookup has gone, the lookup is made once more.
static Status open_found_file(OpenFile &f, const DosName &dn)
{
    std::string host;
    Status s = dos_names().find_path(dn, host, true);
    if (s.ok())
        s = open_host_file(f, host, true);
    PlatStat dir;
    if (is_missing(s) && dn.parts.size() > 1 && plat_stat(plat_dir_of(host), dir).failed()) {
        dos_names().forget_directories();
        s = dos_names().find_path(dn, host);
        if (s.ok())
            s = open_host_file(f, host, true);
    }
    return s;
}

Status open_file(const std::string &name, OpenMode mode, int file_number, int record_length)
{
    if (file_number < 1 || file_number > MAX_FILES)
        return failure(ERR_BAD_FILE_NUMBER);
    if (files[file_number].kind != KIND_CLOSED)
        return failure(ERR_ALREADY_OPEN);
    OpenFile f;
    f.mode = mode;
    f.dos_name = name;
    f.record_length = record_length > 0 ? record_length : 128;
    DosName dn;
    DosDevice device;
    std::string host;
    Status s = exact_name(name, dn, device, host);
    if (s.failed())
        return s;
    if (device == DEVICE_NUL) {
        f.kind = KIND_NUL;
    } else if (device == DEVICE_CON) {
        f.kind = KIND_CON;
    } else if (device == DEVICE_RESERVED) {
        return failure(ERR_NOT_REGULAR);
    } else {
        // The name as written first: when it exists, it is the file.
        s = open_host_file(f, host, false);
        if (is_missing(s))
            s = open_found_file(f, dn);
        if (s.failed())
            return s;
    }
    files[file_number] = std::move(f);
    return success();
}

static Status write_at_end(PlatHandle h, bool join, const std::string &text);
static void dry_write_at_end(DryFile &df, bool join, const std::string &text);

Status close_file(int file_number)
{
    OpenFile *f = file_at(file_number);
    if (f == nullptr)
        return success();
    Status s = success();
    bool appending = f->mode == MODE_APPEND_SHARED && !f->gathered.empty();
    if (f->kind == KIND_DISK) {
        if (appending)
            s = write_at_end(f->handle, false, f->gathered);
        plat_close(f->handle);
    } else if (f->kind == KIND_DRY && appending) {
        dry_write_at_end(*dry_file(f->host_path), false, f->gathered);
    }
    *f = OpenFile();
    return s;
}

void close_all_files()
{
    for (int n = 1; n <= MAX_FILES; n++)
        if (close_file(n).failed()) {
            // The exit closes without reporting.
        }
}

// ---------------------------------------------------------------------------
// Reading by lines and fields.

static OpenFile *text_file(int file_number)
{
    OpenFile *f = file_at(file_number);
    if (f == nullptr || (f->mode != MODE_READ_SHARED && f->mode != MODE_READ))
        return nullptr;
    return f;
}

// Makes at least one byte available; false at the end of the file or at
// its first end-of-file mark. A read error ends the file too, and fails the
// read that met it.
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
    if (plat_read_at(f.handle, f.next_offset, &f.buf[0], READ_BLOCK, got).failed()) {
        got = 0;
        f.read_failed = true;
    }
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

// What a read that found no byte, or met a read error, comes to.
static Status end_of_text(const OpenFile &f)
{
    return failure(f.read_failed ? ERR_DEVICE_IO : ERR_PAST_END);
}

Status read_line(int file_number, std::string &target)
{
    OpenFile *f = text_file(file_number);
    if (f == nullptr)
        return failure(ERR_BAD_FILE_NUMBER);
    if (peek_byte(*f) < 0)
        return end_of_text(*f);
    std::string line;
    try {
        while (fill(*f)) {
            const char *p = f->buf.data() + f->buf_pos;
            size_t n = f->buf_len - f->buf_pos;
            size_t take = 0;
            while (take < n && p[take] != 13 && p[take] != 10)
                take++;
            for (size_t i = 0; i < take; i++)
                if (p[i] != 0)
                    line += p[i];
            f->buf_pos += take;
            if (take < n) {
                f->buf_pos++;
                if (p[take] == 13)
                    take_lf_after_cr(*f);
                break;
            }
        }
    } catch (const std::bad_alloc &) {
        return failure(ERR_DEVICE_IO);
    }
    if (f->read_failed)
        return failure(ERR_DEVICE_IO);
    target = std::move(line);
    return success();
}

static void skip_spaces(OpenFile &f)
{
    while (peek_byte(f) == ' ')
        f.buf_pos++;
}

// After a field: spaces, then a comma or a line end (CR, CR LF or LF)
// that ends it.
static void take_field_end(OpenFile &f)
{
    skip_spaces(f);
    int c = peek_byte(f);
    if (c == ',' || c == 10) {
        f.buf_pos++;
    } else if (c == 13) {
        f.buf_pos++;
        take_lf_after_cr(f);
    }
}

// Reads the raw text of one field; numeric fields also end at a space.
static Status read_field_text(OpenFile &f, bool numeric, std::string &text)
{
    if (peek_byte(f) < 0)
        return end_of_text(f);
    text.clear();
    for (int c; (c = peek_byte(f)) == ' ' || c == 0;)
        f.buf_pos++;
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
        return f.read_failed ? failure(ERR_DEVICE_IO) : success();
    }
    for (int c; (c = peek_byte(f)) >= 0;) {
        if (c == ',' || c == 13 || c == 10 || (numeric && c == ' '))
            break;
        f.buf_pos++;
        if (c != 0)
            text += (char)c;
    }
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    take_field_end(f);
    return f.read_failed ? failure(ERR_DEVICE_IO) : success();
}

Status read_field(int file_number, std::string &target)
{
    OpenFile *f = text_file(file_number);
    if (f == nullptr)
        return failure(ERR_BAD_FILE_NUMBER);
    std::string text;
    Status s = read_field_text(*f, false, text);
    if (s.ok())
        target = std::move(text);
    return s;
}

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

Status read_field(int file_number, int16_t &target)
{
    OpenFile *f = text_file(file_number);
    if (f == nullptr)
        return failure(ERR_BAD_FILE_NUMBER);
    std::string text;
    Status s = read_field_text(*f, true, text);
    if (s.failed())
        return s;
    int16_t value;
    if (!whole_number(text, value))
        return failure(ERR_BAD_CALL);
    target = value;
    return success();
}

// ---------------------------------------------------------------------------
// Fixed records.

// A page-aligned block of whole records reads from the page cache fastest.
static void make_record_block(OpenFile &f)
{
    size_t len = (size_t)f.record_length;
    size_t block = RECORD_BLOCK / len * len;
    f.chunk_size = block < len ? len : block;
    f.chunk.assign(f.chunk_size + PAGE, '\0');
    uintptr_t at = (uintptr_t)f.chunk.data();
    f.chunk_base = (unsigned char *)&f.chunk[0] + (PAGE - at % PAGE) % PAGE;
    f.record = f.chunk_base;
}

// The records of a block that could not be read, which the scan passes
// over: the whole block. The file's length stays as the last good read saw
// it; a disk that fails the reads may fail its length too.
static void note_failed_block(OpenFile &f, long long record_number)
{
    long long per_block = (long long)(f.chunk_size / (size_t)f.record_length);
    f.failed_end = record_number + per_block - 1;
}

Status read_record(int file_number, long long record_number, const unsigned char *&record)
{
    OpenFile *f = file_at(file_number);
    if (f == nullptr || f->mode != MODE_RANDOM_READ_SHARED)
        return failure(ERR_BAD_FILE_NUMBER);
    size_t len = (size_t)f->record_length;
    if (f->chunk.empty())
        make_record_block(*f);
    record = f->record;
    if (record_number < 1 || record_number > LLONG_MAX / (long long)len)
        return failure(ERR_BAD_CALL);
    long long offset = (record_number - 1) * (long long)len;
    unsigned char *base = f->chunk_base;
    if (offset >= f->chunk_offset &&
        offset + (long long)len <= f->chunk_offset + (long long)f->chunk_bytes) {
        record = f->record = base + (offset - f->chunk_offset);
        f->end_state = false;
        return success();
    }
    size_t got = 0;
    if (f->kind == KIND_DISK) {
        Status s = plat_read_at(f->handle, offset, base, f->chunk_size, got);
        if (s.failed())
            s = plat_read_at(f->handle, offset, base, f->chunk_size, got);
        if (s.failed()) {
            f->chunk_bytes = 0;
            note_failed_block(*f, record_number);
            return s;
        }
        PlatStat st;
        if (plat_fstat(f->handle, st).ok())
            f->known_length = st.size;
    }
    f->chunk_offset = offset;
    record = f->record = base;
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
    return success();
}

long long failed_records_end(int file_number)
{
    OpenFile *f = file_at(file_number);
    return f == nullptr ? 0 : f->failed_end;
}

bool at_end(int file_number)
{
    OpenFile *f = file_at(file_number);
    if (f == nullptr)
        return true;
    if (f->mode == MODE_RANDOM_READ_SHARED)
        return f->end_state;
    if (f->mode == MODE_READ_SHARED || f->mode == MODE_READ)
        return !fill(*f);
    return false;
}

long long file_length(int file_number)
{
    OpenFile *f = file_at(file_number);
    if (f == nullptr || f->kind != KIND_DISK)
        return 0;
    if (f->mode == MODE_RANDOM_READ_SHARED)
        return f->known_length;
    PlatStat st;
    if (plat_fstat(f->handle, st).failed())
        return 0;
    return st.size;
}

// ---------------------------------------------------------------------------
// Writing.

Status write_text(int file_number, const std::string &text)
{
    OpenFile *f = file_at(file_number);
    if (f == nullptr || !writes(f->mode))
        return failure(ERR_BAD_FILE_NUMBER);
    if (text.empty())
        return success();
    switch (f->kind) {
    case KIND_CON:
        console_device_write(text);
        return success();
    case KIND_NUL:
        return success();
    case KIND_DRY:
        if (f->mode == MODE_APPEND_SHARED)
            f->gathered += text;
        return success();
    default:
        break;
    }
    if (f->mode == MODE_APPEND_SHARED) {
        f->gathered += text;
        return success();
    }
    // Writing by position; no part of a failed write stays behind the
    // file's former end.
    long long end = f->write_pos + (long long)text.size();
    Status s = plat_write_at(f->handle, f->write_pos, text.data(), text.size());
    if (s.failed()) {
        if (end > f->known_length &&
            plat_truncate(f->handle, std::max(f->write_pos, f->known_length)).failed()) {
            // The cut is all that could be done.
        }
        return s;
    }
    f->write_pos = end;
    f->known_length = std::max(f->known_length, end);
    return success();
}

Status write_line(int file_number, const std::string &text)
{
    return write_text(file_number, text + "\r\n");
}

Status read_bytes(int file_number, long long position, std::string &buffer)
{
    OpenFile *f = file_at(file_number);
    if (f == nullptr || f->mode != MODE_BINARY_READ)
        return failure(ERR_BAD_FILE_NUMBER);
    if (position < 1)
        return failure(ERR_BAD_CALL);
    if (f->kind != KIND_DISK || buffer.empty())
        return success();
    size_t got = 0;
    Status s = plat_read_at(f->handle, position - 1, &buffer[0], buffer.size(), got);
    if (s.ok() && got < buffer.size())
        return failure(ERR_PAST_END);
    return s;
}

Status write_bytes(int file_number, long long position, const std::string &buffer)
{
    OpenFile *f = file_at(file_number);
    if (f == nullptr || !writes(f->mode) || f->mode == MODE_APPEND_SHARED)
        return failure(ERR_BAD_FILE_NUMBER);
    if (position < 1)
        return failure(ERR_BAD_CALL);
    f->write_pos = position - 1;
    return write_text(file_number, buffer);
}

// ---------------------------------------------------------------------------
// The end of a screen: where an append or a join writes.

static Status read_whole(PlatHandle h, long long size, std::string &bytes)
{
    try {
        bytes.assign((size_t)std::max(size, 0LL), '\0');
        size_t got = 0;
        Status s = plat_read_at(h, 0, &bytes[0], bytes.size(), got);
        bytes.resize(got);
        // A file that grew meanwhile: the rest too.
        char more[READ_BLOCK];
        while (s.ok() && got == bytes.size()) {
            size_t extra = 0;
            s = plat_read_at(h, (long long)bytes.size(), more, sizeof more, extra);
            if (extra == 0)
                break;
            bytes.append(more, extra);
            got = bytes.size();
        }
        return s;
    } catch (const std::bad_alloc &) {
        return failure(ERR_DEVICE_IO);
    }
}

// The first end-of-file mark before `end`, or -1.
static Status first_mark_before(PlatHandle h, long long end, long long &mark)
{
    std::string block(READ_BLOCK, '\0');
    mark = -1;
    for (long long at = 0; at < end;) {
        size_t want = (size_t)std::min<long long>((long long)block.size(), end - at), got = 0;
        Status s = plat_read_at(h, at, &block[0], want, got);
        if (s.failed())
            return s;
        if (got == 0)
            break;
        const void *m = memchr(block.data(), END_MARK, got);
        if (m != nullptr) {
            mark = at + ((const char *)m - block.data());
            break;
        }
        at += (long long)got;
    }
    return success();
}

// The plan for an append or a join, from the file's size and its last
// bytes (and, for a join, its first mark).
static Status plan_end(PlatHandle h, bool join, long long &size, EndPlan &plan)
{
    PlatStat st;
    Status s = plat_fstat(h, st);
    if (s.failed())
        return s;
    size = st.size;
    long long window = std::min(size, SCREEN_END_WINDOW);
    std::string tail((size_t)window, '\0');
    size_t got = 0;
    s = plat_read_at(h, size - window, &tail[0], tail.size(), got);
    if (s.failed())
        return s;
    if ((long long)got != window)
        return failure(ERR_CHANGED);
    if (!join) {
        plan = plan_append(size, tail);
        return success();
    }
    long long mark;
    s = first_mark_before(h, content_end(size, tail), mark);
    if (s.ok())
        plan = plan_join(size, tail, mark);
    return s;
}

// The plan of a write at the end, with the bytes it cuts off (to put them
// back if the write fails) and the bytes it writes. When the plan takes
// bytes away (a mark, a SAUCE block), it is made again if the file changed
// while it was made. Bytes too many to hold fail it before anything is
// changed.
static Status plan_write(PlatHandle h, bool join, const std::string &text, long long &size,
                         EndPlan &plan, std::string &removed, std::string &bytes)
{
    try {
        for (int attempt = 0;; attempt++) {
            Status s = plan_end(h, join, size, plan);
            if (s.error == ERR_CHANGED && attempt < 3)
                continue;
            if (s.failed())
                return s;
            if (plan.cut == size)
                break; // a plain append: nothing is taken away
            removed.assign((size_t)(size - plan.cut), '\0');
            size_t got = 0;
            s = plat_read_at(h, plan.cut, &removed[0], removed.size(), got);
            if (s.failed())
                return s;
            PlatStat st;
            if (plat_fstat(h, st).ok() && st.size == size && got == removed.size())
                break;
            if (attempt >= 3)
                return failure(ERR_CHANGED);
        }
        bytes = text + sauce_with_size(plan, plan.cut + (long long)text.size());
    } catch (const std::bad_alloc &) {
        return failure(ERR_DEVICE_IO);
    }
    return success();
}

// Writes text at the end of an open screen by its plan, in one write at
// the file's end as it is then, so that what other writers appended before
// stays in front of it. A write that fails leaves the file as it was.
static Status write_at_end(PlatHandle h, bool join, const std::string &text)
{
    long long size = 0;
    EndPlan plan;
    std::string removed, bytes;
    Status s = plan_write(h, join, text, size, plan, removed, bytes);
    if (s.failed())
        return s;
    s = plan.cut < size ? plat_truncate(h, plan.cut) : success();
    if (s.ok())
        s = plat_append(h, bytes.data(), bytes.size());
    if (s.failed()) {
        if (plat_truncate(h, plan.cut).ok() &&
            plat_append(h, removed.data(), removed.size()).ok()) {
            // Put back as it was.
        }
    }
    return s;
}

static void dry_write_at_end(DryFile &df, bool join, const std::string &text)
{
    long long size = (long long)df.content.size();
    long long window = std::min(size, SCREEN_END_WINDOW);
    std::string tail = df.content.substr((size_t)(size - window));
    EndPlan plan;
    if (join) {
        long long end = content_end(size, tail);
        size_t mark = df.content.find(END_MARK);
        plan = plan_join(size, tail,
                         mark != std::string::npos && (long long)mark < end ? (long long)mark : -1);
    } else {
        plan = plan_append(size, tail);
    }
    df.content.resize((size_t)plan.cut);
    df.content += text + sauce_with_size(plan, plan.cut + (long long)text.size());
}

// ---------------------------------------------------------------------------
// Joining.

// The text of a template: read whole, through a link if it is one.
static Status read_template(const std::string &name, std::string &text)
{
    std::string host;
    Status s = disk_path(name, host);
    PlatHandle h = NO_HANDLE;
    PlatStat st;
    if (s.ok())
        s = plat_open_read(host, h, st);
    std::string bytes;
    if (s.ok())
        s = read_whole(h, st.size, bytes);
    plat_close(h);
    if (s.ok())
        text = template_text(bytes);
    return s;
}

Status join_files(const std::string &first, const std::string &second)
{
    std::string text, host;
    Status s = read_template(second, text);
    if (s.ok())
        s = disk_path(first, host);
    if (s.failed())
        return s;
    if (dry_run) {
        DryFile *df;
        s = dry_change(host, first, PLAT_CREATE_MISSING, true, df);
        if (s.ok())
            dry_write_at_end(*df, true, text);
        return s;
    }
    PlatHandle h;
    PlatStat st;
    bool created = false;
    s = plat_open_write(host, PLAT_CREATE_MISSING, h, st, created);
    if (s.failed())
        return s;
    if (created)
        dos_names().note_created(host);
    s = write_at_end(h, true, text);
    plat_close(h);
    return s;
}

// ---------------------------------------------------------------------------
// Names: probes, deletion, identity.

Status probe_file(const std::string &name, OpenMode mode)
{
    int n = free_file_number();
    if (n == 0)
        return failure(ERR_TOO_MANY_FILES);
    Status s = open_file(name, mode, n);
    if (close_file(n).failed()) {
        // A probe writes nothing.
    }
    return s;
}

Status delete_file(const std::string &name)
{
    std::string host;
    Status s = disk_path(name, host);
    if (s.failed())
        return s;
    PlatStat st;
    s = plat_lstat(host, st);
    if (dry_run) {
        DryFile *df = dry_file(host);
        if (df != nullptr ? !df->exists : s.failed())
            return failure(ERR_NOT_FOUND);
    } else if (s.failed()) {
        return s;
    }
    if (st.exists && st.is_dir)
        return failure(ERR_NOT_REGULAR);
    if (st.exists && st.read_only)
        return failure(ERR_READ_ONLY);
    if (host_path_open(host) || (st.exists && already_open(st.volume, st.file)))
        return failure(ERR_ALREADY_OPEN);
    if (dry_run) {
        DryFile *df;
        s = dry_change(host, name, PLAT_EXISTING, false, df);
        if (s.ok()) {
            df->exists = false;
            df->content.clear();
            df->replaced_by.clear();
        }
        return s;
    }
    s = plat_unlink(host);
    if (s.ok())
        dos_names().note_removed(host);
    return s;
}

bool same_file(const std::string &a, const std::string &b)
{
    std::string ha, hb;
    PlatStat sa, sb;
    return disk_path(a, ha).ok() && disk_path(b, hb).ok() && plat_stat(ha, sa).ok() &&
           plat_stat(hb, sb).ok() && sa.volume == sb.volume && sa.file == sb.file;
}

// ---------------------------------------------------------------------------
// Copies through a temporary file.

// A fresh name for a temporary file in a host directory; it holds no
// letters, so that it has no other spelling to look for.
static std::string temporary_name(const std::string &dir)
{
    static unsigned serial = 0;
    static const std::string pid = std::to_string(plat_pid());
    return plat_join(dir, "~" + pid + "_" + std::to_string(++serial) + ".$$$");
}

// Copies up to count bytes at offset: inside the kernel where the platform
// can for these two files, else through a buffer; copied is 0 at the
// source's end.
static Status copy_chunk(PlatHandle from, PlatHandle to, long long offset, size_t count,
                         size_t &copied)
{
    bool in_kernel = false;
    Status s = plat_copy_chunk(from, to, offset, count, copied, in_kernel);
    if (s.failed() || in_kernel)
        return s;
    static char buffer[READ_BLOCK];
    size_t got = 0;
    s = plat_read_at(from, offset, buffer, std::min(count, sizeof buffer), got);
    if (s.ok() && got > 0)
        s = plat_write_at(to, offset, buffer, got);
    copied = s.ok() ? got : 0;
    return s;
}

// Copies the bytes of an open source, as long as it was at the start,
// into an open file; a source that ends before that has shrunk under the
// copy, one whose length or change stamp moved was written while it was
// copied (an editor rewriting it in place), and a signal to stop ends the
// copy.
static Status copy_bytes(PlatHandle from, PlatHandle to, const PlatStat &before)
{
    long long length = before.size;
    for (long long offset = 0; offset < length;) {
        if (plat_stop_signal() != 0)
            return failure(ERR_STOPPED);
        size_t want = (size_t)std::min<long long>(length - offset, (long long)COPY_CHUNK);
        size_t copied = 0;
        Status s = copy_chunk(from, to, offset, want, copied);
        if (s.failed())
            return s;
        if (copied == 0)
            return failure(ERR_CHANGED);
        offset += (long long)copied;
    }
    PlatStat after;
    if (plat_fstat(from, after).failed() || after.size != length ||
        after.change_stamp != before.change_stamp)
        return failure(ERR_CHANGED);
    return success();
}

// Creates a temporary file beside the destination only where no file or
// link of that name exists, so that a name planted in the directory cannot
// redirect what is written.
static Status open_temporary(const std::string &dir, std::string &temp, PlatHandle &h, PlatStat &st)
{
    Status s = failure(ERR_ACCESS_DENIED);
    for (int attempt = 0; attempt < 100; attempt++) {
        temp = temporary_name(dir);
        bool created;
        s = plat_open_write(temp, PLAT_CREATE_NEW, h, st, created);
        if (s.ok())
            return s; // the rename, or the removal, notes the directory's change
        if (s.error != ERR_ALREADY_EXISTS)
            break;
    }
    return s;
}

static void remove_temporary(const std::string &temp)
{
    if (plat_unlink(temp).ok())
        dos_names().note_removed(temp);
}

// Whether the destination may be replaced: it must be a regular file that
// may be written, or not exist (a missing directory makes the temporary
// file fail, or, in a dry run, this check).
static Status replaceable(const std::string &host, const PlatStat &st)
{
    if (!st.exists) {
        std::string dir = plat_dir_of(host);
        PlatStat dst;
        if (dry_run && (plat_stat(dir.empty() ? "." : dir, dst).failed() || !dst.is_dir))
            return failure(ERR_PATH_NOT_FOUND);
        return success();
    }
    if (st.is_link || !st.is_regular)
        return failure(ERR_NOT_REGULAR);
    if (st.read_only)
        return failure(ERR_READ_ONLY);
    return success();
}

static Status copy_to_new_file(PlatHandle src, const PlatStat &sst, const std::string &to);
static Status copy_over_file(PlatHandle src, const PlatStat &sst, const std::string &to,
                             const PlatStat &dst);
static Status open_source(const std::string &name, PlatHandle &handle, PlatStat &st);

Status replace_by_copy(const std::string &source, const std::string &destination)
{
    CopySource held;
    Status s = held.open(source);
    return s.failed() ? s : replace_by_copy(held, destination);
}

Status CopySource::open(const std::string &name)
{
    plat_close(handle_);
    handle_ = NO_HANDLE;
    name_ = name;
    return open_source(name, handle_, st_);
}

CopySource::~CopySource()
{
    plat_close(handle_);
}

Status replace_by_copy(const CopySource &source, const std::string &destination)
{
    if (source.handle_ == NO_HANDLE)
        return failure(ERR_BAD_FILE_NUMBER);
    std::string to;
    PlatStat dst;
    const PlatStat &sst = source.st_;
    Status s = disk_path(destination, to, dst);
    if (s.ok())
        s = replaceable(to, dst);
    if (s.ok() && dst.exists && dst.volume == sst.volume && dst.file == sst.file)
        return success(); // the destination is the source itself
    if (s.ok() && dry_run) {
        DryFile *df;
        s = dry_change(to, destination, PLAT_CREATE_MISSING, false, df);
        if (s.ok()) {
            df->replaced_by = source.name_;
            df->content.clear();
        }
    } else if (s.ok()) {
        s = dst.exists ? failure(ERR_UNSUPPORTED) : copy_to_new_file(source.handle_, sst, to);
        if (s.error == ERR_UNSUPPORTED || s.error == ERR_ALREADY_EXISTS)
            s = copy_over_file(source.handle_, sst, to, dst);
    }
    return s;
}

// A destination that does not exist yet gets its bytes in a file without a
// name, which then takes the destination's name in one step: no reader
// ever sees it half written, and nothing is left if the run ends first.
static Status copy_to_new_file(PlatHandle src, const PlatStat &sst, const std::string &to)
{
    PlatHandle tmp;
    Status s = plat_open_unnamed(plat_dir_of(to), tmp);
    if (s.failed())
        return s;
    s = copy_bytes(src, tmp, sst);
    if (s.ok())
        s = plat_name_unnamed(tmp, to);
    plat_close(tmp);
    if (s.ok())
        dos_names().note_created(to);
    return s;
}

// A destination that exists is replaced by a temporary file beside it,
// renamed over it when the copy is whole; it takes the owner, group and
// mode of the screen it replaces where they differ.
static Status copy_over_file(PlatHandle src, const PlatStat &sst, const std::string &to,
                             const PlatStat &dst)
{
    std::string temp;
    PlatHandle tmp = NO_HANDLE;
    PlatStat made;
    Status s = open_temporary(plat_dir_of(to), temp, tmp, made);
    if (s.ok())
        s = copy_bytes(src, tmp, sst);
    if (s.ok() && dst.exists &&
        (made.owner != dst.owner || made.group != dst.group || made.mode != dst.mode))
        plat_match_owner(tmp, dst);
    plat_close(tmp);
    if (s.ok())
        s = plat_rename(temp, to);
    if (s.ok())
        dos_names().note_renamed(temp, to, dst.exists);
    else if (!temp.empty())
        remove_temporary(temp);
    return s;
}

// Opens a source to copy by its name as written, else found regardless of
// case; a link is followed, as a reading open does.
static Status open_source(const std::string &name, PlatHandle &handle, PlatStat &st)
{
    DosName dn;
    DosDevice device;
    std::string host;
    Status s = exact_name(name, dn, device, host);
    if (s.ok() && device != DEVICE_NONE)
        s = failure(ERR_NOT_REGULAR);
    if (s.ok())
        s = plat_open_read(host, handle, st);
    if (is_missing(s) && dos_names().find_path(dn, host, true).ok())
        s = plat_open_read(host, handle, st);
    return s;
}

// Whether a name is one of this suite's temporary names, and of which
// process.
static bool temporary_of(const std::string &name, int &pid)
{
    size_t under = name.find('_');
    if (name.size() < 7 || name[0] != '~' || under == std::string::npos || under < 2 ||
        name.compare(name.size() - 4, 4, ".$$$") != 0)
        return false;
    long long p = 0;
    for (size_t i = 1; i < under; i++) {
        if (name[i] < '0' || name[i] > '9' || p > INT_MAX / 10)
            return false;
        p = p * 10 + (name[i] - '0');
    }
    for (size_t i = under + 1; i + 4 < name.size(); i++)
        if (name[i] < '0' || name[i] > '9')
            return false;
    if (under + 1 >= name.size() - 4 || p > INT_MAX)
        return false;
    pid = (int)p;
    return true;
}

void sweep_stale_temporaries(const std::string &directory)
{
    std::string dir;
    if (dos_names().find_directory(canonical_dos_name(directory + "\\~"), dir).failed())
        return;
    std::vector<std::string> names;
    if (!plat_list_dir(dir, names))
        return;
    for (const std::string &name : names) {
        int pid;
        if (!temporary_of(name, pid) || pid == plat_pid() || plat_process_alive(pid))
            continue;
        std::string path = plat_join(dir, name);
        PlatStat st;
        if (plat_lstat(path, st).failed() || !st.is_regular)
            continue;
        if (dry_run) {
            DryFile *df;
            if (dry_change(path, directory + "\\" + name, PLAT_EXISTING, false, df).ok())
                df->exists = false;
            continue;
        }
        remove_temporary(path);
    }
}

// ---------------------------------------------------------------------------
// Locks between runs.

Status DirectoryLock::take(const std::string &name_in_directory)
{
    release();
    if (dry_run)
        return success();
    std::string dir;
    Status s = dos_names().find_directory(canonical_dos_name(name_in_directory), dir);
    if (s.failed())
        return s;
    // DOOR_TEST_LOCK_WAIT_MS shortens the wait, for the tests of a wait
    // that runs out; it is a setting for tests only.
    static const int wait_ms = [] {
        std::string ms;
        return plat_getenv("DOOR_TEST_LOCK_WAIT_MS", ms) && !ms.empty() ? atoi(ms.c_str())
                                                                        : LOCK_WAIT_MS;
    }();
    return plat_lock_directory(dir, wait_ms, handle_);
}

void DirectoryLock::release()
{
    plat_unlock_directory(handle_);
    handle_ = NO_HANDLE;
}
