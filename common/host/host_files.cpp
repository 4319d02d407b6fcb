// A DOS name's file on the host: its host path, an open file read whole,
// whether two names reach one file or two files hold the same bytes, and
// a directory's names.

#include "host_files.h"

#include "text.h"

#include <algorithm>
#include <cstring>
#include <new>

DosDevice device_named(const std::string &name, DosName &dn)
{
    dn = canonical_dos_name(name);
    return dos_device_of(dn);
}

static Status disk_file_written(const DosName &dn, HostFile &file, PlatStat &st);

Status disk_file(const std::string &name, HostFile &file, PlatStat &st)
{
    DosName dn;
    if (device_named(name, dn) != DEVICE_NONE)
        return failure(ERR_NOT_REGULAR);
    Status s = dos_names().written_file(dn, file);
    return s.failed() ? s : disk_file_written(dn, file, st);
}

void find_file_directory(const std::string &name, FoundDirectory &d)
{
    d.name = canonical_dos_name(name);
    d.found = dos_names().find_directory(d.name, d.host_dir, d.dir);
}

static DosDevice written_in(FoundDirectory &d, const std::string &name, HostFile &file);

Status disk_file(FoundDirectory &d, const std::string &name, HostFile &file, PlatStat &st)
{
    if (written_in(d, name, file) != DEVICE_NONE)
        return failure(ERR_NOT_REGULAR);
    return d.found.failed() ? d.found : disk_file_written(d.name, file, st);
}

// The file of a name spelt as written in its directory, a device's name
// aside (d.name now names it).
static DosDevice written_in(FoundDirectory &d, const std::string &name, HostFile &file)
{
    if (!d.name.parts.empty())
        d.name.parts.back() = name;
    if (d.found.ok())
        file = {plat_join(d.host_dir, name), d.dir, name};
    return dos_device_of(d.name);
}

// The name as written first: when it exists, it is the file.
static Status disk_file_written(const DosName &dn, HostFile &file, PlatStat &st)
{
    if (plat_stat_at(file.dir, file.name, st).ok())
        return success();
    std::string written = file.name;
    Status s = dos_names().find_file(dn, file, true);
    if (s.ok() && (file.name == written || plat_stat_at(file.dir, file.name, st).failed()))
        st = PlatStat();
    return s;
}

Status disk_file(const std::string &name, HostFile &file)
{
    PlatStat st;
    return disk_file(name, file, st);
}

bool is_missing(Status s)
{
    return s.error == ERR_NOT_FOUND || s.error == ERR_PATH_NOT_FOUND;
}

Status read_whole(PlatHandle h, long long size, std::string &bytes)
{
    try {
        // One read of a byte more than the size known: a regular file that
        // gives fewer has ended there, one read fewer than asking again.
        size_t known = (size_t)std::max(size, 0LL);
        bytes.assign(known + 1, '\0');
        size_t got = 0;
        Status s = plat_read_once(h, 0, &bytes[0], bytes.size(), got);
        if (s.ok() && got < known) {
            size_t rest = 0;
            s = plat_read_at(h, (long long)got, &bytes[got], known - got, rest);
            got += rest;
            bytes.resize(got);
            return s;
        }
        bytes.resize(got);
        if (got <= known)
            return s;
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

// Read a block at a time.
Status hash_range(PlatHandle h, long long from, long long to, unsigned long long &sum)
{
    static char block[READ_BLOCK];
    sum = FNV_START;
    for (long long at = from; at < to;) {
        size_t want = (size_t)std::min<long long>(to - at, (long long)sizeof block), got = 0;
        Status s = plat_read_at(h, at, block, want, got);
        if (s.failed())
            return s;
        if (got == 0)
            return failure(ERR_CHANGED);
        sum = fnv1a(sum, block, got);
        at += (long long)got;
    }
    return success();
}

// The entries themselves: a link is the same file only as itself.
bool same_file(const std::string &a, const std::string &b)
{
    HostFile fa, fb;
    PlatStat sa, sb;
    return disk_file(a, fa, sa).ok() && disk_file(b, fb, sb).ok() && sa.exists && sb.exists &&
           sa.volume == sb.volume && sa.file == sb.file;
}

static Status open_written_to_read(const DosName &dn, Status written, HostFile &file,
                                   PlatHandle &handle, PlatStat &st);

Status open_to_read(const std::string &name, PlatHandle &handle, PlatStat &st)
{
    DosName dn;
    if (device_named(name, dn) != DEVICE_NONE)
        return failure(ERR_NOT_REGULAR);
    HostFile file;
    return open_written_to_read(dn, dos_names().written_file(dn, file), file, handle, st);
}

Status open_to_read(FoundDirectory &d, const std::string &name, PlatHandle &handle, PlatStat &st)
{
    HostFile file;
    if (written_in(d, name, file) != DEVICE_NONE)
        return failure(ERR_NOT_REGULAR);
    return open_written_to_read(d.name, d.found, file, handle, st);
}

// The name as written first, else found regardless of case.
static Status open_written_to_read(const DosName &dn, Status written, HostFile &file,
                                   PlatHandle &handle, PlatStat &st)
{
    Status s = written;
    if (s.ok())
        s = plat_open_read_at(file.dir, file.name, handle, st);
    if (is_missing(s) && dos_names().find_file(dn, file, true).ok())
        s = plat_open_read_at(file.dir, file.name, handle, st);
    return s;
}

Status writable_regular(const PlatStat &st)
{
    if (st.is_link || !st.is_regular || st.foreign_link)
        return failure(ERR_NOT_REGULAR);
    if (st.read_only)
        return failure(ERR_READ_ONLY);
    return success();
}

Status same_bytes(PlatHandle a, const PlatStat &sa, PlatHandle b, const PlatStat &sb, bool &same)
{
    same = sa.size == sb.size;
    static char block_a[READ_BLOCK], block_b[READ_BLOCK];
    for (long long offset = 0; same && offset < sa.size;) {
        size_t want = (size_t)std::min<long long>(sa.size - offset, (long long)READ_BLOCK);
        size_t got_a = 0, got_b = 0;
        Status s = plat_read_at(a, offset, block_a, want, got_a);
        if (s.ok())
            s = plat_read_at(b, offset, block_b, want, got_b);
        if (s.failed())
            return s;
        same = got_a == want && got_b == want && memcmp(block_a, block_b, want) == 0;
        offset += (long long)want;
    }
    return success();
}

// The directory that holds a name of its own, found as any file's.
Status find_dos_directory(const std::string &dos_dir, std::string &host_dir, PlatDir &dir)
{
    return dos_names().find_directory(canonical_dos_name(dos_dir + "\\~"), host_dir, dir);
}

static void keep_listed_name(const char *name, void *names)
{
    static_cast<std::vector<std::string> *>(names)->push_back(name);
}

Status list_directory(PlatDir dir, std::vector<std::string> &names)
{
    names.clear();
    return plat_list_dir(dir, keep_listed_name, &names) ? success() : failure(ERR_DEVICE_IO);
}
