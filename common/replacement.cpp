// Replacing a screen by a copy through a temporary file, and the sweep of
// stale temporary files.

#include "replacement.h"

#include "dry_run.h"
#include "host_files.h"

#include <algorithm>
#include <climits>

static const size_t COPY_CHUNK = 1 << 20;

struct CopySource::Held {
    PlatHandle handle = NO_HANDLE;
    PlatStat st;
};

static Status open_source(const std::string &name, PlatHandle &handle, PlatStat &st);
static Status replaceable(const PlatStat &st);
static Status copy_to_new_file(PlatHandle src, const PlatStat &from_st, const HostFile &to);
static Status copy_over_file(PlatHandle src, const PlatStat &from_st, const HostFile &to,
                             const PlatStat &to_st);

Status replace_by_copy(const std::string &source, const std::string &destination)
{
    CopySource held;
    Status s = held.open(source);
    return s.failed() ? s : replace_by_copy(held, destination);
}

CopySource::CopySource() : held_(new Held) {}

CopySource::~CopySource()
{
    plat_close(held_->handle);
}

Status CopySource::open(const std::string &name)
{
    plat_close(held_->handle);
    held_->handle = NO_HANDLE;
    name_ = name;
    return open_source(name, held_->handle, held_->st);
}

Status replace_by_copy(const CopySource &source, const std::string &destination)
{
    PlatHandle from = source.held_->handle;
    const PlatStat &from_st = source.held_->st;
    if (from == NO_HANDLE)
        return failure(ERR_BAD_FILE_NUMBER);
    HostFile to;
    PlatStat to_st;
    Status s = disk_file(destination, to, to_st);
    if (s.ok())
        s = replaceable(to_st);
    if (s.failed())
        return s;
    if (to_st.exists && to_st.volume == from_st.volume && to_st.file == from_st.file)
        return success(); // the destination is the source itself
    if (dry_run().active())
        return dry_run().replace(to, destination, source.name_, to_st.exists);
    s = to_st.exists ? failure(ERR_UNSUPPORTED) : copy_to_new_file(from, from_st, to);
    if (s.error == ERR_UNSUPPORTED || s.error == ERR_ALREADY_EXISTS)
        s = copy_over_file(from, from_st, to, to_st);
    return s;
}

// Opens a source to copy by its name as written, else found regardless of
// case; a link is followed as a reading open follows it.
static Status open_source(const std::string &name, PlatHandle &handle, PlatStat &st)
{
    DosName dn;
    if (device_named(name, dn) != DEVICE_NONE)
        return failure(ERR_NOT_REGULAR);
    HostFile file;
    Status s = dos_names().written_file(dn, file);
    if (s.ok())
        s = plat_open_read_at(file.dir, file.name, handle, st);
    if (is_missing(s) && dos_names().find_file(dn, file, true).ok())
        s = plat_open_read_at(file.dir, file.name, handle, st);
    return s;
}

// Whether the destination may be replaced: it must be a regular file that
// may be written, or not exist (a missing directory makes the temporary
// file fail).
static Status replaceable(const PlatStat &st)
{
    if (!st.exists)
        return success();
    if (st.is_link || !st.is_regular)
        return failure(ERR_NOT_REGULAR);
    if (st.read_only)
        return failure(ERR_READ_ONLY);
    return success();
}

static Status copy_bytes(PlatHandle from, PlatHandle to, const PlatStat &before);

// A destination that does not exist yet gets its bytes in a file without a
// name, which then takes the destination's name in one step: no reader
// ever sees it half written, and nothing is left if the run ends first.
static Status copy_to_new_file(PlatHandle src, const PlatStat &from_st, const HostFile &to)
{
    PlatHandle tmp;
    Status s = plat_open_unnamed(to.dir, tmp);
    if (s.failed())
        return s;
    s = copy_bytes(src, tmp, from_st);
    if (s.ok())
        s = plat_name_unnamed(tmp, to.dir, to.name);
    plat_close(tmp);
    if (s.ok())
        dos_names().note_created(to.path);
    return s;
}

static Status open_temporary(const HostFile &beside, HostFile &temp, PlatHandle &h, PlatStat &st);
static Status put_in_place(Status written, PlatHandle tmp, const PlatStat &made,
                           const HostFile &temp, const HostFile &to, const PlatStat &to_st);
static void remove_temporary(const HostFile &temp);

// A destination that exists is replaced by a temporary file beside it,
// renamed over it when the copy is whole; it takes the owner, group and
// mode of the screen it replaces where they differ.
static Status copy_over_file(PlatHandle src, const PlatStat &from_st, const HostFile &to,
                             const PlatStat &to_st)
{
    HostFile temp;
    PlatHandle tmp = NO_HANDLE;
    PlatStat made;
    Status s = open_temporary(to, temp, tmp, made);
    if (s.ok())
        s = copy_bytes(src, tmp, from_st);
    return put_in_place(s, tmp, made, temp, to, to_st);
}

static Status copy_chunk(PlatHandle from, PlatHandle to, long long offset, size_t count,
                         size_t &copied);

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

Status replace_small_file(const std::string &destination, const std::string &bytes)
{
    HostFile to, temp;
    PlatStat to_st, made;
    Status s = disk_file(destination, to, to_st);
    if (s.ok())
        s = replaceable(to_st);
    if (s.ok() && dry_run().active())
        return dry_run().rewrite(to, destination, bytes);
    PlatHandle tmp = NO_HANDLE;
    if (s.ok())
        s = open_temporary(to, temp, tmp, made);
    if (s.ok())
        s = plat_write_at(tmp, 0, bytes.data(), bytes.size());
    return put_in_place(s, tmp, made, temp, to, to_st);
}

// ---------------------------------------------------------------------------
// Temporary files.

static std::string temporary_name();

// Creates a temporary file beside the destination only where no file or
// link of that name exists, so that a name planted in the directory cannot
// redirect what is written.
static Status open_temporary(const HostFile &beside, HostFile &temp, PlatHandle &h, PlatStat &st)
{
    Status s = failure(ERR_ACCESS_DENIED);
    temp.dir = beside.dir;
    for (int attempt = 0; attempt < 100; attempt++) {
        temp.name = temporary_name();
        temp.path = plat_join(plat_dir_of(beside.path), temp.name);
        bool created;
        s = plat_open_write_at(temp.dir, temp.name, PLAT_CREATE_NEW, h, st, created);
        if (s.ok())
            return s; // the rename, or the removal, notes the directory's change
        if (s.error != ERR_ALREADY_EXISTS)
            break;
    }
    temp.name.clear();
    return s;
}

// A fresh name for a temporary file; it holds no letters, so that it has
// no other spelling to look for.
static std::string temporary_name()
{
    static unsigned serial = 0;
    static const std::string pid = std::to_string(plat_pid());
    return "~" + pid + "_" + std::to_string(++serial) + ".$$$";
}

// A temporary file whose bytes are written (unless `written` failed)
// takes the owner, group and mode of the file it replaces where they
// differ, and is renamed over it; a failure removes it.
static Status put_in_place(Status written, PlatHandle tmp, const PlatStat &made,
                           const HostFile &temp, const HostFile &to, const PlatStat &to_st)
{
    Status s = written;
    if (s.ok() && to_st.exists &&
        (made.owner != to_st.owner || made.group != to_st.group || made.mode != to_st.mode))
        plat_match_owner(tmp, to_st);
    plat_close(tmp);
    if (s.ok())
        s = plat_rename_at(to.dir, temp.name, to.name);
    if (s.ok())
        dos_names().note_renamed(temp.path, to.path);
    else if (!temp.name.empty())
        remove_temporary(temp);
    return s;
}

static void remove_temporary(const HostFile &temp)
{
    if (plat_unlink_at(temp.dir, temp.name).ok())
        dos_names().note_removed(temp.path);
}

static bool temporary_of(const std::string &name, int &pid);

void sweep_stale_temporaries(const std::string &directory)
{
    std::string dir_path;
    PlatDir dir;
    if (dos_names().find_directory(canonical_dos_name(directory + "\\~"), dir_path, dir).failed())
        return;
    std::vector<std::string> names;
    if (!plat_list_dir(dir, names))
        return;
    for (const std::string &name : names) {
        int pid;
        if (!temporary_of(name, pid) || pid == plat_pid() || plat_process_alive(pid))
            continue;
        HostFile temp = {plat_join(dir_path, name), dir, name};
        PlatStat st;
        if (plat_stat_at(dir, name, st).failed() || !st.is_regular)
            continue;
        if (dry_run().active())
            ignore_result(dry_run().remove(temp, directory + "\\" + name),
                          "a file the run could not remove is not listed");
        else
            remove_temporary(temp);
    }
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
