// DOS names made canonical, checked for devices, and mapped onto the host.

#include "dos_names.h"

#include "platform.h"
#include "text.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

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
    for (size_t start = i; i <= name.size(); i++) {
        if (i == name.size() || name[i] == '\\' || name[i] == '/') {
            if (i > start)
                dn.parts.emplace_back(name, start, i - start);
            start = i + 1;
        }
    }
    return dn;
}

static bool is_numbered_device(std::string_view base, const char *stem)
{
    return base.size() == 4 && base.compare(0, 3, stem) == 0 && base[3] >= '1' && base[3] <= '9';
}

static DosDevice device_of_part(std::string_view last);

DosDevice dos_device_of(const DosName &name)
{
    return name.parts.empty() ? DEVICE_NONE : device_of_part(name.parts.back());
}

// The base of the last part, before its first dot and without a colon at
// its end, in capitals: only bases of three or four letters are looked at,
// so it is made in place, without a text of its own.
static DosDevice device_of_part(std::string_view last)
{
    size_t length = std::min(last.find('.'), last.size());
    if (length > 0 && last[length - 1] == ':')
        length--;
    if (length != 3 && length != 4)
        return DEVICE_NONE;
    char capitals[4];
    for (size_t i = 0; i < length; i++)
        capitals[i] = ascii_capital(last[i]);
    std::string_view base(capitals, length);
    if (base == "NUL")
        return DEVICE_NUL;
    if (base == "CON")
        return DEVICE_CON;
    if (base == "AUX" || base == "PRN" || is_numbered_device(base, "COM") ||
        is_numbered_device(base, "LPT"))
        return DEVICE_RESERVED;
    return DEVICE_NONE;
}

// A name with at most this many letters has at most seven other
// spellings: they are asked for one by one rather than looked up in a
// listing of the directory.
static const int MAX_ASKED_LETTERS = 3;

// The other spellings a run asks for in one directory before it lists and
// watches the directory instead: what a watch and the listing cost, in
// asks. A watch costs the run some milliseconds when it ends (the host
// takes its watches down), about what reading this many entries costs;
// an ask costs what reading a few entries does, more on a file system
// that keeps no note of missing names (plat_entries_an_ask_costs). So a
// run of a few cards sets no watch, a run of many in a directory of many
// files asks on, and none spends on asking much more than the listing
// would have cost.
static const long WATCH_ENTRIES = 24576;
// The bytes of a directory's size that an entry of a short name takes, about.
static const long BYTES_PER_ENTRY = 24;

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

// The directories of DOS_DRIVE_A to DOS_DRIVE_Z, absolute (a relative one
// from the working directory of the time); "" for a drive the environment
// does not map.
static void read_environment_drives(std::string (&drives)[26])
{
    for (int d = 0; d < 26; d++) {
        std::string var = std::string("DOS_DRIVE_") + (char)('A' + d), dir;
        drives[d].clear();
        if (plat_getenv(var.c_str(), dir) && !dir.empty())
            drives[d] = without_trailing_separator(plat_absolute_path(dir));
    }
}

// The map as anchor_drive_map read it, for the program's DosNames.
static std::string anchored_drives[26];
static bool drives_anchored = false;

void anchor_drive_map()
{
    read_environment_drives(anchored_drives);
    drives_anchored = true;
}

bool missing_drive_directory(char letter, std::string &mapped)
{
    std::string drives[26];
    if (drives_anchored)
        std::copy(anchored_drives, anchored_drives + 26, drives);
    else
        read_environment_drives(drives);
    if (letter < 'A' || letter > 'Z' || drives[letter - 'A'].empty())
        return false;
    mapped = drives[letter - 'A'];
    PlatDir dir;
    Status opened = plat_open_dir(mapped, dir);
    if (opened.ok())
        plat_close_dir(dir);
    return opened.error == ERR_NOT_FOUND || opened.error == ERR_PATH_NOT_FOUND;
}

// Drive X is the directory DOS_DRIVE_X names, else the host's own drive X
// where it has one. The current drive is the mapped drive whose directory
// holds the working directory (the deepest one), else the root of the
// working directory's own drive.
DosNames::DosNames()
{
    // For the tests alone (a setting no sysop makes): the asks a run makes
    // in any directory, so that a small tree reaches the listings too.
    std::string asks;
    if (plat_getenv("DOOR_TEST_SPELLING_ASKS", asks) && !asks.empty())
        fixed_asks_ = strtol(asks.c_str(), nullptr, 10);
    std::string environment[26];
    if (drives_anchored)
        std::copy(anchored_drives, anchored_drives + 26, environment);
    else
        read_environment_drives(environment);
    std::string cwd = plat_cwd(), best;
    for (int d = 0; d < 26; d++) {
        char letter = (char)('A' + d);
        if (!environment[d].empty()) {
            drive_dirs_[d] = environment[d];
            std::string real = plat_real_path(drive_dirs_[d]);
            if (!real.empty() && plat_path_inside(cwd, real) && real.size() > best.size())
                best = real;
        } else {
            drive_dirs_[d] = plat_native_drive(letter);
        }
    }
    current_root_ = best.empty() ? plat_default_root() : best;
}

DosNames::~DosNames()
{
    for (auto &held : held_)
        plat_close_dir(held.second.dir);
    plat_close_watcher(watcher_);
}

// The host directory a name's path starts from; a name without parts
// names no file.
Status DosNames::base_of(const DosName &name, std::string &base) const
{
    if (name.parts.empty())
        return failure(ERR_NOT_FOUND);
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

Status DosNames::written_file(const DosName &name, HostFile &file)
{
    Status s = find_directory(name, file.path, file.dir);
    if (s.failed())
        return s;
    file.name = name.parts.back();
    file.path = plat_join(file.path, file.name);
    return success();
}

// A name whose spelling up to its last separator is that of the directory
// kept is that directory's file of its last part; any other is made
// canonical and found, and its directory kept.
Status DosNames::written_path(const std::string &name, HostFile &file, DosDevice &device)
{
    size_t cut = name.find_last_of("\\/");
    bool split = cut != std::string::npos && cut > 0 && cut + 1 < name.size();
    if (split && !kept_spelling_.empty() && name.compare(0, cut, kept_spelling_) == 0 &&
        kept_spelling_.size() == cut) {
        std::string_view last(name.data() + cut + 1, name.size() - cut - 1);
        device = device_of_part(last);
        if (device != DEVICE_NONE)
            return failure(ERR_NOT_REGULAR);
        Held &held = held_.at(kept_host_dir_);
        held.used = ++uses_;
        file.dir = held.dir;
        file.name.assign(last);
        file.path = plat_join(kept_host_dir_, file.name);
        return success();
    }
    DosName dn = canonical_dos_name(name);
    device = dos_device_of(dn);
    if (device != DEVICE_NONE)
        return failure(ERR_NOT_REGULAR);
    std::string host_dir;
    Status s = find_directory(dn, host_dir, file.dir);
    if (s.failed())
        return s;
    file.name = dn.parts.back();
    file.path = plat_join(host_dir, file.name);
    kept_spelling_.clear();
    if (split && dn.parts.size() > 1) {
        kept_spelling_.assign(name, 0, cut);
        kept_host_dir_ = host_dir;
    }
    return success();
}

Status DosNames::exact_path(const DosName &name, std::string &host_path) const
{
    std::string path;
    Status s = base_of(name, path);
    if (s.failed())
        return s;
    for (const std::string &p : name.parts)
        path = plat_join(path, p);
    host_path = path;
    return success();
}

Status DosNames::find_file(const DosName &name, HostFile &file, bool exact_missing)
{
    std::string dir_path;
    Status s = find_directory(name, dir_path, file.dir);
    if (s.failed())
        return s;
    file.name = find_component(dir_path, file.dir, name.parts.back(), exact_missing);
    file.path = plat_join(dir_path, file.name);
    return success();
}

void DosNames::find_in_directory(HostFile &file, bool exact_missing)
{
    std::string dir_path = plat_dir_of(file.path);
    file.name = find_component(dir_path, file.dir, file.name, exact_missing);
    file.path = plat_join(dir_path, file.name);
}

// Whether a directory was refused (a link not followed, or one that may
// not be searched) rather than missing.
static bool is_refused(Status s)
{
    return s.error == ERR_NOT_REGULAR || s.error == ERR_ACCESS_DENIED;
}

// Each directory on the way is held open, walked to once: the base from
// the root (or the working directory), every other from the one above it.
// The exact spelling of a component is tried first; a link refused, or a
// directory that may not be searched, is not looked for in other
// spellings.
Status DosNames::find_directory(const DosName &name, std::string &host_dir, PlatDir &dir)
{
    std::string path;
    Status s = base_of(name, path);
    if (s.failed())
        return s;
    std::string asked = std::string(1, (char)name.root) + name.drive + path;
    for (size_t i = 0; i + 1 < name.parts.size(); i++)
        asked += "\\" + name.parts[i];
    auto known = directories_.find(asked);
    if (known != directories_.end()) {
        host_dir = known->second;
        Held &held = held_.at(host_dir);
        held.used = ++uses_;
        dir = held.dir;
        return success();
    }
    s = held_directory(path, PLAT_HERE, "", dir);
    if (s.failed())
        return s.error == ERR_NOT_FOUND ? failure(ERR_PATH_NOT_FOUND) : s;
    for (size_t i = 0; i + 1 < name.parts.size(); i++) {
        const std::string &part = name.parts[i];
        PlatDir next;
        s = held_directory(plat_join(path, part), dir, part, next);
        if (is_refused(s))
            return s;
        std::string spelled = part;
        if (s.failed()) {
            spelled = find_component(path, dir, part);
            s = spelled == part ? failure(ERR_PATH_NOT_FOUND)
                                : held_directory(plat_join(path, spelled), dir, spelled, next);
            if (s.failed())
                return is_refused(s) ? s : failure(ERR_PATH_NOT_FOUND);
        }
        path = plat_join(path, spelled);
        dir = next;
    }
    directories_[asked] = path;
    host_dir = path;
    return success();
}

// The directory at a host path, held open from its first use: the base of
// a name (no parent) walked to from the root, any other opened in its
// parent.
Status DosNames::held_directory(const std::string &path, PlatDir parent, const std::string &name,
                                PlatDir &dir)
{
    auto known = held_.find(path);
    if (known != held_.end()) {
        known->second.used = ++uses_;
        dir = known->second.dir;
        return success();
    }
    Status s = name.empty() ? plat_open_dir(path, dir) : plat_open_dir_at(parent, name, dir);
    if (s.ok())
        held_[path] = {dir, ++uses_};
    return s;
}

bool DosNames::directory_went_away(const HostFile &file)
{
    PlatStat st;
    if (file.dir.handle == PLAT_HERE.handle || plat_stat_dir(file.dir, st).ok())
        return false;
    forget_directories();
    return true;
}

void DosNames::forget_directories()
{
    for (auto &held : held_)
        plat_close_dir(held.second.dir);
    held_.clear();
    kept_spelling_.clear();
    directories_.clear();
    listings_.clear();
    asks_left_.clear();
}

void DosNames::hold_at_most(size_t most)
{
    if (held_.size() <= most)
        return;
    std::vector<unsigned long long> uses;
    for (const auto &held : held_)
        uses.push_back(held.second.used);
    unsigned long long oldest_kept = uses_ + 1; // none kept for its use when most is below 2
    if (most / 2 > 0) {
        auto kept = uses.end() - (long)(most / 2);
        std::nth_element(uses.begin(), kept, uses.end());
        oldest_kept = *kept;
    }
    for (auto at = held_.begin(); at != held_.end();)
        if (listings_.count(at->first) != 0 || at->second.used >= oldest_kept) {
            ++at;
        } else {
            plat_close_dir(at->second.dir);
            asks_left_.erase(at->first);
            at = held_.erase(at);
        }
    for (auto at = directories_.begin(); at != directories_.end();)
        at = held_.count(at->second) != 0 ? std::next(at) : directories_.erase(at);
    if (held_.count(kept_host_dir_) == 0)
        kept_spelling_.clear();
}

static bool has_small_letters(std::string_view s)
{
    for (char c : s)
        if (c >= 'a' && c <= 'z')
            return true;
    return false;
}

static int letter_count(const std::string &s)
{
    int n = 0;
    for (char c : s)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            n++;
    return n;
}

// The spelling of one component inside a directory: as written when it
// exists, else the spelling in capitals when that exists, else the first
// in byte order of the others: asked for one by one where the name has
// few letters and the run has asks left, else from the listing. A name
// without letters has no other spelling; on a host whose names fold case,
// none is needed.
std::string DosNames::find_component(const std::string &dir_path, PlatDir dir,
                                     const std::string &part, bool exact_missing)
{
    PlatStat st;
    int letters = letter_count(part);
    if (letters == 0 || plat_names_fold_case() ||
        (!exact_missing && plat_stat_at(dir, part, st).ok()))
        return part;
    std::string capitals = ascii_capitals(part);
    if (capitals != part && plat_stat_at(dir, capitals, st).ok())
        return capitals;
    bool asked_out = false;
    if (letters <= MAX_ASKED_LETTERS && listings_.find(dir_path) == listings_.end()) {
        long &asks_left = asks_left_in(dir_path, dir);
        if (asks_left > 0)
            return asked_spelling(dir, part, capitals, asks_left);
        asked_out = true;
    }
    Listing *listing = current_listing(dir_path, dir, asked_out);
    if (listing == nullptr)
        return part;
    auto found = listing->by_capitals.find(capitals);
    return found == listing->by_capitals.end() ? part : *found->second.begin();
}

// The asks a run has left in a directory: at its first ask there, what a
// watch and a listing of its entries (as its size tells them) cost.
long &DosNames::asks_left_in(const std::string &dir_path, PlatDir dir)
{
    auto at = asks_left_.find(dir_path);
    if (at != asks_left_.end())
        return at->second;
    long asks = fixed_asks_;
    PlatStat st;
    if (asks < 0)
        asks = (WATCH_ENTRIES +
                (plat_stat_dir(dir, st).ok() ? (long)(st.size / BYTES_PER_ENTRY) : 0)) /
               plat_entries_an_ask_costs(dir);
    return asks_left_[dir_path] = asks;
}

// The first spelling with small letters of a name of few letters (whose
// capitals are given) that exists in the directory, other than the name
// as written; the name as written when none does. Asked in byte order: capitals come before small
// letters, and the first letter decides first.
std::string DosNames::asked_spelling(PlatDir dir, const std::string &part,
                                     const std::string &capitals, long &asks_left)
{
    size_t letters[MAX_ASKED_LETTERS], count = 0;
    for (size_t i = 0; i < part.size() && count < MAX_ASKED_LETTERS; i++)
        if (capitals[i] >= 'A' && capitals[i] <= 'Z')
            letters[count++] = i;
    const unsigned spellings = 1u << count;
    std::string spelling = capitals;
    for (unsigned small = 1; small < spellings; small++) {
        for (size_t k = 0; k < count; k++)
            spelling[letters[k]] = (small & (1u << (count - 1 - k)))
                                       ? (char)(capitals[letters[k]] - 'A' + 'a')
                                       : capitals[letters[k]];
        if (spelling == part)
            continue;
        asks_left--;
        PlatStat st;
        if (plat_stat_at(dir, spelling, st).ok())
            return spelling;
    }
    return part;
}

// A listing keeps only the names with small letters: a name in capitals is
// found by asking for it.
template <typename Map>
static void add_spelling(Map &by_capitals, const std::string &name)
{
    if (has_small_letters(name))
        by_capitals[ascii_capitals(name)].insert(name);
}

template <typename Map>
static void remove_spelling(Map &by_capitals, const std::string &name)
{
    auto entry = by_capitals.find(ascii_capitals(name));
    if (entry == by_capitals.end())
        return;
    entry->second.erase(name);
    if (entry->second.empty())
        by_capitals.erase(entry);
}

// A stamp in whole seconds comes from a file system whose clock is too
// coarse to show a change made in the same second as the listing: such a
// listing is never taken for current.
static long long trusted_stamp(long long stamp)
{
    return stamp % 1000000000LL == 0 ? -1 : stamp;
}

// Whether a listing made after reading this stamp of its directory can be
// kept until the stamp moves: the stamp is old enough that any change made
// since carries another, where a recent one could be shared by a change
// made in the same tick of the file system's clock.
static bool settled_stamp(long long stamp)
{
    return trusted_stamp(stamp) != -1 && plat_stamp_settled(stamp);
}

// Keeps the names with small letters among those a listing hands over.
static void take_listed_name(const char *name, void *by_capitals)
{
    // Tested before a text is made of the name: most names are in capitals.
    if (has_small_letters(name))
        add_spelling(*static_cast<SpellingsByCapitals *>(by_capitals), std::string(name));
}

// The listing of a directory as it is now: a watched one with the changes
// told since it was made, any other made anew whenever the directory's
// stamp moved; nullptr when the directory cannot be listed. A watch costs
// the run milliseconds at its end, so a directory is first listed without
// one and kept by its stamp where that has settled (one that has not is
// listed again at its next use); one listed again is watched from then
// on. So is one whose short names the run has asked for until asking
// cost more than a listing (asked_out): the run goes on looking there.
// The working directory is never watched: the run looks at its few names
// (templates, WISHLY.DAY) once or twice. A watch is set before the
// directory is listed, so that no change between the two goes untold; a
// stamp is read before it, likewise.
DosNames::Listing *DosNames::current_listing(const std::string &dir_path, PlatDir dir,
                                             bool asked_out)
{
    Listing &listing = listings_[dir_path];
    PlatStat st;
    if (listing.watch >= 0) {
        take_name_changes();
        if (listing.current)
            return &listing;
    }
    if (plat_stat_dir(dir, st).failed()) {
        listings_.erase(dir_path);
        return nullptr;
    }
    if (listing.watch < 0 && listing.current && listing.file == st.file &&
        listing.stamp == st.change_stamp)
        return &listing;
    bool working_dir = dir.handle == PLAT_HERE.handle || dir_path.empty();
    if (!listing.tried && !working_dir && (listing.made || asked_out)) {
        listing.tried = true;
        watch_directory(listing, dir);
    }
    listing.by_capitals.clear();
    if (!plat_list_dir(dir, take_listed_name, &listing.by_capitals)) {
        listings_.erase(dir_path);
        return nullptr;
    }
    listing.made = true;
    listing.current = true;
    listing.stamp =
        listing.watch >= 0 || settled_stamp(st.change_stamp) ? trusted_stamp(st.change_stamp) : -1;
    listing.file = st.file;
    return &listing;
}

// Sets a watch on the directory of a listing that has none, through the
// watcher of these names (opened at the first watch). Changes already
// told are taken in first, so that those of the directory's earlier watch
// are not applied to the listing about to be made.
void DosNames::watch_directory(Listing &listing, PlatDir dir)
{
    if (!watcher_tried_) {
        watcher_tried_ = true;
        ignore_result(plat_open_watcher(watcher_), "without a watcher, stamps are compared");
    }
    take_name_changes();
    ignore_result(plat_watch_dir(watcher_, dir, listing.watch),
                  "a directory that cannot be watched keeps watch -1: its stamp is compared");
}

// Takes in the changes the watcher told since it was last asked: names
// added and removed go into their listings; a listing whose watch was
// lost is made anew at its next use, with a new watch.
void DosNames::take_name_changes()
{
    if (watcher_ == NO_HANDLE)
        return;
    std::vector<PlatNameEvent> events;
    plat_name_changes(watcher_, events);
    for (const PlatNameEvent &e : events)
        for (auto &entry : listings_) {
            Listing &listing = entry.second;
            if (listing.watch < 0 || (e.watch != -1 && e.watch != listing.watch))
                continue;
            if (e.change == WATCH_LOST) {
                listing.current = false;
                if (e.watch != -1) {
                    listing.watch = -1;
                    listing.tried = false;
                }
            } else if (e.change == NAME_ADDED) {
                add_spelling(listing.by_capitals, e.name);
            } else {
                remove_spelling(listing.by_capitals, e.name);
            }
        }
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

// The listing of the directory, when one is kept, takes the new name. (A
// listing checked by its stamp is made anew at its next use all the same:
// the stamp cannot tell the program's change from another's.)
void DosNames::note_created(const std::string &host_path)
{
    auto at = listings_.find(plat_dir_of(host_path));
    if (at != listings_.end())
        add_spelling(at->second.by_capitals, name_part(host_path));
}

void DosNames::note_removed(const std::string &host_path)
{
    auto at = listings_.find(plat_dir_of(host_path));
    if (at != listings_.end())
        remove_spelling(at->second.by_capitals, name_part(host_path));
}

void DosNames::note_renamed(const std::string &from, const std::string &to)
{
    note_removed(from);
    note_created(to);
}

std::string host_path_looked_for(const std::string &name)
{
    DosName dn = canonical_dos_name(name);
    HostFile file;
    if (dos_names().find_file(dn, file).ok())
        return file.path;
    std::string host;
    if (dos_names().exact_path(dn, host).ok())
        return host;
    return "";
}
