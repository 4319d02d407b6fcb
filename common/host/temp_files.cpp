// Temporary files beside a screen or a record.

#include "temp_files.h"

// Creates a temporary file beside the destination only where no file or
// link of that name exists, so that a name planted in the directory cannot
// redirect what is written, and holds it at once.
Status open_temporary(const HostFile &beside, HostFile &temp, PlatHandle &h, PlatStat &st)
{
    Status s = failure(ERR_ACCESS_DENIED);
    temp.dir = beside.dir;
    for (int attempt = 0; attempt < 100; attempt++) {
        temp.name = temporary_name();
        temp.path = plat_join(plat_dir_of(beside.path), temp.name);
        bool created;
        s = plat_open_write_at(temp.dir, temp.name, PLAT_CREATE_NEW, h, st, created);
        if (s.ok()) {
            plat_hold_temporary(h);
            return s; // the rename, or the removal, notes the directory's change
        }
        if (s.error != ERR_ALREADY_EXISTS)
            break;
    }
    temp.name.clear();
    return s;
}

// A fresh name for a temporary file; it holds no letters, so that it has
// no other spelling to look for.
std::string temporary_name()
{
    static unsigned serial = 0;
    static const std::string pid = std::to_string(plat_pid());
    return "~" + pid + "_" + std::to_string(++serial) + ".$$$";
}

// The file stays open, and so held, until its rename is done.
Status put_temporary_in_place(Status written, PlatHandle tmp, const PlatStat &made,
                              const HostFile &temp, const HostFile &to, const PlatStat &like)
{
    Status s = written;
    if (s.ok() && like.exists &&
        (made.owner != like.owner || made.group != like.group || made.mode != like.mode))
        plat_match_owner(tmp, like);
    if (s.ok())
        s = plat_rename_at(to.dir, temp.name, to.name);
    if (s.ok())
        dos_names().note_renamed(temp.path, to.path);
    else if (!temp.name.empty())
        remove_temporary(temp);
    plat_close(tmp);
    return s;
}

// A temporary file removed leaves the listing of its directory too.
void remove_temporary(const HostFile &temp)
{
    if (plat_unlink_at(temp.dir, temp.name).ok())
        dos_names().note_removed(temp.path);
}
