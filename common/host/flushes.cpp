// The file systems a run wrote, flushed once before its record.

#include "flushes.h"

#include "platform.h"

#include <algorithm>
#include <string>
#include <vector>

// The host paths of the directories written since the last flush, the
// last first looked at: a run writes most of its screens into one.
static std::vector<std::string> written_dirs;

void note_written(const HostFile &file)
{
    size_t length = plat_dir_length(file.path);
    if (!written_dirs.empty() && written_dirs.back().size() == length &&
        file.path.compare(0, length, written_dirs.back()) == 0)
        return; // the same directory as last time: nothing new to hold
    std::string dir = file.path.substr(0, length);
    auto known = std::find(written_dirs.begin(), written_dirs.end(), dir);
    if (known != written_dirs.end())
        std::iter_swap(known, written_dirs.end() - 1);
    else
        written_dirs.push_back(dir);
}

// Each directory is opened again by its path, since the lookups may have
// let go of the one they held; one directory of each volume is flushed.
Status flush_written()
{
    Status outcome = success();
    std::vector<unsigned long long> volumes;
    for (const std::string &path : written_dirs) {
        PlatDir dir;
        PlatStat st;
        Status s = plat_open_dir(path, dir);
        if (s.ok())
            s = plat_stat_dir(dir, st);
        if (s.ok() && std::find(volumes.begin(), volumes.end(), st.volume) == volumes.end()) {
            volumes.push_back(st.volume);
            s = plat_sync_file_system(dir);
        }
        plat_close_dir(dir);
        if (s.failed() && outcome.ok())
            outcome = s;
    }
    written_dirs.clear();
    return outcome;
}
