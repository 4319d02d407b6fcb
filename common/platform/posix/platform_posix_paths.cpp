// The POSIX platform: host paths, as the system takes them: one root,
// names between slashes, capitals and small letters told apart.

#include "platform.h"

#include <cstdlib>
#include <limits.h>
#include <unistd.h>

std::string plat_host_root()
{
    return "/";
}

std::string plat_default_root()
{
    return "/";
}

std::string plat_native_drive(char)
{
    return "";
}

std::string plat_join(const std::string &dir, const std::string &name)
{
    if (dir.empty())
        return name;
    std::string path;
    path.reserve(dir.size() + 1 + name.size());
    path += dir;
    if (dir.back() != '/')
        path += '/';
    path += name;
    return path;
}

std::string plat_dir_of(const std::string &path)
{
    return path.substr(0, plat_dir_length(path));
}

size_t plat_dir_length(const std::string &path)
{
    size_t cut = path.find_last_of('/');
    if (cut == std::string::npos)
        return 0;
    return cut == 0 ? 1 : cut; // "/" keeps its separator
}

bool plat_path_inside(const std::string &path, const std::string &dir)
{
    if (dir == "/" || path == dir)
        return true;
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           path[dir.size()] == '/';
}

std::string plat_real_path(const std::string &path)
{
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf) == nullptr)
        return "";
    return buf;
}

std::string plat_absolute_path(const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return path;
    char buf[PATH_MAX];
    if (getcwd(buf, sizeof buf) == nullptr)
        return path;
    return plat_join(buf, path);
}

bool plat_names_fold_case()
{
    return false;
}
