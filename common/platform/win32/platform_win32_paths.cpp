// The Windows platform: host paths, in the "\\?\" form that no length
// limit and no device name reaches.

#include "platform_win32.h"

#include <vector>

static bool is_separator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

static bool is_drive_prefix(const std::wstring &w)
{
    return w.size() >= 2 && w[1] == L':' &&
           ((w[0] >= L'A' && w[0] <= L'Z') || (w[0] >= L'a' && w[0] <= L'z'));
}

std::wstring current_directory()
{
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    if (n == 0)
        return std::wstring();
    std::wstring w(n, L'\0');
    n = GetCurrentDirectoryW(n, &w[0]);
    w.resize(n);
    return w;
}

// The length of the root at the start of an absolute path: 3 for "C:\",
// the length of "\\server\share\" for a network path; 0 when it has none.
static size_t root_length(const std::wstring &w)
{
    if (is_drive_prefix(w) && w.size() >= 3 && is_separator(w[2]))
        return 3;
    if (w.size() >= 2 && is_separator(w[0]) && is_separator(w[1])) {
        size_t server = w.find_first_of(L"\\/", 2);
        if (server == std::wstring::npos)
            return 0;
        size_t share = w.find_first_of(L"\\/", server + 1);
        return share == std::wstring::npos ? w.size() : share + 1;
    }
    return 0;
}

// The absolute form of a path, relative to the working directory the way
// Windows reads one ("X", "\X", "C:X").
static std::wstring absolute_of(const std::wstring &w)
{
    if (root_length(w) > 0)
        return w;
    if (is_drive_prefix(w)) {
        // "C:X": the working directory of drive C.
        wchar_t drive[4] = {w[0], L':', L'.', 0};
        wchar_t buf[MAX_PATH * 2];
        DWORD n = GetFullPathNameW(drive, MAX_PATH * 2, buf, nullptr);
        std::wstring base =
            n > 0 && n < MAX_PATH * 2 ? std::wstring(buf, n) : std::wstring(drive, 2) + L"\\";
        return base + L"\\" + w.substr(2);
    }
    std::wstring cwd = current_directory();
    if (!w.empty() && is_separator(w[0]))
        return cwd.substr(0, root_length(cwd + L"\\")) + w.substr(1);
    return cwd + L"\\" + w;
}

// The path as the file functions take it: absolute, "." and ".." taken
// out, in the "\\?\" form, so that no name is ever read as a device (COM1,
// CONOUT$), no length limit applies, and trailing dots and spaces are
// dropped from each name as Windows drops them.
std::wstring native_path(const std::string &path)
{
    std::wstring w = wide_of(path.empty() ? std::string(".") : path);
    if (w.compare(0, 4, L"\\\\?\\") == 0)
        return w;
    w = absolute_of(w);
    size_t root = root_length(w);
    std::wstring out = w.substr(0, root);
    for (wchar_t &c : out)
        if (c == L'/')
            c = L'\\';
    if (!out.empty() && out.back() != L'\\')
        out += L'\\';
    std::vector<std::wstring> parts;
    std::wstring part;
    for (size_t i = root; i <= w.size(); i++) {
        if (i < w.size() && !is_separator(w[i])) {
            part += w[i];
            continue;
        }
        if (part == L"..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (part != L".") {
            while (!part.empty() && (part.back() == L'.' || part.back() == L' '))
                part.pop_back();
            if (!part.empty())
                parts.push_back(part);
        }
        part.clear();
    }
    for (size_t i = 0; i < parts.size(); i++)
        out += (i > 0 ? L"\\" : L"") + parts[i];
    if (out.size() >= 2 && out[0] == L'\\' && out[1] == L'\\')
        return L"\\\\?\\UNC\\" + out.substr(2);
    return L"\\\\?\\" + out;
}

// A path from the system without its "\\?\" form.
static std::wstring without_long_prefix(std::wstring w)
{
    if (w.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        return L"\\\\" + w.substr(8);
    if (w.compare(0, 4, L"\\\\?\\") == 0)
        return w.substr(4);
    return w;
}

// The root of the drive of the working directory: "C:\" or
// "\\server\share\".
static std::string working_root()
{
    std::wstring cwd = current_directory() + L"\\";
    size_t root = root_length(cwd);
    if (root == 0)
        return "\\";
    std::wstring r = cwd.substr(0, root);
    if (r.back() != L'\\')
        r += L'\\';
    return utf8_of(r);
}

std::string plat_host_root()
{
    return working_root();
}

std::string plat_default_root()
{
    return working_root();
}

std::string plat_native_drive(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        letter = (char)(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z' || (GetLogicalDrives() & (1u << (letter - 'A'))) == 0)
        return "";
    return std::string(1, letter) + ":\\";
}

std::string plat_join(const std::string &dir, const std::string &name)
{
    if (dir.empty())
        return name;
    if (dir.back() == '\\' || dir.back() == '/' || (dir.size() == 2 && dir[1] == ':'))
        return dir + name;
    return dir + "\\" + name;
}

std::string plat_dir_of(const std::string &path)
{
    return path.substr(0, plat_dir_length(path));
}

size_t plat_dir_length(const std::string &path)
{
    size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos)
        return path.size() >= 2 && path[1] == ':' ? 2 : 0;
    size_t root = root_length(wide_of(path.substr(0, cut + 1)));
    if (cut == 0 || (cut == 2 && path[1] == ':') || (root > 0 && cut + 1 <= root))
        return cut + 1; // a root keeps its separator
    return cut;
}

// Compares UTF-8 paths as Windows compares names: without regard to case,
// "\" and "/" alike.
static std::wstring path_key(const std::string &path)
{
    std::wstring w = wide_of(path);
    for (wchar_t &c : w)
        if (c == L'/')
            c = L'\\';
    if (!w.empty())
        CharUpperBuffW(&w[0], (DWORD)w.size());
    return w;
}

bool plat_path_inside(const std::string &path, const std::string &dir)
{
    std::wstring p = path_key(path), d = path_key(dir);
    if (p == d)
        return true;
    if (d.empty() || p.size() <= d.size() || p.compare(0, d.size(), d) != 0)
        return false;
    return d.back() == L'\\' || p[d.size()] == L'\\';
}

HANDLE open_to_look(const std::wstring &native, bool follow)
{
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return CreateFileW(native.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                       flags, nullptr);
}

std::string final_path_of(HANDLE h)
{
    std::wstring buf(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; attempt++) {
        DWORD n = GetFinalPathNameByHandleW(h, &buf[0], (DWORD)buf.size(), VOLUME_NAME_DOS);
        if (n == 0)
            return "";
        if (n < buf.size()) {
            buf.resize(n);
            return utf8_of(without_long_prefix(buf));
        }
        buf.assign(n + 1, L'\0');
    }
    return "";
}

std::string plat_real_path(const std::string &path)
{
    HANDLE h = open_to_look(native_path(path), true);
    if (h == INVALID_HANDLE_VALUE)
        return "";
    std::string real = final_path_of(h);
    CloseHandle(h);
    return real;
}

std::string plat_absolute_path(const std::string &path)
{
    return path.empty() ? path : utf8_of(absolute_of(wide_of(path)));
}

bool plat_names_fold_case()
{
    return true;
}
