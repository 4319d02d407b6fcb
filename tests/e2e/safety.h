#pragma once

// What the end-to-end tests of a live host tree share (safety_*_test.cpp,
// one file a hazard): the programs of this build tree, host trees set up
// for all three programs, runs held at a chosen call (tests/race), the
// accounts and the secret of the tests of links and owners, what an entry
// is, and the opens a run made as strace logs them.

#include "programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace safety
{

inline const std::string kStrace = STRACE_BIN;

inline const char MARK = '\x1a';

// ---------------------------------------------------------------------------
// The host tree, set up for all three programs (tree_for_all_three).

inline HostTree door_tree(const std::string &tag)
{
    return tree_for_all_three("safety-" + tag);
}

// The template of wishly or halloma.
inline std::string template_name(const std::string &program)
{
    return program == kWishly ? "WISHLY.BBS" : "HALLOMA.BBS";
}

// What a run of wishly or halloma writes into screens that did not exist,
// with the template `templ` ("" for none): the cards of an ordinary run,
// which a run on a live tree must leave whole.
std::map<std::string, std::string> fresh_screens(const std::string &program,
                                                 const std::string &templ)
{
    HostTree t = door_tree("fresh");
    if (!templ.empty())
        write_work_file(t, template_name(program), templ);
    TermResult r = run_in_tree(t, program);
    EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
    return display_files(t);
}

// A directory outside the host tree, and gone with its record.
struct OutsideDir {
    std::string path = make_temp_dir("outside");
    ~OutsideDir() { remove_tree(path); }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// A temporary file name of the process held by held_run, in shell words:
// ~$HELD_PID_<n>.$$$
inline std::string held_temporary(int n)
{
    return "\"~${HELD_PID}_" + std::to_string(n) + ".\"'$$$'";
}

// Runs a program with its arguments under held_run, stopped before call
// `stop` ("write:1") while `action` runs (cd'd into the working directory).
TermResult held_in_tree(const HostTree &t, const std::string &stop, const std::string &action,
                        const std::vector<std::string> &program, const EnvPairs &env = {})
{
    TermOptions o = tree_options(t, env);
    o.env.push_back({"DOOR_STOP_AT", stop});
    o.args = {"--action", action, "--"};
    o.args.insert(o.args.end(), program.begin(), program.end());
    return run_in_terminal(kHeldRun, o);
}

// What an entry is: its type, where a link points, which device it is.
struct EntryState {
    mode_t type = 0;
    std::string link;
    dev_t device = 0;
    bool operator==(const EntryState &o) const
    {
        return type == o.type && link == o.link && device == o.device;
    }
};

inline EntryState entry_state(const std::string &path)
{
    EntryState e;
    struct stat sb;
    if (lstat(path.c_str(), &sb) != 0)
        return e;
    e.type = sb.st_mode & S_IFMT;
    e.device = S_ISCHR(sb.st_mode) ? sb.st_rdev : 0;
    if (S_ISLNK(sb.st_mode))
        e.link = fs::read_symlink(path).string();
    return e;
}

// The opens in a log of `strace -f -y` that could write (O_WRONLY, O_RDWR,
// O_CREAT or O_TRUNC) and either opened one of `paths` or aimed at one
// without being an exclusive create (which never opens what is there). A
// name relative to a directory's descriptor is aimed at the path below the
// directory strace shows for it.
inline std::vector<std::string> writing_opens(const std::string &log,
                                              const std::set<std::string> &paths)
{
    static const std::regex open_line(
        R"re(\bopen(?:at)?\((?:(?:AT_FDCWD|\d+<([^>]*)>|[^,"]*), )?"((?:[^"\\]|\\.)*)", ([A-Z0-9_|]+)[^)]*\) = (-?\d+)(?:<([^>]*)>)?)re");
    std::vector<std::string> found;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_search(line, m, open_line))
            continue;
        std::string flags = m[3];
        std::string name = m[2];
        if (m[1].matched && !name.empty() && name[0] != '/')
            name = m[1].str() + "/" + name;
        bool writing = flags.find("O_WRONLY") != std::string::npos ||
                       flags.find("O_RDWR") != std::string::npos ||
                       flags.find("O_CREAT") != std::string::npos ||
                       flags.find("O_TRUNC") != std::string::npos;
        bool exclusive =
            flags.find("O_CREAT") != std::string::npos && flags.find("O_EXCL") != std::string::npos;
        bool opened = std::stoi(m[4]) >= 0 && paths.count(m[5]) > 0;
        bool aimed = paths.count(name) > 0 && !exclusive;
        if (writing && (opened || aimed))
            found.push_back(line);
    }
    return found;
}

// A path and the path the kernel reports for it.
inline std::set<std::string> both_spellings(const std::string &path)
{
    std::set<std::string> s = {path};
    std::error_code ec;
    fs::path dir = fs::canonical(fs::path(path).parent_path(), ec);
    if (!ec)
        s.insert((dir / fs::path(path).filename()).string());
    return s;
}

// Options that run a command in the tree under `strace -f -y`, which logs
// every open, with the path of what it opened, into `log`. (Leak checks
// cannot run under ptrace.)
TermOptions traced_options(const HostTree &t, const std::string &log, EnvPairs env,
                           const std::vector<std::string> &command)
{
    env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
    TermOptions o = tree_options(t, env);
    o.args = {"-f", "-y", "-qq", "-e", "trace=open,openat,creat", "-o", log, "--"};
    o.args.insert(o.args.end(), command.begin(), command.end());
    return o;
}

// ===========================================================================
// Symbolic links anywhere in a path, in a run as root: followed only where
// the link's owner could have reached the target himself. The tree's links
// belong to the host's account (uid 65534) or to another account.

inline const uid_t kBbsAccount = 65534;
inline const uid_t kOtherAccount = 4321;

// What no caller may ever see: a file only root may read.
inline const std::string kSecret = "THE HOST KEY ONLY ROOT MAY READ\r\nA\r\n";

// Puts a link to target at path, in place of what is there, owned by
// owner.
inline void plant_link(const std::string &target, const std::string &path, uid_t owner)
{
    fs::remove_all(path);
    fs::create_symlink(target, path);
    ASSERT_EQ(lchown(path.c_str(), owner, owner), 0) << path;
}

// A file or a directory made for an owner, with a mode.
inline void own(const std::string &path, uid_t owner, mode_t mode)
{
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// The regular files under dir (links not followed) that hold the secret,
// but for the secret's own file (by any name).
inline std::vector<std::string> holders_of_secret(const std::string &dir,
                                                  const std::string &secret_file)
{
    struct stat secret;
    EXPECT_EQ(stat(secret_file.c_str(), &secret), 0);
    std::vector<std::string> found;
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        struct stat sb;
        if (lstat(e.path().c_str(), &sb) == 0 && S_ISREG(sb.st_mode) &&
            sb.st_ino != secret.st_ino && read_file(e.path()).find("HOST KEY") != std::string::npos)
            found.push_back(e.path());
    }
    return found;
}

// Outside the tree: the secret (root's, mode 600); a directory only root
// may enter, holding a screen of root's; a directory of another account's
// that anyone may read and search, holding the secret as 1.BBS; and a
// directory of the host's account.
struct LinkTargets {
    OutsideDir outside;
    std::string secret = outside.file("SECRET.TXT");
    std::string root_dir = outside.file("ROOTONLY");
    std::string shared_dir = outside.file("SHARED");
    std::string bbs_dir = outside.file("BBSDISK");

    LinkTargets()
    {
        write_file(secret, kSecret);
        own(secret, 0, 0600);
        write_file(root_dir + "/LOGON.ANS", "ROOT'S OWN SCREEN\r\n");
        own(root_dir, 0, 0700);
        fs::create_directories(shared_dir);
        fs::create_hard_link(secret, shared_dir + "/1.BBS");
        own(shared_dir, kOtherAccount, 0755);
        fs::create_directories(bbs_dir);
        own(bbs_dir, kBbsAccount, 0755);
    }
};

enum LinkTarget { TO_SECRET, TO_ROOT_DIRECTORY, TO_SHARED_DIRECTORY, TO_BBS_DIRECTORY };

inline const std::string kArtWithComments = "\x1b[1;36mART\x1b[0m\r\n" + std::string(1, MARK) +
                                            comment_block({"DRAWN FOR THE BOARD"}) +
                                            sauce_record(17, 1);

// A screen whose first end-of-file mark stands before a tail longer than
// a welcome, with a SAUCE record at its end.
inline const std::string kLongTail =
    "OLD\r\n\x1a" + std::string(20000, 'D') + std::string(1, MARK) + sauce_record(20006);

// A tree for halloma with its template ("" for the built-in welcome) and
// 17.BBS as it is before the run.
inline HostTree halloma_screen_tree(const std::string &tag, const std::string &templ,
                                    const std::string &before)
{
    HostTree t = door_tree(tag);
    if (!templ.empty())
        write_work_file(t, "HALLOMA.BBS", templ);
    write_screen(t, "17.BBS", before);
    return t;
}

// A line of ANSI art.
inline const std::string kAnsiArt = "\x1b[1;36mART\x1b[0m\r\n";

} // namespace safety
