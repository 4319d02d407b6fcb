// The numbered screens of a listed source directory, listed once a run.

#include "screen_listing.h"

#include "host_files.h"
#include "screens.h"
#include "text.h"

#include <map>

static bool numbered_screen_name(const std::string &name, std::string &number, unsigned &flavour);
static bool number_before(const std::string &a, const std::string &b);

// Lists the directory at its first use in the run, by its host path, and
// keeps the listing in `by_directory`.
std::vector<ListedScreen> listed_screens(ListedDirectories &by_directory,
                                         const std::string &source_dir, Status &listed)
{
    std::string host_dir;
    PlatDir dir;
    listed = find_dos_directory(source_dir, host_dir, dir);
    if (listed.failed())
        return {};
    auto known = by_directory.find(host_dir);
    if (known != by_directory.end())
        return known->second;
    std::vector<std::string> names;
    listed = list_directory(dir, names);
    if (listed.failed())
        return {};
    std::map<std::string, unsigned, bool (*)(const std::string &, const std::string &)> found(
        number_before);
    for (const std::string &name : names) {
        std::string number;
        unsigned flavour;
        if (numbered_screen_name(name, number, flavour))
            found[number] |= flavour;
    }
    std::vector<ListedScreen> &screens = by_directory[host_dir];
    for (const auto &[number, flavours] : found)
        screens.push_back({number, flavours});
    return screens;
}

// "<n>.<extension>" in any case, n digits without a leading zero, the
// extension one of a flavour's.
static bool numbered_screen_name(const std::string &name, std::string &number, unsigned &flavour)
{
    size_t point = name.find('.');
    if (point == 0 || point == std::string::npos || name[0] == '0')
        return false;
    for (size_t i = 0; i < point; i++)
        if (name[i] < '0' || name[i] > '9')
            return false;
    std::string extension = ascii_capitals(name.substr(point));
    for (const ScreenFlavour &f : screen_flavours)
        if (extension == f.extension) {
            number = name.substr(0, point);
            flavour = flavour_bit(f);
            return true;
        }
    return false;
}

// Numbers in their order as numbers: the shorter is the smaller.
static bool number_before(const std::string &a, const std::string &b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}
