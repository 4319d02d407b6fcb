// Files by number: the open modes with their exact semantics, reading by
// lines, fields and fixed records, writing, probes and deletes.

#include "files.h"

#include "console.h"
#include "console_device.h"
#include "dry_run.h"
#include "host_files.h"
#include "text.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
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
    std::unique_ptr<char[]> buf; // uncleared: only the bytes read are looked at
    size_t buf_size = 0, buf_pos = 0, buf_len = 0;
    long long next_offset = 0;
    bool source_done = false;
    bool read_failed = false;     // the disk gave an error, not the end
    bool byte_order_mark = false; // a UTF-8 byte-order mark at the start was passed over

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

    // Writing: where the next write goes.
    long long write_pos = 0;
};

static const int MAX_FILES = 255;
static const size_t RECORD_BLOCK = 1 << 18;
static const size_t PAGE = 4096;

// The open files by number, each made at its number's first open: a run
// uses a few numbers of the 255, and a table of them all made at the
// start would cost it most of its start-up.
static std::unique_ptr<OpenFile> files[MAX_FILES + 1];

static bool is_closed(int n)
{
    return !files[n] || files[n]->kind == KIND_CLOSED;
}

static OpenFile *file_at(int file_number)
{
    if (file_number < 1 || file_number > MAX_FILES || is_closed(file_number))
        return nullptr;
    return files[file_number].get();
}

int free_file_number()
{
    for (int n = 1; n <= MAX_FILES; n++)
        if (is_closed(n))
            return n;
    return 0;
}

// ---------------------------------------------------------------------------
// Opening and closing.

// Whether this program has the file open under any number.
static bool already_open(unsigned long long volume, unsigned long long file)
{
    for (int n = 1; n <= MAX_FILES; n++) {
        const OpenFile *f = files[n].get();
        if (f != nullptr && f->kind == KIND_DISK && f->volume == volume && f->file == file)
            return true;
    }
    return false;
}

static bool host_path_open(const std::string &host)
{
    for (int n = 1; n <= MAX_FILES; n++) {
        const OpenFile *f = files[n].get();
        if (f != nullptr && (f->kind == KIND_DISK || f->kind == KIND_DRY) && f->host_path == host)
            return true;
    }
    return false;
}

static Status open_dry_file(OpenFile &f, const HostFile &file, bool may_create);

// Opens one host file in a mode. The read modes that create a missing
// file create it as a writing open would: never through a link.
static Status open_host_file(OpenFile &f, const HostFile &file, bool may_create)
{
    PlatStat st;
    PlatHandle handle = NO_HANDLE;
    bool created = false;
    Status s;
    switch (f.mode) {
    case MODE_READ_SHARED:
    case MODE_READ:
        s = plat_open_read_at(file.dir, file.name, handle, st);
        break;
    case MODE_RANDOM_READ_SHARED:
        s = plat_open_read_at(file.dir, file.name, handle, st);
        if (s.error == ERR_NOT_FOUND && may_create && !dry_run().active())
            s = plat_open_write_at(file.dir, file.name, PLAT_CREATE_MISSING, handle, st, created);
        break;
    case MODE_WRITE:
        if (dry_run().active())
            return open_dry_file(f, file, may_create);
        if (may_create) {
            // The name was just looked for and not found: it is most
            // likely new, and made new where no other entry took its place.
            s = plat_open_write_at(file.dir, file.name, PLAT_CREATE_NEW, handle, st, created);
            if (s.error != ERR_ALREADY_EXISTS)
                break;
        }
        s = plat_open_write_at(file.dir, file.name,
                               may_create ? PLAT_CREATE_MISSING : PLAT_EXISTING, handle, st,
                               created);
        break;
    }
    if (s.failed())
        return s;
    if (created)
        dos_names().note_created(file.path);
    if (f.mode == MODE_WRITE && already_open(st.volume, st.file)) {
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
    f.host_path = file.path;
    f.known_length = st.size;
    if (f.mode == MODE_RANDOM_READ_SHARED)
        plat_advise_sequential(handle);
    return success();
}

// In a dry run a file opened for writing is the dry run's view of it; no
// file is opened.
static Status open_dry_file(OpenFile &f, const HostFile &file, bool may_create)
{
    Status s = dry_run().open_for_write(file, f.dos_name,
                                        may_create ? PLAT_CREATE_MISSING : PLAT_EXISTING);
    if (s.ok() && host_path_open(file.path))
        s = failure(ERR_ALREADY_OPEN);
    if (s.ok() && f.mode == MODE_WRITE)
        dry_run().put_end(file.path, 0, "");
    if (s.ok()) {
        f.kind = KIND_DRY;
        f.host_path = file.path;
    }
    return s;
}

// Whether opening a missing file in a mode makes it.
static bool creates(OpenMode mode)
{
    return mode != MODE_READ_SHARED && mode != MODE_READ;
}

// Opens a name found regardless of case, after its spelling as written
// was found missing: that spelling again only where the mode makes the
// file. When a directory kept from an earlier lookup has gone, the lookup
// is made once more.
static Status open_found_file(OpenFile &f, const DosName &dn, Status missing)
{
    HostFile file;
    Status s = dos_names().find_file(dn, file, true);
    if (s.ok())
        s = file.name == dn.parts.back() && !creates(f.mode) ? missing
                                                             : open_host_file(f, file, true);
    if (is_missing(s) && dos_names().directory_went_away(file)) {
        s = dos_names().find_file(dn, file);
        if (s.ok())
            s = open_host_file(f, file, true);
    }
    return s;
}

Status open_file(const std::string &name, OpenMode mode, int file_number, int record_length)
{
    if (file_number < 1 || file_number > MAX_FILES)
        return failure(ERR_BAD_FILE_NUMBER);
    if (!is_closed(file_number))
        return failure(ERR_ALREADY_OPEN);
    OpenFile f;
    f.mode = mode;
    f.dos_name = name;
    f.record_length = record_length > 0 ? record_length : 128;
    DosName dn;
    DosDevice device = device_named(name, dn);
    if (device == DEVICE_NUL) {
        f.kind = KIND_NUL;
    } else if (device == DEVICE_CON) {
        f.kind = KIND_CON;
    } else if (device == DEVICE_RESERVED) {
        return failure(ERR_NOT_REGULAR);
    } else {
        // The name as written first: when it exists, it is the file.
        HostFile file;
        Status s = dos_names().written_file(dn, file);
        if (s.ok())
            s = open_host_file(f, file, false);
        if (is_missing(s))
            s = open_found_file(f, dn, s);
        if (s.failed())
            return s;
    }
    if (!files[file_number])
        files[file_number].reset(new OpenFile);
    *files[file_number] = std::move(f);
    return success();
}

Status close_file(int file_number)
{
    OpenFile *f = file_at(file_number);
    if (f == nullptr)
        return success();
    if (f->kind == KIND_DISK)
        plat_close(f->handle);
    *f = OpenFile();
    return success();
}

void close_all_files()
{
    for (int n = 1; n <= MAX_FILES; n++)
        ignore_result(close_file(n), "the exit closes without reporting");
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

// How much of a file to ask for at offset: no more than the file held when
// last looked at, where that is more than `least`, so that a read that
// gets it all needs no second one to find the end; else `most`. (A read
// that asks for more than there is reads until the system says the end.)
static size_t bytes_to_ask(const OpenFile &f, long long offset, size_t least, size_t most)
{
    long long known = f.known_length - offset;
    return known >= (long long)least && known < (long long)most ? (size_t)known : most;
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
    // A byte more than the file held: a read that comes back short has met
    // the end, without a second read to find it.
    size_t want = bytes_to_ask(f, f.next_offset, 1, READ_BLOCK - 1), got = 0;
    if (want < READ_BLOCK - 1)
        want++;
    long long at = f.next_offset;
    if (f.buf_size < want) {
        f.buf.reset(new (std::nothrow) char[want]);
        f.buf_size = f.buf ? want : 0;
    }
    if (f.buf_size < want ||
        plat_read_once(f.handle, f.next_offset, f.buf.get(), want, got).failed()) {
        got = 0;
        f.read_failed = true;
    }
    f.next_offset += (long long)got;
    // A read that gave less than asked met the end.
    if (got < want)
        f.source_done = true;
    const void *mark = memchr(f.buf.get(), END_MARK, got);
    if (mark != nullptr) {
        got = (size_t)((const char *)mark - f.buf.get());
        f.source_done = true;
    }
    // A UTF-8 byte-order mark that a Windows editor put in front of the
    // text is no part of its first line.
    size_t start = 0;
    if (at == 0 && got >= 3 && memcmp(f.buf.get(), "\xEF\xBB\xBF", 3) == 0) {
        start = 3;
        f.byte_order_mark = true;
    }
    f.buf_pos = start;
    f.buf_len = got;
    return got > start;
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

bool passed_byte_order_mark(int file_number)
{
    OpenFile *f = file_at(file_number);
    return f != nullptr && f->byte_order_mark;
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
            const char *p = f->buf.get() + f->buf_pos;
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

Status read_field(int file_number, int16_t &target)
{
    OpenFile *f = text_file(file_number);
    if (f == nullptr)
        return failure(ERR_BAD_FILE_NUMBER);
    std::string text;
    Status s = read_field_text(*f, true, text);
    if (s.failed())
        return s;
    long long value;
    if (!whole_number(text, -32768, 32767, value, true))
        return failure(ERR_BAD_CALL);
    target = (int16_t)value;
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
    long long offset;
    if (record_number < 1 || __builtin_mul_overflow(record_number - 1, (long long)len, &offset))
        return failure(ERR_BAD_CALL);
    unsigned char *base = f->chunk_base;
    if (offset >= f->chunk_offset &&
        offset + (long long)len <= f->chunk_offset + (long long)f->chunk_bytes) {
        record = f->record = base + (offset - f->chunk_offset);
        f->end_state = false;
        return success();
    }
    size_t got = 0;
    if (f->kind == KIND_DISK) {
        size_t want = bytes_to_ask(*f, offset, len, f->chunk_size);
        Status s = plat_read_at(f->handle, offset, base, want, got);
        if (s.failed())
            s = plat_read_at(f->handle, offset, base, want, got);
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
    if (f == nullptr || f->mode != MODE_WRITE)
        return failure(ERR_BAD_FILE_NUMBER);
    if (text.empty())
        return success();
    switch (f->kind) {
    case KIND_CON:
        console_device_write(text);
        return success();
    case KIND_NUL:
    case KIND_DRY:
        return success();
    default:
        break;
    }
    // Writing one piece after another; no part of a failed write stays behind the
    // file's former end.
    long long end = f->write_pos + (long long)text.size();
    Status s = plat_write_at(f->handle, f->write_pos, text.data(), text.size());
    if (s.failed()) {
        if (end > f->known_length)
            ignore_result(plat_truncate(f->handle, std::max(f->write_pos, f->known_length)),
                          "the cut is all that can be done; the write's failure is reported");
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

// ---------------------------------------------------------------------------
// Probes and deletes.

Status probe_file(const std::string &name, OpenMode mode)
{
    int n = free_file_number();
    if (n == 0)
        return failure(ERR_TOO_MANY_FILES);
    Status s = open_file(name, mode, n);
    ignore_result(close_file(n), "a probe writes nothing");
    return s;
}

Status read_whole_file(const std::string &name, std::string &bytes)
{
    int n = free_file_number();
    if (n == 0)
        return failure(ERR_TOO_MANY_FILES);
    bytes.clear();
    Status s = open_file(name, MODE_READ_SHARED, n);
    if (s.ok() && files[n]->kind == KIND_DISK)
        s = read_whole(files[n]->handle, files[n]->known_length, bytes);
    ignore_result(close_file(n), "a reading close writes nothing");
    return s;
}

static Status may_delete(const std::string &name, HostFile &file, PlatStat &st);

Status delete_file(const std::string &name)
{
    HostFile file;
    PlatStat st;
    Status s = may_delete(name, file, st);
    if (s.failed())
        return s;
    if (dry_run().active())
        return dry_run().remove(file, name);
    s = plat_unlink_at(file.dir, file.name);
    if (s.ok())
        dos_names().note_removed(file.path);
    return s;
}

Status removable_file(const std::string &name, bool &there)
{
    HostFile file;
    PlatStat st;
    Status s = may_delete(name, file, st);
    there = s.ok() && st.exists;
    return is_missing(s) || s.error == ERR_DRIVE_NOT_MAPPED ? success() : s;
}

// The file of a name to delete, as the dry run's view has it, and what
// keeps it from being deleted: a directory, the read-only bit, a number
// it is open under. A file that does not exist passes (its unlink fails).
static Status may_delete(const std::string &name, HostFile &file, PlatStat &st)
{
    Status s = disk_file(name, file);
    if (s.ok())
        s = dry_run().lstat(file, st);
    if (s.failed())
        return s;
    if (st.exists && st.is_dir)
        return failure(ERR_NOT_REGULAR);
    if (st.exists && st.read_only)
        return failure(ERR_READ_ONLY);
    if (host_path_open(file.path) || (st.exists && already_open(st.volume, st.file)))
        return failure(ERR_ALREADY_OPEN);
    return success();
}
