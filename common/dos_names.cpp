// DOS names made canonical, checked for devices, and mapped onto the host.

#include "dos_names.h"

#include "platform.h"
#include "text.h"

#include <algorithm>

static bool is_drive_letter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

DosName canonical_dos_name(const std::string &name)
{
    DosName dn;
    size_t i = 0;
    if (name.size() >= 2 && name[1] == ':' && is_drive_letter(name[0])) {
        dn.root = ROOT_DRIVE;
        dn.drive = ascii_capitals(name.substr(0, 1))[0];
        i = 2;
    } else if (!name.empty() && name[0] == '\\') {
        dn.root = ROOT_CURRENT_DRIVE;
    } else if (!name.empty() && name[0] == '/') {
        dn.root = ROOT_HOST;
    }
    std::string part;
    for (; i <= name.size(); i++) {
        if (i == name.size() || name[i] == '\\' || name[i] == '/') {
            if (!part.empty())
                dn.parts.push_back(part);
            part.clear();
        } else {
            part += name[i];
        }
    }
    return dn;
}

static bool is_numbered_device(const std::string &base, const char *stem)
{
    return base.size() == 4 && base.compare(0, 3, stem) == 0 && base[3] >= '1' && base[3] <= '9';
}

DosDevice dos_device_of(const DosName &name)
{
    if (name.parts.empty())
        return DEVICE_NONE;
    std::string base = ascii_capitals(name.parts.back());
    size_t dot = base.find('.');
    if (dot != std::string::npos)
        base.erase(dot);
    if (!base.empty() && base.back() == ':')
        base.pop_back();
    if (base == "NUL")
        return DEVICE_NUL;
    if (base == "CON")
        return DEVICE_CON;
    if (base == "AUX" || base == "PRN" || is_numbered_device(base, "COM") ||
        is_numbered_device(base, "LPT"))
        return DEVICE_RESERVED;
    return DEVICE_NONE;
}

// ---------------------------------------------------------------------------
// The program's DosNames.

DosNames &dos_names()
{
    static DosNames names;
    return names;
}

static std::string without_trailing_separator(std::string dir)
{
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\') &&
           !(dir.size() == 3 && dir[1] == ':'))
        dir.pop_back();
    return dir;
}

// Drive X is the directory DOS_DRIVE_X names, else the host's own drive X
// where it has one. The current drive is the mapped drive whose directory
// holds the working directory (the deepest one), else the root of the
// working directory's own drive.
DosNames::DosNames()
{
    std::string cwd = plat_cwd(), best;
    for (int d = 0; d < 26; d++) {
        char letter = (char)('A' + d);
        std::string var = std::string("DOS_DRIVE_") + letter, dir;
        if (plat_getenv(var.c_str(), dir) && !dir.empty()) {
            drive_dirs_[d] = without_trailing_separator(dir);
            std::string real = plat_real_path(drive_dirs_[d]);
            if (!real.empty() && plat_path_inside(cwd, real) && real.size() > best.size())
                best = real;
        } else {
            drive_dirs_[d] = plat_native_drive(letter);
        }
    }
    current_root_ = best.empty() ? plat_default_root() : best;
}

Status DosNames::base_of(const DosName &name, std::string &base) const
{
    switch (name.root) {
    case ROOT_NONE:
        base = "";
        break;
    case ROOT_HOST:
        base = plat_host_root();
        break;
    case ROOT_CURRENT_DRIVE:
        base = current_root_;
        break;
    case ROOT_DRIVE:
        base = drive_dirs_[name.drive - 'A'];
        if (base.empty())
            return failure(ERR_DRIVE_NOT_MAPPED);
        break;
    }
    return success();
}

Status DosNames::exact_path(const DosName &name, std::string &host_path) const
{
    if (name.parts.empty())
        return failure(ERR_NOT_FOUND);
    std::string path;
    Status s = base_of(name, path);
    if (s.failed())
        return s;
    for (const std::string &p : name.parts)
        path = plat_join(path, p);
    host_path = path;
    return success();
}

static bool has_letters(const std::string &s)
{
    for (char c : s)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    return false;
}

Status DosNames::find_directory(const DosName &name, std::string &host_dir)
{
    if (name.parts.empty())
        return failure(ERR_NOT_FOUND);
    std::string dir;
    Status s = base_of(name, dir);
    if (s.failed())
        return s;
    std::string asked = std::string(1, (char)name.root) + name.drive + dir;
    for (size_t i = 0; i + 1 < name.parts.size(); i++)
        asked += "\\" + name.parts[i];
    auto known = directories_.find(asked);
    if (known != directories_.end()) {
        host_dir = known->second;
        return success();
    }
    for (size_t i = 0; i + 1 < name.parts.size(); i++) {
        PlatStat st;
        std::string exact = plat_join(dir, name.parts[i]);
        if (plat_stat(exact, st).ok() && st.is_dir) {
            dir = exact;
            continue;
        }
        dir = plat_join(dir, find_component(dir, name.parts[i]));
        if (plat_stat(dir, st).failed() || !st.is_dir)
            return failure(ERR_PATH_NOT_FOUND);
    }
    directories_[asked] = dir;
    host_dir = dir;
    return success();
}

void DosNames::forget_directories()
{
    directories_.clear();
}

Status DosNames::find_path(const DosName &name, std::string &host_path, bool exact_missing)
{
    std::string dir, exact;
    Status s = find_directory(name, dir);
    if (s.failed())
        return s;
    // The caller's finding holds only where the directories are spelt as
    // asked.
    exact_missing =
        exact_missing && exact_path(name, exact).ok() && exact == plat_join(dir, name.parts.back());
    host_path = plat_join(dir, find_component(dir, name.parts.back(), exact_missing));
    return success();
}

static bool has_small_letters(const std::string &s)
{
    for (char c : s)
        if (c >= 'a' && c <= 'z')
            return true;
    return false;
}

// The spelling of one component inside dir: as written when it exists,
// else the spelling in capitals (the first in byte order of all spellings)
// when that exists, else the first of the others from the listing. A name
// without letters has no other spelling; on a host whose names fold case,
// none is needed.
std::string DosNames::find_component(const std::string &dir, const std::string &part,
                                     bool exact_missing)
{
    PlatStat st;
    if (!has_letters(part) || plat_names_fold_case() ||
        (!exact_missing && plat_lstat(plat_join(dir, part), st).ok()))
        return part;
    std::string capitals = ascii_capitals(part);
    if (capitals != part && plat_lstat(plat_join(dir, capitals), st).ok())
        return capitals;
    Listing *listing = current_listing(dir);
    if (listing == nullptr)
        return part;
    auto found = listing->by_capitals.find(capitals);
    return found == listing->by_capitals.end() ? part : found->second.first;
}

// A listing keeps only the names with small letters: a name in capitals is
// found by asking for it.
template <typename Map>
static void add_spelling(Map &by_capitals, const std::string &name)
{
    if (!has_small_letters(name))
        return;
    auto &spellings = by_capitals[ascii_capitals(name)];
    if (spellings.count == 0 || name < spellings.first)
        spellings.first = name;
    spellings.count++;
}

// A stamp in whole seconds comes from a file system whose clock is too
// coarse to show a change made in the same second as the listing: such a
// listing is never taken for current.
static long long trusted_stamp(long long stamp)
{
    return stamp % 1000000000LL == 0 ? -1 : stamp;
}

// The listing of dir, made anew when the directory changed since it was
// made; nullptr when dir cannot be listed.
DosNames::Listing *DosNames::current_listing(const std::string &dir)
{
    PlatStat st;
    if (plat_stat_dir(dir, st).failed())
        return nullptr;
    Listing &listing = listings_[dir];
    if (listing.file == st.file && listing.stamp == st.change_stamp)
        return &listing;
    std::vector<std::string> names;
    if (!plat_list_dir(dir, names)) {
        listings_.erase(dir);
        return nullptr;
    }
    listing.by_capitals.clear();
    for (const std::string &n : names)
        add_spelling(listing.by_capitals, n);
    listing.stamp = trusted_stamp(st.change_stamp);
    listing.file = st.file;
    return &listing;
}

// The last component of a host path.
static std::string name_part(const std::string &host_path)
{
    std::string dir = plat_dir_of(host_path);
    std::string name = host_path.substr(dir.size());
    while (!name.empty() && (name[0] == '/' || name[0] == '\\'))
        name.erase(0, 1);
    return name;
}

// The listing of the directory, when one is kept, takes the new name and
// the stamp of the directory after the program's own change, so that the
// change does not make it look stale.
void DosNames::note_created(const std::string &host_path)
{
    auto at = listings_.find(plat_dir_of(host_path));
    if (at == listings_.end())
        return;
    PlatStat st;
    if (plat_stat_dir(at->first, st).failed()) {
        listings_.erase(at);
        return;
    }
    add_spelling(at->second.by_capitals, name_part(host_path));
    at->second.stamp = trusted_stamp(st.change_stamp);
}

// A removed name whose other spellings remain leaves the listing unsure of
// which comes first: it is made anew at its next use.
void DosNames::note_removed(const std::string &host_path)
{
    auto at = listings_.find(plat_dir_of(host_path));
    if (at == listings_.end())
        return;
    std::string name = name_part(host_path);
    auto entry = at->second.by_capitals.find(ascii_capitals(name));
    if (has_small_letters(name) && entry != at->second.by_capitals.end()) {
        Spellings &spellings = entry->second;
        if (spellings.count == 1) {
            at->second.by_capitals.erase(entry);
        } else if (spellings.first != name) {
            spellings.count--;
        } else {
            listings_.erase(at);
            return;
        }
    }
    PlatStat st;
    if (plat_stat_dir(at->first, st).failed())
        listings_.erase(at);
    else
        at->second.stamp = trusted_stamp(st.change_stamp);
}

void DosNames::note_renamed(const std::string &from, const std::string &to, bool replaced)
{
    auto at = listings_.find(plat_dir_of(to));
    if (at == listings_.end())
        return;
    if (plat_dir_of(from) != at->first || has_small_letters(name_part(from))) {
        listings_.erase(at);
        return;
    }
    PlatStat st;
    if (plat_stat_dir(at->first, st).failed()) {
        listings_.erase(at);
        return;
    }
    if (!replaced)
        add_spelling(at->second.by_capitals, name_part(to));
    at->second.stamp = trusted_stamp(st.change_stamp);
}

std::string host_path_looked_for(const std::string &name)
{
    DosName dn = canonical_dos_name(name);
    std::string host;
    if (dos_names().find_path(dn, host).ok() || dos_names().exact_path(dn, host).ok())
        return host;
    return "";
}
