// Replacing a screen by a copy through a temporary file, and the sweep of
// stale temporary files.

#include "replacement.h"

#include "dry_run.h"
#include "host_files.h"
#include "temp_files.h"
#include "text.h"

#include <algorithm>
#include <climits>

struct CopySource::Held {
    PlatHandle handle = NO_HANDLE;
    PlatStat st;
};

// A copy made ready: the destination, and the file that holds the copy
// (temp without a name for a file without a name).
struct PreparedCopy::Ready {
    bool made = false; // ready to go in place
    bool same = false; // the destination is the source itself: nothing to do
    bool dry = false;  // a dry run's: its view takes the change
    std::string destination, source_name;
    HostFile to, temp;
    PlatStat to_st, temp_st; // the destination's, and the temporary file's when it was made
    PlatHandle tmp = NO_HANDLE;
};

static Status replaceable(const PlatStat &st);
static Status copy_to_unnamed_file(PlatHandle src, const PlatStat &from_st, PlatDir dir,
                                   PlatHandle &tmp);
static Status copy_to_temporary(PlatHandle src, const PlatStat &from_st, const HostFile &to,
                                HostFile &temp, PlatHandle &tmp, PlatStat &made);
static Status name_unnamed_copy(PlatHandle &tmp, const HostFile &to, HostFile &temp);
static void take_owner_of_replaced(PlatHandle tmp, PlatStat &made, const PlatStat &like);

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
    return open_to_read(name, held_->handle, held_->st);
}

Status CopySource::open(FoundDirectory &dir, const std::string &name, const std::string &dos_name)
{
    plat_close(held_->handle);
    held_->handle = NO_HANDLE;
    name_ = dos_name;
    return open_to_read(dir, name, held_->handle, held_->st);
}

bool CopySource::is_open() const
{
    return held_->handle != NO_HANDLE;
}

bool CopySource::same_bytes_as(const CopySource &other) const
{
    bool same = false;
    const Held &a = *held_, &b = *other.held_;
    return a.handle != NO_HANDLE && b.handle != NO_HANDLE &&
           same_bytes(a.handle, a.st, b.handle, b.st, same).ok() && same;
}

PreparedCopy::PreparedCopy() : ready_(new Ready) {}

PreparedCopy::~PreparedCopy()
{
    discard();
}

// A destination that does not exist yet gets its bytes in a file without a
// name where the host has such files; else, and for one that exists, they
// go to a temporary file beside it, held by this run.
Status PreparedCopy::prepare(const CopySource &source, FoundDirectory &dir, const std::string &name,
                             const std::string &destination)
{
    discard();
    Ready &r = *ready_;
    PlatHandle from = source.held_->handle;
    const PlatStat &from_st = source.held_->st;
    if (from == NO_HANDLE)
        return failure(ERR_BAD_FILE_NUMBER);
    Status s = disk_file(dir, name, r.to, r.to_st);
    if (s.ok())
        s = replaceable(r.to_st);
    if (s.failed())
        return s;
    r.destination = destination;
    r.source_name = source.name_;
    r.made = true;
    r.same = r.to_st.exists && r.to_st.volume == from_st.volume && r.to_st.file == from_st.file;
    r.dry = !r.same && dry_run().active();
    if (r.same || r.dry)
        return success();
    s = r.to_st.exists ? failure(ERR_UNSUPPORTED)
                       : copy_to_unnamed_file(from, from_st, r.to.dir, r.tmp);
    if (s.error == ERR_UNSUPPORTED)
        s = copy_to_temporary(from, from_st, r.to, r.temp, r.tmp, r.temp_st);
    if (s.ok() && !r.temp.name.empty())
        take_owner_of_replaced(r.tmp, r.temp_st, r.to_st);
    if (s.failed())
        discard();
    return s;
}

// The temporary file takes the owner, group and mode of the screen it
// replaces while it is made, so that the flush before it is put in place
// keeps them too; `made` then says what it holds.
static void take_owner_of_replaced(PlatHandle tmp, PlatStat &made, const PlatStat &like)
{
    if (!like.exists ||
        (made.owner == like.owner && made.group == like.group && made.mode == like.mode))
        return;
    plat_match_owner(tmp, like);
    made.owner = like.owner;
    made.group = like.group;
    made.mode = like.mode;
}

// A file without a name takes the destination's name where no entry has
// it yet; where the host made one meanwhile, it takes a temporary name and
// is renamed over that. A temporary file takes the owner, group and mode
// of the screen it replaces where they differ.
Status PreparedCopy::put_in_place()
{
    Ready &r = *ready_;
    if (!r.made)
        return failure(ERR_BAD_FILE_NUMBER);
    Status s = success();
    if (r.dry) {
        s = dry_run().replace(r.to, r.destination, r.source_name, r.to_st.exists);
    } else if (!r.same) {
        if (r.temp.name.empty())
            s = name_unnamed_copy(r.tmp, r.to, r.temp);
        if (s.ok() && !r.temp.name.empty()) {
            s = put_temporary_in_place(s, r.tmp, r.temp_st, r.temp, r.to, r.to_st);
            r.tmp = NO_HANDLE;
            r.temp.name.clear();
        } else if (s.ok()) {
            dos_names().note_created(r.to.path);
        }
    }
    discard();
    return s;
}

void PreparedCopy::discard()
{
    Ready &r = *ready_;
    if (!r.temp.name.empty())
        remove_temporary(r.temp);
    plat_close(r.tmp);
    *ready_ = Ready();
}

Status flush_prepared_copies(PreparedCopy *const copies[], size_t count)
{
    std::vector<PlatHandle> files;
    PlatDir dir;
    for (size_t i = 0; i < count; i++) {
        const PreparedCopy::Ready &r = *copies[i]->ready_;
        if (r.made && !r.same && !r.dry && r.tmp != NO_HANDLE) {
            files.push_back(r.tmp);
            dir = r.to.dir;
        }
    }
    if (files.size() > 1 && plat_file_system_flush_is_one_call())
        return plat_sync_file_system(dir);
    for (PlatHandle file : files) {
        Status s = plat_flush_file(file);
        if (s.failed())
            return s;
    }
    return success();
}

// The directories noted, by their DOS names, each once.
static std::vector<std::string> changed_directories;

void note_changed_directory(const std::string &directory)
{
    if (dry_run().active())
        return;
    if (std::find(changed_directories.begin(), changed_directories.end(), directory) ==
        changed_directories.end())
        changed_directories.push_back(directory);
}

// Two spellings of one directory are flushed once.
Status flush_changed_directories(std::string &directory)
{
    std::vector<std::string> flushed;
    Status first = success();
    for (const std::string &dos_dir : changed_directories) {
        std::string host_dir;
        PlatDir dir;
        Status s = find_dos_directory(dos_dir, host_dir, dir);
        if (s.ok() && std::find(flushed.begin(), flushed.end(), host_dir) != flushed.end())
            continue;
        if (s.ok())
            s = plat_flush_directory(dir);
        flushed.push_back(host_dir);
        if (s.failed() && first.ok()) {
            first = s;
            directory = dos_dir;
        }
    }
    changed_directories.clear();
    return first;
}

// Whether the destination may be replaced: it must be a regular file that
// may be written, or not exist (a missing directory makes the temporary
// file fail).
static Status replaceable(const PlatStat &st)
{
    return st.exists ? writable_regular(st) : success();
}

static Status copy_bytes(PlatHandle from, PlatHandle to, const PlatStat &before);

// A file without a name: no reader ever sees it half written, and nothing
// is left if the run ends first. Without a name no sweep can see it
// either: it is held only before it takes a temporary name.
static Status copy_to_unnamed_file(PlatHandle src, const PlatStat &from_st, PlatDir dir,
                                   PlatHandle &tmp)
{
    Status s = plat_open_unnamed(dir, tmp);
    if (s.ok())
        s = copy_bytes(src, tmp, from_st);
    return s;
}

// A temporary file beside the destination, held by this run from its
// creation until it is renamed or removed.
static Status copy_to_temporary(PlatHandle src, const PlatStat &from_st, const HostFile &to,
                                HostFile &temp, PlatHandle &tmp, PlatStat &made)
{
    Status s = open_temporary(to, temp, tmp, made);
    if (s.ok())
        s = copy_bytes(src, tmp, from_st);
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

Status copy_front(PlatHandle from, PlatHandle to, long long length)
{
    for (long long at = 0; at < length;) {
        size_t want = (size_t)std::min<long long>(length - at, (long long)COPY_CHUNK), copied = 0;
        Status s = copy_chunk(from, to, at, want, copied);
        if (s.ok() && copied == 0)
            s = failure(ERR_CHANGED);
        if (s.failed())
            return s;
        at += (long long)copied;
    }
    return success();
}

Status copy_chunk(PlatHandle from, PlatHandle to, long long offset, size_t count, size_t &copied)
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

// What a replacement gathers before it writes: a record's lines go out in
// pieces of this size.
static const size_t REPLACEMENT_BUFFER = 1 << 16;

Status ReplacementFile::begin(const std::string &destination)
{
    destination_ = destination;
    Status s = disk_file(destination, to_, to_st_);
    if (s.ok())
        s = replaceable(to_st_);
    if (s.ok() && !dry_run().active())
        s = open_temporary(to_, temp_, tmp_, made_);
    begun_ = s.ok();
    return s;
}

void ReplacementFile::write(const std::string &bytes)
{
    buffer_ += bytes;
    if (buffer_.size() >= REPLACEMENT_BUFFER && !dry_run().active())
        failed_ = flush_buffer();
}

// What was gathered goes to the temporary file; a failure is kept.
Status ReplacementFile::flush_buffer()
{
    if (failed_.failed() || buffer_.empty())
        return failed_;
    Status s = plat_write_at(tmp_, written_, buffer_.data(), buffer_.size());
    written_ += (long long)buffer_.size();
    buffer_.clear();
    return s;
}

// The bytes on the disk before the name is theirs, and the name on the
// disk before the run goes on.
Status ReplacementFile::finish()
{
    if (!begun_)
        return failure(ERR_BAD_CALL);
    begun_ = false;
    if (dry_run().active())
        return dry_run().rewrite(to_, destination_, buffer_);
    Status s = flush_buffer();
    if (s.ok())
        s = plat_flush_file(tmp_);
    PlatHandle tmp = tmp_;
    tmp_ = NO_HANDLE;
    s = put_temporary_in_place(s, tmp, made_, temp_, to_, to_st_);
    if (s.ok())
        s = plat_flush_directory(to_.dir);
    return s;
}

ReplacementFile::~ReplacementFile()
{
    if (tmp_ == NO_HANDLE)
        return;
    remove_temporary(temp_);
    plat_close(tmp_);
}

// ---------------------------------------------------------------------------
// Temporary files.

// Gives a file without a name the destination's name, or, where an entry
// has it already, a fresh temporary name (temp), under which it is held
// as any temporary file is. Where the host cannot name it after all (no
// /proc), its bytes go to a temporary file of their own.
static Status name_unnamed_copy(PlatHandle &tmp, const HostFile &to, HostFile &temp)
{
    Status s = plat_name_unnamed(tmp, to.dir, to.name);
    temp.dir = to.dir;
    if (s.error == ERR_ALREADY_EXISTS)
        plat_hold_temporary(tmp);
    for (int attempt = 0; s.error == ERR_ALREADY_EXISTS && attempt < 100; attempt++) {
        temp.name = temporary_name();
        temp.path = plat_join(plat_dir_of(to.path), temp.name);
        s = plat_name_unnamed(tmp, temp.dir, temp.name);
        if (s.failed())
            temp.name.clear();
    }
    if (s.error != ERR_UNSUPPORTED)
        return s;
    PlatHandle named;
    PlatStat st, made;
    s = plat_fstat(tmp, st);
    if (s.ok())
        s = open_temporary(to, temp, named, made);
    if (s.ok())
        s = copy_front(tmp, named, st.size);
    if (s.ok())
        s = plat_flush_file(named); // copied after the set was flushed
    if (s.ok()) {
        plat_close(tmp);
        tmp = named;
    } else if (!temp.name.empty()) {
        remove_temporary(temp);
        temp.name.clear();
        plat_close(named);
    }
    return s;
}

static bool temporary_pattern(const std::string &name);

// A file of the pattern is stale only when no run holds it: the process
// number in its name is not asked about, since it may be of another
// process namespace or another machine. Each directory is swept once a
// run; a run that asks for one directory again and again, as spelt the
// last time, is answered without a lookup.
static void sweep_directory(PlatDir dir, const std::string &dir_path, const std::string &dos_dir);

void sweep_stale_temporaries_beside(const std::string &file)
{
    HostFile found;
    if (disk_file(file, found).ok())
        sweep_directory(found.dir, plat_dir_of(found.path), plat_dir_of(file));
}

void sweep_stale_temporaries(const std::string &directory)
{
    static std::vector<std::string> swept;
    static std::string last_asked;
    if (!swept.empty() && directory == last_asked)
        return;
    std::string dir_path;
    PlatDir dir;
    if (find_dos_directory(directory, dir_path, dir).failed())
        return;
    last_asked = directory;
    for (const std::string &done : swept)
        if (done == dir_path)
            return;
    swept.push_back(dir_path);
    sweep_directory(dir, dir_path, directory);
}

// Each temporary file of the pattern in a directory held open that no run
// holds is removed (a dry run lists it, by its name in dos_dir).
static void sweep_directory(PlatDir dir, const std::string &dir_path, const std::string &dos_dir)
{
    std::vector<std::string> names;
    if (list_directory(dir, names).failed())
        return;
    for (const std::string &name : names) {
        if (!temporary_pattern(name))
            continue;
        // plat_take_unheld takes only a regular file, never through a link.
        HostFile temp = {plat_join(dir_path, name), dir, name};
        if (dry_run().active()) {
            if (plat_take_unheld(dir, name, false).ok())
                ignore_result(
                    dry_run().remove(temp, dos_dir.empty() ? name : dos_dir + "\\" + name),
                    "a file the run could not remove is not listed");
        } else if (plat_take_unheld(dir, name, true).ok()) {
            dos_names().note_removed(temp.path);
        }
    }
}

// Whether a name is one of this suite's temporary names: ~, a process
// number, _, a serial number, .$$$.
static bool temporary_pattern(const std::string &name)
{
    size_t under = name.find('_');
    if (name.size() < 7 || name[0] != '~' || under == std::string::npos || under < 2 ||
        name.compare(name.size() - 4, 4, ".$$$") != 0)
        return false;
    std::string_view text(name);
    long long process, serial;
    return whole_decimal(text.substr(1, under - 1), INT_MAX, process) &&
           under + 1 < name.size() - 4 &&
           whole_decimal(text.substr(under + 1, name.size() - 4 - under - 1), LLONG_MAX, serial);
}
