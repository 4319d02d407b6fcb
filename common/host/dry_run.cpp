// Dry runs: the view of the files a run would have changed, and its list.

#include "dry_run.h"

#include "host_files.h"

#include <algorithm>
#include <cstring>

DryRun &dry_run()
{
    static DryRun run;
    return run;
}

// Whether the directory held open is still in the tree.
static bool is_directory(PlatDir dir)
{
    PlatStat dir_st;
    return plat_stat_dir(dir, dir_st).ok() && dir_st.is_dir;
}

// Whether plat_open_write_at would open or create the file, without
// opening it for writing. st tells about the file when it exists.
static Status check_write(const HostFile &file, PlatCreate create, PlatStat &st)
{
    Status s = plat_stat_at(file.dir, file.name, st);
    if (s.ok()) {
        if (create == PLAT_CREATE_NEW)
            return failure(ERR_ALREADY_EXISTS);
        Status writable = writable_regular(st);
        return writable.failed() ? writable : plat_may_write_at(file.dir, file.name);
    }
    if (s.error != ERR_NOT_FOUND || create == PLAT_EXISTING)
        return s;
    if (!is_directory(file.dir))
        return failure(ERR_PATH_NOT_FOUND);
    return plat_may_create_in(file.dir);
}

Status DryRun::open_for_write(const HostFile &file, const std::string &dos_name, PlatCreate create)
{
    DryFile *df;
    return view_of(file, dos_name, create, df);
}

// The view of a file about to change, made from the disk the first time;
// fails as opening it for writing would.
Status DryRun::view_of(const HostFile &file, const std::string &dos_name, PlatCreate create,
                       DryFile *&df)
{
    auto at = files_.find(file.path);
    if (at == files_.end()) {
        PlatStat st;
        Status s = check_write(file, create, st);
        if (s.failed())
            return s;
        DryFile fresh;
        fresh.dos_name = dos_name;
        fresh.existed = fresh.exists = st.exists;
        fresh.old_size = fresh.disk_kept = st.size;
        df = &files_.emplace(file.path, fresh).first->second;
        order_.push_back(file.path);
    } else if (!at->second.exists && create == PLAT_EXISTING) {
        return failure(ERR_NOT_FOUND);
    } else {
        df = &at->second;
    }
    df->exists = true;
    return success();
}

long long DryRun::size(const std::string &host) const
{
    auto at = files_.find(host);
    if (at == files_.end())
        return 0;
    return at->second.disk_kept + (long long)at->second.written.size();
}

Status DryRun::read_at(const std::string &host, long long offset, void *bytes, size_t count,
                       size_t &got) const
{
    got = 0;
    auto at = files_.find(host);
    if (at == files_.end() || offset < 0)
        return success();
    const DryFile &df = at->second;
    char *p = (char *)bytes;
    if (offset < df.disk_kept) {
        size_t want = (size_t)std::min<long long>((long long)count, df.disk_kept - offset);
        HostFile file;
        PlatHandle h = NO_HANDLE;
        PlatStat st;
        Status s = disk_file(df.dos_name, file);
        if (s.ok() && file.path != host)
            s = failure(ERR_CHANGED); // the name leads elsewhere now
        if (s.ok())
            s = plat_open_read_at(file.dir, file.name, h, st);
        if (s.ok())
            s = plat_read_at(h, offset, p, want, got);
        plat_close(h);
        if (s.failed())
            return s;
        if (got < want)
            return failure(ERR_CHANGED); // the disk's file is shorter than it was
        offset += (long long)got;
    }
    long long from = offset - df.disk_kept;
    if (got < count && from < (long long)df.written.size()) {
        size_t more = std::min(count - got, df.written.size() - (size_t)from);
        memcpy(p + got, df.written.data() + from, more);
        got += more;
    }
    return success();
}

void DryRun::put_end(const std::string &host, long long cut, const std::string &bytes)
{
    DryFile &df = files_[host];
    if (cut <= df.disk_kept) {
        df.disk_kept = std::max(cut, 0LL);
        df.written = bytes;
    } else {
        df.written.resize((size_t)(cut - df.disk_kept));
        df.written += bytes;
    }
}

Status DryRun::cut_out(const std::string &host, long long offset, long long length)
{
    DryFile &df = files_[host];
    long long end = offset + length;
    std::string moved;
    if (end < df.disk_kept) {
        moved.resize((size_t)(df.disk_kept - end));
        size_t got = 0;
        Status s = read_at(host, end, &moved[0], moved.size(), got);
        if (s.failed())
            return s;
        if (got != moved.size())
            return failure(ERR_CHANGED);
    }
    size_t held = df.written.size();
    if (offset >= df.disk_kept) {
        size_t from = std::min((size_t)(offset - df.disk_kept), held);
        df.written =
            df.written.substr(0, from) + df.written.substr(std::min(from + (size_t)length, held));
    } else {
        size_t past = end > df.disk_kept ? std::min((size_t)(end - df.disk_kept), held) : 0;
        df.written = moved + df.written.substr(past);
        df.disk_kept = offset;
    }
    df.cut_out += length;
    return success();
}

Status DryRun::lstat(const HostFile &file, PlatStat &st) const
{
    Status s = plat_stat_at(file.dir, file.name, st);
    if (!active_)
        return s;
    auto at = files_.find(file.path);
    if (at != files_.end() ? !at->second.exists : s.failed())
        return failure(ERR_NOT_FOUND);
    return success();
}

Status DryRun::remove(const HostFile &file, const std::string &dos_name)
{
    DryFile *df;
    Status s = view_of(file, dos_name, PLAT_EXISTING, df);
    if (s.ok()) {
        df->exists = false;
        df->disk_kept = 0;
        df->written.clear();
        df->replaced_by.clear();
    }
    return s;
}

// A file that is not on the disk is replaced only in a directory that is:
// a normal run's temporary file would fail there.
Status DryRun::replace(const HostFile &file, const std::string &dos_name, const std::string &source,
                       bool on_disk)
{
    if (!on_disk && !is_directory(file.dir))
        return failure(ERR_PATH_NOT_FOUND);
    DryFile *df;
    Status s = view_of(file, dos_name, PLAT_CREATE_MISSING, df);
    if (s.ok()) {
        df->replaced_by = source;
        df->disk_kept = 0;
        df->written.clear();
    }
    return s;
}

Status DryRun::rewrite(const HostFile &file, const std::string &dos_name, const std::string &bytes)
{
    DryFile *df;
    Status s = view_of(file, dos_name, PLAT_CREATE_MISSING, df);
    if (s.ok()) {
        df->disk_kept = 0;
        df->written = bytes;
        df->replaced_by.clear();
        df->rewritten = true;
    }
    return s;
}

std::vector<DryRunChange> DryRun::changes() const
{
    std::vector<DryRunChange> changes;
    for (const std::string &host : order_) {
        const DryFile &df = files_.at(host);
        std::string action, source;
        if (!df.exists) {
            if (!df.existed)
                continue;
            action = "removed";
        } else if (!df.replaced_by.empty()) {
            action = df.existed ? "replaced by " : "created from ";
            source = df.replaced_by;
        } else if (df.existed && df.rewritten) {
            action = "replaced with " + std::to_string(size(host)) + " bytes";
        } else if (df.existed && df.cut_out > 0) {
            long long added = size(host) - (df.old_size - df.cut_out);
            action = std::to_string(df.cut_out) + " bytes cut out" +
                     (added > 0 ? ", " + std::to_string(added) + " bytes appended" : "");
        } else if (df.existed) {
            if (size(host) == df.old_size)
                continue; // looked at for a cut that was not to be made
            action = std::to_string(size(host) - df.old_size) + " bytes appended";
        } else {
            action = "created with " + std::to_string(size(host)) + " bytes";
        }
        changes.push_back({df.dos_name, action, source});
    }
    return changes;
}
