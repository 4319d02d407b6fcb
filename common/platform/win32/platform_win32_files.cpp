// The Windows platform: files, directories and the locks between runs,
// through the wide-character Win32 API.

#include "platform_win32.h"

#include <aclapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Of Windows 10, where this compiler's headers leave them out.
static const FILE_INFO_BY_HANDLE_CLASS DISPOSITION_INFO_EX = (FILE_INFO_BY_HANDLE_CLASS)21;
static const FILE_INFO_BY_HANDLE_CLASS RENAME_INFO_EX = (FILE_INFO_BY_HANDLE_CLASS)22;
#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

// ---------------------------------------------------------------------------
// Errors.

Status error_of(DWORD err)
{
    switch (err) {
    case ERROR_SUCCESS:
        return success();
    // A missing directory on the way reads as a missing file, as on POSIX;
    // the door layer tells missing directories apart itself.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: // a name no Windows file can have ("A*.BBS")
        return failure(ERR_NOT_FOUND);
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_NOT_READY:
        return failure(ERR_PATH_NOT_FOUND);
    case ERROR_ACCESS_DENIED:
    case ERROR_DELETE_PENDING:
    case ERROR_NOT_SUPPORTED:
        return failure(ERR_ACCESS_DENIED);
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return failure(ERR_SHARING);
    case ERROR_WRITE_PROTECT:
        return failure(ERR_READ_ONLY);
    // A reparse point that cannot be opened or resolved.
    case ERROR_CANT_ACCESS_FILE:
    case ERROR_CANT_RESOLVE_FILENAME:
        return failure(ERR_NOT_REGULAR);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE:
    case ERROR_DISK_QUOTA_EXCEEDED:
        return failure(ERR_DISK_FULL);
    case ERROR_TOO_MANY_OPEN_FILES:
        return failure(ERR_TOO_MANY_FILES);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return failure(ERR_ALREADY_EXISTS);
    default:
        return failure(ERR_DEVICE_IO);
    }
}

Status last_error()
{
    return error_of(GetLastError());
}

// Another program holding a file for a moment (a virus scanner, the host
// reading a screen) makes an open, a rename or a delete fail with a
// sharing violation; such a call is tried again for up to a second.
static bool worth_retrying(DWORD err, int attempt)
{
    if (attempt >= 20 || (err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION))
        return false;
    Sleep(50);
    return true;
}

// ---------------------------------------------------------------------------
// Names and directories.

static long long stamp_of(const LARGE_INTEGER &t)
{
    return t.QuadPart * 100; // 100 ns units
}

// Of the reparse points, symbolic links, junctions and mount points are
// links; others (cloud placeholders, deduplicated or compressed files) are
// files as their file system shows them.
static bool is_link_tag(DWORD tag)
{
    return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT;
}

// Whether an open handle's file is a link (a handle opened on the reparse
// point itself).
static bool handle_is_link(HANDLE h, DWORD attributes)
{
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return false;
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag))
        return true; // a reparse point of unknown kind is not written through
    return is_link_tag(tag.ReparseTag);
}

// What an open handle tells about its file.
static Status fill_stat(HANDLE h, PlatStat &st)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info))
        return last_error();
    st = PlatStat();
    st.exists = true;
    st.is_dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    st.is_link = handle_is_link(h, info.dwFileAttributes);
    st.is_regular = !st.is_dir && !st.is_link && GetFileType(h) == FILE_TYPE_DISK;
    st.read_only = !st.is_dir && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    st.size = st.is_dir
                  ? 0
                  : (long long)(((unsigned long long)info.nFileSizeHigh << 32) | info.nFileSizeLow);
    st.volume = info.dwVolumeSerialNumber;
    st.file = ((unsigned long long)info.nFileIndexHigh << 32) | info.nFileIndexLow;
    FILE_BASIC_INFO basic;
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        st.change_stamp =
            stamp_of(basic.ChangeTime.QuadPart != 0 ? basic.ChangeTime : basic.LastWriteTime);
    else
        st.change_stamp = ((long long)info.ftLastWriteTime.dwHighDateTime << 32 |
                           info.ftLastWriteTime.dwLowDateTime) *
                          100;
    st.mode = info.dwFileAttributes;
    return success();
}

// The reparse tag of an entry, from its directory's listing.
static DWORD reparse_tag_of(const std::wstring &native)
{
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW(native.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                nullptr, 0);
    if (h == INVALID_HANDLE_VALUE)
        return IO_REPARSE_TAG_SYMLINK; // unknown: taken for a link, never written through
    FindClose(h);
    return found.dwReserved0;
}

// What the directory entry tells, for an entry that cannot be opened even
// to look at it (a system file in use): no identity.
static Status stat_by_attributes(const std::wstring &native, PlatStat &st)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data))
        return last_error();
    st = PlatStat();
    st.exists = true;
    st.is_dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    st.is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                 is_link_tag(reparse_tag_of(native));
    st.is_regular =
        !st.is_dir && !st.is_link && (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0;
    st.read_only = !st.is_dir && (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    st.size = ((long long)data.nFileSizeHigh << 32) | data.nFileSizeLow;
    st.change_stamp = ((long long)data.ftLastWriteTime.dwHighDateTime << 32 |
                       data.ftLastWriteTime.dwLowDateTime) *
                      100;
    st.mode = data.dwFileAttributes;
    return success();
}

static Status stat_path(const std::string &path, bool follow, PlatStat &st)
{
    st = PlatStat();
    std::wstring native = native_path(path);
    HANDLE h = open_to_look(native, follow);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD err = GetLastError();
        if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION)
            return stat_by_attributes(native, st);
        return error_of(err);
    }
    Status s = fill_stat(h, st);
    CloseHandle(h);
    return s;
}

// ---------------------------------------------------------------------------
// Directories held open: on Windows, by their host paths (the file calls
// take paths, and a link is followed for reading by the system itself).

static std::vector<std::string> held_paths; // by handle number
static std::vector<bool> held_in_use;

static std::string path_of(PlatDir dir)
{
    return dir.handle < 0 || (size_t)dir.handle >= held_paths.size() ? std::string()
                                                                     : held_paths[dir.handle];
}

static std::string path_in(PlatDir dir, const std::string &name)
{
    return plat_join(path_of(dir), name);
}

static Status judge_way(const std::wstring &native, size_t from, bool &reading_only);
static Status open_dir_checked(const std::string &path, size_t from, bool reading_only,
                               PlatDir &dir);

// The directory at a path, each component on the way looked at: one that
// is a link (a junction, mount point or symbolic link) is followed where
// the owner rule lets it pass, and only for reading where anyone may read
// its target instead (and what lies below it).
Status plat_open_dir(const std::string &path, PlatDir &dir)
{
    return open_dir_checked(path, 0, false, dir);
}

// In a directory held open, only the new component is looked at; below
// one reached for reading alone, every directory is for reading alone.
Status plat_open_dir_at(PlatDir parent, const std::string &name, PlatDir &dir)
{
    std::string path = path_in(parent, name);
    size_t from = parent.handle >= 0 ? native_path(path_of(parent)).size() : 0;
    return open_dir_checked(path, from, parent.reading_only, dir);
}

static Status open_dir_checked(const std::string &path, size_t from, bool reading_only,
                               PlatDir &dir)
{
    dir = PLAT_HERE;
    if (path.empty())
        return success();
    PlatStat st;
    Status s = stat_path(path, true, st);
    if (s.ok() && !st.is_dir)
        s = failure(ERR_PATH_NOT_FOUND);
    if (s.ok())
        s = judge_way(native_path(path), from, reading_only);
    if (s.failed())
        return s;
    size_t at = 0;
    while (at < held_in_use.size() && held_in_use[at])
        at++;
    if (at == held_paths.size()) {
        held_paths.push_back(path);
        held_in_use.push_back(true);
    } else {
        held_paths[at] = path;
        held_in_use[at] = true;
    }
    dir.handle = (std::intptr_t)at;
    dir.reading_only = reading_only;
    return success();
}

// ---------------------------------------------------------------------------
// The owner rule for a link on the way: it is followed for writing where
// its owner could have reached the target himself, as on POSIX: a link of
// the system's or the administrators' (as a sysop's own junction to another
// disk is), of the account the program runs as, or of its target's owner.

bool win32_foreign_links_for_tests = false;

// The owner of an entry, a link as itself, into sid; false where the
// file system keeps no owners.
static bool owner_of(const std::wstring &native, bool follow, std::vector<unsigned char> &sid)
{
    HANDLE h = CreateFileW(native.c_str(), READ_CONTROL, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD r = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                              nullptr, nullptr, &sd);
    CloseHandle(h);
    bool known = r == ERROR_SUCCESS && owner != nullptr && IsValidSid(owner);
    if (known)
        sid.assign((unsigned char *)owner, (unsigned char *)owner + GetLengthSid(owner));
    if (sd != nullptr)
        LocalFree(sd);
    return known;
}

// The account this process runs as.
static const std::vector<unsigned char> &own_account()
{
    static std::vector<unsigned char> sid = [] {
        std::vector<unsigned char> user;
        HANDLE token = nullptr;
        DWORD need = 0;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return user;
        GetTokenInformation(token, TokenUser, nullptr, 0, &need);
        std::vector<unsigned char> buf(need > 0 ? need : 1);
        if (need > 0 && GetTokenInformation(token, TokenUser, buf.data(), need, &need)) {
            PSID s = ((TOKEN_USER *)buf.data())->User.Sid;
            user.assign((unsigned char *)s, (unsigned char *)s + GetLengthSid(s));
        }
        CloseHandle(token);
        return user;
    }();
    return sid;
}

static bool same_sid(const std::vector<unsigned char> &a, const std::vector<unsigned char> &b)
{
    return !a.empty() && !b.empty() && EqualSid((PSID)a.data(), (PSID)b.data());
}

static bool link_passes(const std::wstring &link)
{
    std::vector<unsigned char> owner, target;
    if (!owner_of(link, false, owner))
        return !win32_foreign_links_for_tests;
    if (win32_foreign_links_for_tests)
        return false;
    PSID o = (PSID)owner.data();
    return IsWellKnownSid(o, WinLocalSystemSid) || IsWellKnownSid(o, WinBuiltinAdministratorsSid) ||
           same_sid(owner, own_account()) ||
           (owner_of(link, true, target) && same_sid(owner, target));
}

// Whether an entry is a link: a reparse point of a link's kind, or one
// whose kind its directory's listing does not tell (wine shows a symbolic
// link of the host so).
static bool entry_is_link(const std::wstring &native)
{
    DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return false;
    DWORD tag = reparse_tag_of(native);
    return tag == 0 || is_link_tag(tag);
}

// Whether anyone may read a file, or list and pass through a directory:
// what the entry's access list grants Everyone, the Users or the
// Authenticated Users, less what it denies them. A file system without
// access lists, or an entry without one, lets anyone.
static bool anyone_may_read(const std::wstring &native, bool directory)
{
    HANDLE h = CreateFileW(native.c_str(), READ_CONTROL, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    DWORD r = GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd);
    CloseHandle(h);
    if (r != ERROR_SUCCESS || dacl == nullptr) {
        if (sd != nullptr)
            LocalFree(sd);
        return true;
    }
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                               FILE_ALL_ACCESS};
    ACCESS_MASK allowed = 0, denied = 0;
    for (DWORD i = 0; i < dacl->AceCount; i++) {
        ACE_HEADER *ace = nullptr;
        if (!GetAce(dacl, i, (void **)&ace) || (ace->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE && ace->AceType != ACCESS_DENIED_ACE_TYPE)
            continue;
        ACCESS_ALLOWED_ACE *entry = (ACCESS_ALLOWED_ACE *)ace; // a denial has the same shape
        PSID who = (PSID)&entry->SidStart;
        if (!IsWellKnownSid(who, WinWorldSid) && !IsWellKnownSid(who, WinBuiltinUsersSid) &&
            !IsWellKnownSid(who, WinAuthenticatedUserSid))
            continue;
        ACCESS_MASK mask = entry->Mask;
        MapGenericMask(&mask, &mapping);
        (ace->AceType == ACCESS_ALLOWED_ACE_TYPE ? allowed : denied) |= mask;
    }
    LocalFree(sd);
    ACCESS_MASK need = directory ? FILE_LIST_DIRECTORY | FILE_TRAVERSE : FILE_READ_DATA;
    return (allowed & ~denied & need) == need;
}

// Judges the components of a path after its first `from` characters (the
// directory held already): a link that the owner rule lets pass is
// followed; one that it does not is followed for reading alone where
// anyone may read its target (ERR_NOT_REGULAR where not), and below a
// directory reached that way, or below one held for reading alone
// already, only directories anyone may read are entered (else
// ERR_ACCESS_DENIED).
static Status judge_way(const std::wstring &native, size_t from, bool &reading_only)
{
    size_t root = native.compare(0, 8, L"\\\\?\\UNC\\") == 0 ? native.find(L'\\', 8) : 6;
    if (root != std::wstring::npos && native.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        root = native.find(L'\\', root + 1);
    if (root == std::wstring::npos)
        return success();
    for (size_t end = std::max(from + (from > 0), root + 1); end <= native.size(); end++) {
        if (end < native.size() && native[end] != L'\\')
            continue;
        std::wstring way = native.substr(0, end);
        if (way.size() <= root + 1)
            continue;
        bool borrowed = reading_only;
        if (entry_is_link(way) && !link_passes(way)) {
            if (!anyone_may_read(way, true))
                return failure(ERR_NOT_REGULAR);
            reading_only = true;
        }
        if (borrowed && !anyone_may_read(way, true))
            return failure(ERR_ACCESS_DENIED);
    }
    return success();
}

void plat_close_dir(PlatDir dir)
{
    if (dir.handle >= 0 && (size_t)dir.handle < held_in_use.size())
        held_in_use[dir.handle] = false;
}

// ---------------------------------------------------------------------------
// Names in a directory held open.

Status plat_stat_at(PlatDir dir, const std::string &name, PlatStat &st)
{
    return stat_path(path_in(dir, name), false, st);
}

Status plat_stat_dir(PlatDir dir, PlatStat &st)
{
    return stat_path(path_of(dir), true, st);
}

bool plat_list_dir(PlatDir dir, void (*take)(const char *name, void *context), void *context)
{
    std::wstring pattern = native_path(path_of(dir));
    if (pattern.back() != L'\\')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND; // an empty root directory
    do {
        const wchar_t *n = found.cFileName;
        if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0)))
            continue;
        take(utf8_of(n, wcslen(n)).c_str(), context);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return true;
}

// Stamps are the file times of the host's clock, in nanoseconds.
bool plat_stamp_settled(long long change_stamp)
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    LARGE_INTEGER ticks;
    ticks.QuadPart = (LONGLONG)((unsigned long long)now.dwHighDateTime << 32 | now.dwLowDateTime);
    return stamp_of(ticks) - change_stamp > 2000000000LL;
}

// Deletes through a handle of the entry itself (a link, never what it
// points to). Where the file system allows, the name goes at once even
// while the host still has the file open, as on POSIX; elsewhere it goes
// when the host closes the file.
static Status delete_entry(const std::wstring &native)
{
    for (int attempt = 0;; attempt++) {
        HANDLE h = CreateFileW(native.c_str(), DELETE, SHARE_ALL, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            DWORD err = GetLastError();
            if (worth_retrying(err, attempt))
                continue;
            return error_of(err);
        }
        FILE_DISPOSITION_INFO_EX ex = {FILE_DISPOSITION_FLAG_DELETE |
                                       FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
        bool done = SetFileInformationByHandle(h, DISPOSITION_INFO_EX, &ex, sizeof ex);
        if (!done) {
            FILE_DISPOSITION_INFO plain = {TRUE};
            done = SetFileInformationByHandle(h, FileDispositionInfo, &plain, sizeof plain);
        }
        DWORD err = done ? ERROR_SUCCESS : GetLastError();
        CloseHandle(h);
        return error_of(err);
    }
}

static Status may_change(PlatDir dir);

Status plat_unlink_at(PlatDir dir, const std::string &name)
{
    Status changing = may_change(dir);
    if (changing.failed())
        return changing;
    PlatStat st;
    std::string path = path_in(dir, name);
    Status s = stat_path(path, false, st);
    if (s.failed())
        return s;
    if (st.is_dir)
        return failure(ERR_NOT_REGULAR);
    return delete_entry(native_path(path));
}

// The NT form of a "\\?\" path, which the rename by handle takes.
static std::wstring nt_path(const std::wstring &native)
{
    return L"\\??\\" + native.substr(4);
}

// Renames through a handle of the source, replacing the destination the
// POSIX way where the file system allows (the old file's name is free at
// once, even while the host has it open).
static bool rename_replacing(const std::wstring &from, const std::wstring &to, DWORD &err)
{
    HANDLE h = CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        err = GetLastError();
        return false;
    }
    std::wstring target = nt_path(to);
    std::vector<unsigned char> buf(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
    FILE_RENAME_INFO *info = (FILE_RENAME_INFO *)buf.data();
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = (DWORD)(target.size() * sizeof(wchar_t));
    memcpy(info->FileName, target.data(), target.size() * sizeof(wchar_t));
    bool done = SetFileInformationByHandle(h, RENAME_INFO_EX, info, (DWORD)buf.size());
    err = done ? ERROR_SUCCESS : GetLastError();
    CloseHandle(h);
    return done;
}

// Windows refuses to replace a destination that another program holds
// open without delete sharing with the same "access denied" as a rename
// the account has no right to: an open of the destination for deleting
// alone tells them apart, a sharing violation for the first, the denial
// itself for the second.
static DWORD denial_of_replacing(const std::wstring &to)
{
    HANDLE h = CreateFileW(to.c_str(), DELETE, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION ? ERROR_SHARING_VIOLATION
                                                         : ERROR_ACCESS_DENIED;
    CloseHandle(h);
    return ERROR_ACCESS_DENIED;
}

// Nothing is renamed, removed or written below a link on the way that the
// owner rule lets pass for reading alone.
static Status may_change(PlatDir dir)
{
    return dir.reading_only ? failure(ERR_NOT_REGULAR) : success();
}

Status plat_rename_at(PlatDir dir, const std::string &from, const std::string &to)
{
    Status changing = may_change(dir);
    if (changing.failed())
        return changing;
    std::wstring f = native_path(path_in(dir, from)), t = native_path(path_in(dir, to));
    for (int attempt = 0;; attempt++) {
        DWORD err;
        if (rename_replacing(f, t, err))
            return success();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)
            return error_of(err);
        if (MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING))
            return success();
        err = GetLastError();
        if (err == ERROR_ACCESS_DENIED)
            err = denial_of_replacing(t);
        if (worth_retrying(err, attempt))
            continue;
        return error_of(err);
    }
}

// An ask and the entries a listing reads cost about the same there as on
// a POSIX disk's file system.
int plat_entries_an_ask_costs(PlatDir)
{
    return 3;
}

// Windows keeps no listings (its names fold case): nothing is watched.
Status plat_open_watcher(PlatHandle &watcher)
{
    watcher = NO_HANDLE;
    return failure(ERR_UNSUPPORTED);
}

bool plat_watch_dir(PlatHandle, PlatDir, int &watch)
{
    watch = -1;
    return false;
}

void plat_name_changes(PlatHandle, std::vector<PlatNameEvent> &events)
{
    events.clear();
}

void plat_close_watcher(PlatHandle) {}

// ---------------------------------------------------------------------------
// Open files.

// Only a regular disk file is kept open; a written one must not be a link
// (a symbolic link, junction or mount point) or read-only.
static Status check_opened(HANDLE h, bool writing, PlatStat &st)
{
    Status s = fill_stat(h, st);
    if (s.failed())
        return s;
    if (!st.is_regular)
        return failure(ERR_NOT_REGULAR);
    if (writing && st.read_only)
        return failure(ERR_READ_ONLY);
    return success();
}

static HANDLE create_file(const std::wstring &native, DWORD access, DWORD disposition, DWORD flags,
                          DWORD &err)
{
    for (int attempt = 0;; attempt++) {
        HANDLE h = CreateFileW(native.c_str(), access, SHARE_ALL, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL | flags, nullptr);
        err = GetLastError();
        if (h != INVALID_HANDLE_VALUE || !worth_retrying(err, attempt))
            return h;
    }
}

static Status open_refused(const std::wstring &native, DWORD err, bool writing);
static Status may_read(const std::wstring &native, PlatDir dir);

// A directory does not open (no backup semantics): it is no regular file,
// as on POSIX. A name is never a device in the "\\?\" form; what opens is
// still checked to be a disk file.
Status plat_open_read_at(PlatDir dir, const std::string &name, PlatHandle &handle, PlatStat &st)
{
    handle = NO_HANDLE;
    DWORD err;
    std::wstring native = native_path(path_in(dir, name));
    Status s = may_read(native, dir);
    if (s.failed())
        return s;
    HANDLE h = create_file(native, GENERIC_READ, OPEN_EXISTING, 0, err);
    if (h == INVALID_HANDLE_VALUE)
        return open_refused(native, err, false);
    s = check_opened(h, false, st);
    if (s.failed()) {
        CloseHandle(h);
        return s;
    }
    handle = (PlatHandle)h;
    return success();
}

// A file read below a directory held for reading alone is one anyone may
// read (else ERR_ACCESS_DENIED), and a link at the end of its path is
// followed where the owner rule lets it pass, or where anyone may read its
// target (else ERR_NOT_REGULAR), as a link on the way is.
static Status may_read(const std::wstring &native, PlatDir dir)
{
    bool link = entry_is_link(native);
    if (link && !link_passes(native) && !anyone_may_read(native, false))
        return failure(ERR_NOT_REGULAR);
    if (dir.reading_only && GetFileAttributesW(native.c_str()) != INVALID_FILE_ATTRIBUTES &&
        !anyone_may_read(native, false))
        return failure(ERR_ACCESS_DENIED);
    return success();
}

// Why an entry did not open: Windows denies access to a directory, and
// for writing to a read-only file, as to a file the account may not use.
static Status open_refused(const std::wstring &native, DWORD err, bool writing)
{
    DWORD attributes =
        err == ERROR_ACCESS_DENIED ? GetFileAttributesW(native.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return failure(ERR_NOT_REGULAR);
    if (writing && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return failure(ERR_READ_ONLY);
    return error_of(err);
}

// Opens the entry itself, never what a link or junction points to, and
// refuses it when it is one; a read-only file does not open for writing.
// Any other reparse point (a cloud placeholder, a deduplicated file) is
// opened again through its file system, which the open of the entry
// itself would pass by, and must be the same file. Created files inherit
// the directory's permissions; their owner is the account that runs the
// program.
Status plat_open_write_at(PlatDir dir, const std::string &name, PlatCreate create,
                          PlatHandle &handle, PlatStat &st, bool &created)
{
    handle = NO_HANDLE;
    created = false;
    Status changing = may_change(dir);
    if (changing.failed())
        return changing;
    DWORD disposition = create == PLAT_EXISTING     ? OPEN_EXISTING
                        : create == PLAT_CREATE_NEW ? CREATE_NEW
                                                    : OPEN_ALWAYS;
    DWORD err;
    std::wstring native = native_path(path_in(dir, name));
    HANDLE h = create_file(native, GENERIC_READ | GENERIC_WRITE, disposition,
                           FILE_FLAG_OPEN_REPARSE_POINT, err);
    if (h == INVALID_HANDLE_VALUE)
        return open_refused(native, err, true);
    created =
        disposition == CREATE_NEW || (disposition == OPEN_ALWAYS && err != ERROR_ALREADY_EXISTS);
    Status s = fill_stat(h, st);
    if (s.ok() && !st.is_link && (st.mode & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        PlatStat entry = st;
        CloseHandle(h);
        h = create_file(native, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, 0, err);
        if (h == INVALID_HANDLE_VALUE)
            return open_refused(native, err, true);
        s = fill_stat(h, st);
        // A reparse point that leads to another file is written through
        // no more than a link is.
        if (s.ok() && (st.volume != entry.volume || st.file != entry.file))
            s = failure(ERR_NOT_REGULAR);
    }
    if (s.ok())
        s = check_opened(h, true, st);
    if (s.failed()) {
        CloseHandle(h);
        created = false;
        return s;
    }
    handle = (PlatHandle)h;
    return success();
}

// Whether this process's account has the access to an entry, asked of the
// entry's security descriptor: the entry is opened for nothing but reading
// that and its attributes, which no sharing mode of another program's
// denies. A file system without security grants every access.
static Status access_granted(const std::wstring &native, DWORD wanted)
{
    HANDLE h = CreateFileW(native.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return last_error();
    const SECURITY_INFORMATION asked =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD need = 0;
    GetKernelObjectSecurity(h, asked, nullptr, 0, &need);
    std::vector<unsigned char> sd(need > 0 ? need : 1);
    bool known = need > 0 && GetKernelObjectSecurity(h, asked, sd.data(), need, &need);
    CloseHandle(h);
    HANDLE process = nullptr, token = nullptr;
    if (!known || !OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process))
        return success();
    bool duplicated = DuplicateToken(process, SecurityImpersonation, &token);
    CloseHandle(process);
    if (!duplicated)
        return success();
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                               FILE_ALL_ACCESS};
    MapGenericMask(&wanted, &mapping);
    PRIVILEGE_SET privileges;
    DWORD privileges_size = sizeof privileges, granted = 0;
    BOOL allowed = FALSE;
    bool checked = AccessCheck((PSECURITY_DESCRIPTOR)sd.data(), token, wanted, &mapping,
                               &privileges, &privileges_size, &granted, &allowed);
    CloseHandle(token);
    return !checked || allowed ? success() : failure(ERR_ACCESS_DENIED);
}

Status plat_may_create_in(PlatDir dir)
{
    Status changing = may_change(dir);
    if (changing.failed())
        return changing;
    return access_granted(native_path(path_of(dir)), FILE_ADD_FILE);
}

Status plat_may_write_at(PlatDir dir, const std::string &name)
{
    Status changing = may_change(dir);
    if (changing.failed())
        return changing;
    return access_granted(native_path(path_in(dir, name)), GENERIC_READ | GENERIC_WRITE);
}

Status plat_fstat(PlatHandle handle, PlatStat &st)
{
    st = PlatStat();
    return fill_stat((HANDLE)handle, st);
}

static OVERLAPPED at_offset(long long offset)
{
    OVERLAPPED o = {};
    o.Offset = (DWORD)((unsigned long long)offset & 0xFFFFFFFFu);
    o.OffsetHigh = (DWORD)((unsigned long long)offset >> 32);
    return o;
}

static const size_t IO_CHUNK = 1u << 30;

// Writes at an offset, at the end of the file as it is at that moment
// (WRITE_AT_END is the offset 0xFFFFFFFF:0xFFFFFFFF, which writes as a
// handle opened for appending alone would), or, for a stream, where it
// stands.
Status write_all(HANDLE h, const void *bytes, size_t count, long long offset)
{
    const char *p = (const char *)bytes;
    while (count > 0) {
        DWORD want = (DWORD)std::min(count, IO_CHUNK), n = 0;
        OVERLAPPED o = at_offset(offset);
        if (!WriteFile(h, p, want, &n, offset == WRITE_WHERE_IT_STANDS ? nullptr : &o))
            return last_error();
        if (n == 0)
            return failure(ERR_DISK_FULL);
        p += n;
        count -= n;
        if (offset >= 0)
            offset += n;
    }
    return success();
}

// A read may come back short before the end (a network file system gives
// what it has): only a read that gives nothing is the end.
Status plat_read_at(PlatHandle handle, long long offset, void *bytes, size_t count, size_t &got)
{
    got = 0;
    char *p = (char *)bytes;
    while (got < count) {
        DWORD want = (DWORD)std::min(count - got, IO_CHUNK), n = 0;
        OVERLAPPED o = at_offset(offset + (long long)got);
        if (!ReadFile((HANDLE)handle, p + got, want, &n, &o)) {
            DWORD err = GetLastError();
            if (err == ERROR_HANDLE_EOF)
                break;
            return error_of(err);
        }
        if (n == 0)
            break;
        got += n;
    }
    return success();
}

Status plat_read_once(PlatHandle handle, long long offset, void *bytes, size_t count, size_t &got)
{
    DWORD n = 0;
    OVERLAPPED o = at_offset(offset);
    got = 0;
    if (!ReadFile((HANDLE)handle, bytes, (DWORD)std::min(count, IO_CHUNK), &n, &o)) {
        DWORD err = GetLastError();
        return err == ERROR_HANDLE_EOF ? success() : error_of(err);
    }
    got = n;
    return success();
}

// The handles that have appended: they write only at the end from then on,
// as a POSIX descriptor in append mode does.
static std::vector<PlatHandle> appending;

static bool is_appending(PlatHandle handle)
{
    return std::find(appending.begin(), appending.end(), handle) != appending.end();
}

Status plat_write_at(PlatHandle handle, long long offset, const void *bytes, size_t count)
{
    if (is_appending(handle))
        return plat_append(handle, bytes, count);
    return write_all((HANDLE)handle, bytes, count, offset);
}

Status plat_append(PlatHandle handle, const void *bytes, size_t count)
{
    if (!is_appending(handle))
        appending.push_back(handle);
    return write_all((HANDLE)handle, bytes, count, WRITE_AT_END);
}

Status plat_truncate(PlatHandle handle, long long length)
{
    FILE_END_OF_FILE_INFO info;
    info.EndOfFile.QuadPart = length;
    if (!SetFileInformationByHandle((HANDLE)handle, FileEndOfFileInfo, &info, sizeof info))
        return last_error();
    return success();
}

// Windows has no files without a name: a new screen is written under a
// temporary name and renamed.
Status plat_open_unnamed(PlatDir, PlatHandle &handle, bool)
{
    handle = NO_HANDLE;
    return failure(ERR_UNSUPPORTED);
}

Status plat_name_unnamed(PlatHandle, PlatDir, const std::string &)
{
    return failure(ERR_UNSUPPORTED);
}

// Windows has no copy between two open files: the caller's buffer does it.
Status plat_copy_chunk(PlatHandle, PlatHandle, long long, size_t, size_t &copied, bool &in_kernel)
{
    copied = 0;
    in_kernel = false;
    return success();
}

// The run's open handle is the hold: a file that any program has open does
// not open unshared.
void plat_hold_temporary(PlatHandle) {}

// Opened without sharing, the entry itself (never what a reparse point
// names): a sharing violation while another program has it open.
Status plat_take_unheld(PlatDir dir, const std::string &name, bool remove)
{
    HANDLE h = CreateFileW(native_path(path_in(dir, name)).c_str(), GENERIC_READ | DELETE, 0,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return last_error();
    PlatStat st;
    Status s = check_opened(h, false, st);
    if (s.ok() && remove) {
        FILE_DISPOSITION_INFO gone = {TRUE};
        if (!SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone))
            s = last_error();
    }
    CloseHandle(h);
    return s;
}

// Windows files carry no owner bits to copy: the permissions come from the
// directory (the new file inherits them as the old one did), and of the
// attributes those a sysop sets on a screen carry over.
void plat_match_owner(PlatHandle handle, const PlatStat &like)
{
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                       FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO basic = {};
    DWORD attributes = like.mode & kept;
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    ignore_result(SetFileInformationByHandle((HANDLE)handle, FileBasicInfo, &basic, sizeof basic),
                  "a file system without these attributes keeps its own");
}

void plat_close(PlatHandle handle)
{
    if (handle == NO_HANDLE)
        return;
    appending.erase(std::remove(appending.begin(), appending.end(), handle), appending.end());
    CloseHandle((HANDLE)handle);
}

// ---------------------------------------------------------------------------
// Flushes.

Status plat_flush_file(PlatHandle handle)
{
    return FlushFileBuffers((HANDLE)handle) ? success() : last_error();
}

// NTFS and ReFS keep their names in a journal of their own, which a rename
// commits; there is nothing to flush by a directory's handle.
Status plat_flush_directory(PlatDir)
{
    return success();
}

// When this process began, as a file time.
static unsigned long long process_start_time()
{
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user))
        return 0;
    return (unsigned long long)created.dwHighDateTime << 32 | created.dwLowDateTime;
}

// Each regular file of the directory written since two seconds before this
// process began (the coarsest clock a file system keeps), flushed by a
// handle of its own; a file that cannot be opened for it (the host holds
// it unshared) fails the flush.
Status plat_sync_file_system(PlatDir dir)
{
    const unsigned long long since = process_start_time() - 20000000ULL;
    std::wstring pattern = native_path(path_of(dir));
    if (pattern.back() != L'\\')
        pattern += L'\\';
    std::wstring base = pattern;
    pattern += L'*';
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? success() : last_error();
    Status s = success();
    do {
        unsigned long long written = (unsigned long long)found.ftLastWriteTime.dwHighDateTime
                                         << 32 |
                                     found.ftLastWriteTime.dwLowDateTime;
        if ((found.dwFileAttributes &
             (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY)) ||
            written < since)
            continue;
        HANDLE f = CreateFileW((base + found.cFileName).c_str(), GENERIC_WRITE, SHARE_ALL, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        // A file another program holds without sharing, or one this
        // account may not write, is none this run wrote: it is passed over.
        DWORD err = f == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED)
            continue;
        if (f == INVALID_HANDLE_VALUE || !FlushFileBuffers(f))
            s = last_error();
        if (f != INVALID_HANDLE_VALUE)
            CloseHandle(f);
    } while (FindNextFileW(h, &found));
    FindClose(h);
    return s;
}

void plat_advise_sequential(PlatHandle) {}

// plat_sync_file_system goes through the directory file by file.
bool plat_file_system_flush_is_one_call()
{
    return false;
}

// ---------------------------------------------------------------------------
// Locks.

Status plat_open_lock(PlatDir dir, const std::string &name, PlatHandle &lock)
{
    PlatStat st;
    bool created;
    return plat_open_write_at(dir, name, PLAT_CREATE_MISSING, lock, st, created);
}

static OVERLAPPED at_offset(long long offset);

// LockFileEx on one byte, exclusive, without waiting. A lock is its
// handle's: another handle of this process waits for it as another run
// does. A file system that keeps no locks refuses with another error than
// a lock violation: the run goes on alone.
bool plat_try_lock(PlatHandle lock, long long byte)
{
    if (lock == NO_HANDLE)
        return true;
    OVERLAPPED o = at_offset(byte);
    if (LockFileEx((HANDLE)lock, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o))
        return true;
    DWORD err = GetLastError();
    return err != ERROR_LOCK_VIOLATION && err != ERROR_SHARING_VIOLATION && err != ERROR_IO_PENDING;
}

// Windows lets a lock go when its handle closes only once the system gets
// to it: it is let go here first.
void plat_unlock(PlatHandle lock, long long byte)
{
    if (lock == NO_HANDLE)
        return;
    OVERLAPPED o = at_offset(byte);
    ignore_result(UnlockFileEx((HANDLE)lock, 0, 1, 0, &o), "a byte that was not locked");
}

// A directory is held by its path alone here: no lock file is kept.
Status plat_kept_lock(PlatDir, const std::string &, PlatHandle &lock)
{
    lock = NO_HANDLE;
    return failure(ERR_UNSUPPORTED);
}

void plat_let_go_kept(PlatHandle) {}
