// DOS names made canonical, checked for devices, and mapped onto the host.

#include "dos_path.h"

#include "door.h"
#include "platform.h"

static char upper_ascii(char c)
{
    return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c;
}

static std::string upper_text(const std::string &s)
{
    std::string u = s;
    for (char &c : u)
        c = upper_ascii(c);
    return u;
}

// Splits a DOS name into drive, root and components; "\" and "/" both
// separate, empty components (doubled separators) fall away.
DosName canonical_dos_name(const std::string &name)
{
    DosName dn;
    size_t i = 0;
    bool letter = name.size() >= 2 && name[1] == ':' &&
                  ((name[0] >= 'A' && name[0] <= 'Z') ||
                   (name[0] >= 'a' && name[0] <= 'z'));
    if (letter) {
        dn.root = ROOT_DRIVE;
        dn.drive = upper_ascii(name[0]);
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

// NUL and CON are devices in every directory and with any extension.
DosDevice dos_device_of(const DosName &name)
{
    if (name.parts.empty())
        return DEVICE_NONE;
    std::string base = upper_text(name.parts.back());
    size_t dot = base.find('.');
    if (dot != std::string::npos)
        base.erase(dot);
    if (!base.empty() && base.back() == ':')
        base.pop_back();
    if (base == "NUL")
        return DEVICE_NUL;
    if (base == "CON")
        return DEVICE_CON;
    return DEVICE_NONE;
}

static std::string without_trailing_slash(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

// The directory mapped to a drive letter, "" when it is not mapped.
static std::string drive_directory(char drive)
{
    std::string var = std::string("DOS_DRIVE_") + drive, dir;
    if (!plat_getenv(var.c_str(), dir) || dir.empty())
        return "";
    return without_trailing_slash(dir);
}

// The root of the current drive: the mapped drive whose directory holds
// the working directory (the deepest one), else the host's root.
static std::string current_drive_root()
{
    std::string cwd = plat_cwd(), best;
    for (char d = 'A'; d <= 'Z'; d++) {
        std::string dir = drive_directory(d);
        if (dir.empty())
            continue;
        std::string real = plat_real_path(dir);
        if (real.empty())
            continue;
        bool inside = cwd == real || real == "/" ||
                      (cwd.size() > real.size() &&
                       cwd.compare(0, real.size(), real) == 0 &&
                       cwd[real.size()] == '/');
        if (inside && real.size() > best.size())
            best = real;
    }
    return best.empty() ? "/" : best;
}

static std::string join_host(const std::string &dir, const std::string &part)
{
    if (dir.empty())
        return part;
    if (dir.back() == '/')
        return dir + part;
    return dir + "/" + part;
}

static bool has_letters(const std::string &s)
{
    for (char c : s)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    return false;
}

// The spelling of a component inside dir: exact, else the case-variant
// first in byte order (the all-capitals spelling is that one when it
// exists), else as written. A name without letters has no other spelling.
static std::string find_component(const std::string &dir, const std::string &part,
                                  bool exact_missing = false)
{
    if (!exact_missing && plat_entry_exists(join_host(dir, part)))
        return part;
    if (!has_letters(part))
        return part;
    std::string upper = upper_text(part);
    if (upper != part && plat_entry_exists(join_host(dir, upper)))
        return upper;
    std::vector<std::string> names;
    if (!plat_list_dir(dir.empty() ? "." : dir, names))
        return part;
    const std::string *best = nullptr;
    for (const std::string &n : names) {
        if (upper_text(n) == upper && (best == nullptr || n < *best))
            best = &n;
    }
    return best ? *best : part;
}

// Directories already found this run, by the spelling they were asked
// for: the programs open many files in the same few directories. One that
// goes away meanwhile makes the open in it fail, as it should. Only
// directories named from a root are kept, so that what they stand for does
// not depend on the working directory.
struct FoundDirectory {
    std::string asked, host;
};
static std::vector<FoundDirectory> found_directories;
static const size_t MAX_FOUND_DIRECTORIES = 16;

static bool is_directory(const std::string &path)
{
    PlatStat st;
    return plat_stat(path, st) && st.is_dir;
}

// The host path of the directory that holds the last component.
static int map_directory(const std::string &base, const DosName &name,
                         std::string &dir)
{
    std::string asked = base;
    for (size_t i = 0; i + 1 < name.parts.size(); i++)
        asked = join_host(asked, name.parts[i]);
    for (const FoundDirectory &f : found_directories)
        if (f.asked == asked) {
            dir = f.host;
            return 0;
        }
    dir = base;
    for (size_t i = 0; i + 1 < name.parts.size(); i++) {
        dir = join_host(dir, find_component(dir, name.parts[i]));
        if (!is_directory(dir))
            return ERR_PATH_NOT_FOUND;
    }
    if (base.empty())
        return 0;
    if (found_directories.size() >= MAX_FOUND_DIRECTORIES)
        found_directories.clear();
    found_directories.push_back({asked, dir});
    return 0;
}

// The host directory a name starts from: "" for the working directory.
static int base_of(const DosName &name, std::string &base)
{
    switch (name.root) {
    case ROOT_NONE:
        base = "";
        break;
    case ROOT_HOST:
        base = "/";
        break;
    case ROOT_CURRENT_DRIVE:
        base = current_drive_root();
        break;
    case ROOT_DRIVE:
        base = drive_directory(name.drive);
        if (base.empty())
            return ERR_NOT_FOUND;
        break;
    }
    return 0;
}

static std::string join_parts(std::string path, const DosName &name)
{
    for (const std::string &p : name.parts)
        path = join_host(path, p);
    return path;
}

int exact_host_path(const DosName &name, std::string &host_path)
{
    if (name.parts.empty())
        return ERR_NOT_FOUND;
    std::string base;
    int err = base_of(name, base);
    if (err == 0)
        host_path = join_parts(base, name);
    return err;
}

int map_to_host(const DosName &name, std::string &host_path, bool exact_missing)
{
    if (name.parts.empty())
        return ERR_NOT_FOUND;
    std::string base;
    int err = base_of(name, base);
    if (err != 0)
        return err;
    std::string exact = join_parts(base, name);
    if (!exact_missing && plat_entry_exists(exact)) {
        host_path = exact;
        return 0;
    }
    std::string dir;
    err = map_directory(base, name, dir);
    if (err != 0)
        return err;
    bool same_dir = exact == join_host(dir, name.parts.back());
    host_path = join_host(dir, find_component(dir, name.parts.back(), same_dir));
    return 0;
}

int resolve_dos_name(const std::string &name, std::string &host_path,
                     DosDevice &device)
{
    DosName dn = canonical_dos_name(name);
    device = dos_device_of(dn);
    if (device != DEVICE_NONE) {
        host_path.clear();
        return 0;
    }
    if (dn.parts.empty())
        return ERR_NOT_FOUND;
    return map_to_host(dn, host_path);
}
