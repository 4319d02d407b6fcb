// A DOS name's file on the host: its host path, an open file read whole,
// and whether two names reach one file.

#include "host_files.h"

#include <algorithm>
#include <new>

Status exact_name(const std::string &name, DosName &dn, DosDevice &device, std::string &host)
{
    dn = canonical_dos_name(name);
    device = dos_device_of(dn);
    if (device != DEVICE_NONE)
        return success();
    return dos_names().exact_path(dn, host);
}

Status disk_path(const std::string &name, std::string &host, PlatStat &st)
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

Status disk_path(const std::string &name, std::string &host)
{
    PlatStat st;
    return disk_path(name, host, st);
}

bool is_missing(Status s)
{
    return s.error == ERR_NOT_FOUND || s.error == ERR_PATH_NOT_FOUND;
}

Status read_whole(PlatHandle h, long long size, std::string &bytes)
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

bool same_file(const std::string &a, const std::string &b)
{
    std::string ha, hb;
    PlatStat sa, sb;
    return disk_path(a, ha).ok() && disk_path(b, hb).ok() && plat_stat(ha, sa).ok() &&
           plat_stat(hb, sb).ok() && sa.volume == sb.volume && sa.file == sb.file;
}
