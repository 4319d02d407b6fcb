// End-to-end tests of what the three programs share: the command line (its
// options, the refusal of what it does not know, the exit status), dry
// runs, quiet runs, and the form wishly's progress line takes in a log.
// Each case runs programs of this build tree in host trees of their own and
// looks at what the operator sees through the terminal emulator, at stdout
// and stderr apart, and at every byte, size and time stamp of the tree.

#include "programs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

namespace fs = std::filesystem;

namespace
{

const std::string kSuiteVersion = DOOR_SUITE_VERSION;

// ===========================================================================
// Trees and their state.

// The end of a piece of ANSI art: an end-of-file mark and a SAUCE record
// (no comment block) whose size and picture fields are left at zero.
std::string sauce_block(const std::string &title)
{
    SauceSpec f;
    f.title = title;
    f.author = "ARTIST";
    f.date = "20260101";
    f.tinfo1 = f.tinfo2 = 0;
    f.font = "";
    return "\x1a" + sauce_record(f);
}

using TreeState = std::map<std::string, std::string>;

// Every entry below root (root itself as "."), with what a run could
// change in it: kind, mode, size, modification time (when with_times) and
// bytes, or a link's target.
TreeState tree_state(const std::string &root, bool with_times = true)
{
    TreeState state;
    auto note = [&](const fs::path &p, const std::string &key) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) {
            state[key] = "unreadable";
            return;
        }
        std::string s = std::to_string(st.st_mode) + " " + std::to_string(st.st_size);
        if (with_times)
            s += " " + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        if (S_ISREG(st.st_mode))
            s += " " + read_file(p.string());
        else if (S_ISLNK(st.st_mode))
            s += " -> " + fs::read_symlink(p).string();
        state[key] = s;
    };
    note(root, ".");
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        note(it->path(), fs::relative(it->path(), root).string());
    return state;
}

// The entries of either state.
std::set<std::string> entries_of(const TreeState &a, const TreeState &b)
{
    std::set<std::string> keys;
    for (const auto &e : a)
        keys.insert(e.first);
    for (const auto &e : b)
        keys.insert(e.first);
    return keys;
}

// The entries that differ between two states, for failure messages.
std::string state_difference(const TreeState &a, const TreeState &b)
{
    std::string out;
    for (const std::string &k : entries_of(a, b)) {
        auto x = a.find(k), y = b.find(k);
        if (x == a.end())
            out += "  " + k + ": appeared\n";
        else if (y == b.end())
            out += "  " + k + ": went\n";
        else if (x->second != y->second)
            out += "  " + k + ": changed (" + x->second.substr(0, 40) + " / " +
                   y->second.substr(0, 40) + ")\n";
    }
    return out;
}

#define EXPECT_SAME_STATE(a, b) EXPECT_TRUE((a) == (b)) << state_difference((a), (b))

// ===========================================================================
// The three programs, and host trees in which each has work to do.

// A file that a run changes, named in DISPLAY, and how.
enum ChangeKind { APPENDED, CREATED, REPLACED, CREATED_FROM, REMOVED };
struct Change {
    std::string screen;
    ChangeKind kind;
    std::string source; // the DOS name of the copied screen, for REPLACED and CREATED_FROM
    Change(const std::string &name, ChangeKind how, const std::string &from = "")
        : screen(name), kind(how), source(from)
    {
    }
};

// A host tree in which a run has work to do: it is built by `build`, with
// the host directory written as `host` in the configuration, and a run
// changes exactly `changes`, in that order.
struct Scene {
    std::string what;
    std::function<void(const HostTree &, const std::string &host)> build;
    std::vector<Change> changes;
};

// A run that ends with an error message: the tree of the program's first
// scene, broken by `damage`. A file that was not found is also named as it
// was looked for, below the tree's root.
struct ErrorCase {
    std::string what;
    std::function<void(const HostTree &)> damage;
    std::vector<std::string> message;
    std::string looked_for = "";
};

// The lines of the case's message in the tree t.
std::vector<std::string> message_in(const ErrorCase &e, const HostTree &t)
{
    if (e.looked_for.empty())
        return e.message;
    return concat({e.message, looked_for_rows(t.root + e.looked_for)});
}

struct Program {
    std::string what; // the program's name
    std::string bin;
    std::string version;
    std::string exit_text;
    std::vector<Scene> scenes;
    // A tree in which the run changes no file: it does its job, or, where
    // the program always writes (halloma), it cannot write any screen and
    // says so on the lines of idle_lines, as a quiet run shows them.
    std::function<void(const HostTree &)> build_idle;
    std::vector<ErrorCase> errors;
    std::vector<std::string> idle_lines = {};
};

const std::string kDisplay = "C:\\BBS\\DISPLAY\\";

// --- wishly -----------------------------------------------------------------

void wishly_config(const HostTree &t, const std::string &host)
{
    write_work_file(t, "WISHLY.CFG", crlf({host, "F"}));
}

// Records 2 and 4 are born today. Screen 2.BBS holds an older card whose
// end-of-file mark has bytes after it, 2.ANS is ANSI art with a SAUCE
// record; the other four screens do not exist yet.
void wishly_birthdays(const HostTree &t, const std::string &host)
{
    wishly_config(t, host);
    write_user_file(
        t, {{"ALICE", not_today()}, {"BOB", today()}, {"CAROL", not_today()}, {"DAVE", today()}});
    write_screen(t, "2.BBS", crlf({"@X0BAn older card"}) + "\x1a" + "left after the mark");
    write_screen(t, "2.ANS", "\x1b[1;36mart\x1b[0m\r\n" + sauce_block("BIRTHDAY ART"));
}

const std::vector<Change> kWishlyChanges = {{"2.BBS", APPENDED}, {"2.ANS", APPENDED},
                                            {"2.RIP", CREATED},  {"4.BBS", CREATED},
                                            {"4.ANS", CREATED},  {"4.RIP", CREATED}};

Program wishly_program()
{
    return {
        "wishly",
        WISHLY_BIN,
        "10.00b",
        "Exiting...",
        {{"builtin card", wishly_birthdays, kWishlyChanges},
         {"template card",
          [](const HostTree &t, const std::string &host) {
              wishly_birthdays(t, host);
              write_work_file(t, "WISHLY.BBS",
                              crlf({"@CLS@@X0EHappy birthday, @FIRST@!"}) + "\x1a" + "not this");
          },
          kWishlyChanges}},
        [](const HostTree &t) {
            wishly_config(t, t.host_dir);
            write_user_file(t, {{"ALICE", not_today()}, {"BOB", not_today()}});
            write_screen(t, "1.BBS", "@X0FA screen of long ago\r\n");
        },
        {{"no WISHLY.CFG",
          [](const HostTree &t) { fs::remove(work_file(t, "WISHLY.CFG")); },
          {"ERROR: WISHLY.CFG is missing. Check your setup and make sure this file is",
           "       in your current directory when Wishly loads."}},
         {"WISHLY.CFG of one line",
          [](const HostTree &t) { write_work_file(t, "WISHLY.CFG", crlf({"C:\\BBS"})); },
          {"ERROR: WISHLY.CFG does not have enough lines. Check your setup and make",
           "       sure this file is set up correctly."}},
         {"no user file",
          [](const HostTree &t) { fs::remove(user_file_path(t)); },
          {"ERROR: C:\\BBS\\MWORK\\USERS.DAT was not found. Check line 1 in your",
           "       WISHLY.CFG file."},
          "/BBS/MWORK/USERS.DAT"}},
    };
}

// --- halloma ----------------------------------------------------------------

void halloma_config(const HostTree &t, const std::string &host)
{
    write_work_file(t, "HALLOMA.CFG", crlf({host, "C:\\BBS\\NODE1", "F"}));
    write_drop_file(t, crlf({"17", "JOHN DOE", "HOST LINE 3"}));
}

Program halloma_program()
{
    return {
        "halloma",
        HALLOMA_BIN,
        "10.00b",
        "Exiting...",
        {{"builtin welcome",
          [](const HostTree &t, const std::string &host) {
              halloma_config(t, host);
              write_screen(t, "17.BBS", crlf({"@X0AA message left for you"}) + "\x1a");
          },
          {{"17.BBS", APPENDED}, {"17.ANS", CREATED}, {"17.RIP", CREATED}}},
         {"template welcome",
          [](const HostTree &t, const std::string &host) {
              halloma_config(t, host);
              write_work_file(t, "HALLOMA.BBS",
                              crlf({"@CLS@@X0BWelcome aboard, @FIRST@.", "@X09Enjoy the board."}));
              write_screen(t, "17.ANS", "\x1b[1;32mold art\x1b[0m\r\n" + sauce_block("OLD ART"));
          },
          {{"17.BBS", CREATED}, {"17.ANS", APPENDED}, {"17.RIP", CREATED}}}},
        [](const HostTree &t) {
            // Without a DISPLAY directory no screen can be written.
            halloma_config(t, t.host_dir);
            fs::remove_all(t.display);
        },
        {{"no HALLOMA.CFG",
          [](const HostTree &t) { fs::remove(work_file(t, "HALLOMA.CFG")); },
          {"ERROR: HALLOMA.CFG is missing. Check your setup and make sure this file is",
           "       in your current directory when Halloma loads."}},
         {"HALLOMA.CFG of two lines",
          [](const HostTree &t) {
              write_work_file(t, "HALLOMA.CFG", crlf({"C:\\BBS", "C:\\BBS\\NODE1"}));
          },
          {"ERROR: HALLOMA.CFG does not have enough lines. Check your setup and make",
           "       sure this file is set up correctly."}},
         {"no drop file",
          [](const HostTree &t) { fs::remove(drop_file_path(t)); },
          {"ERROR: C:\\BBS\\NODE1\\KESTRO.SYS was not found. Check line 2 in your",
           "       HALLOMA.CFG file."},
          "/BBS/NODE1/KESTRO.SYS"}},
        {"Could Not Welcome JOHN DOE:",
         "Could Not Write C:\\BBS\\DISPLAY\\17.BBS: The Directory Does Not Exist",
         "Could Not Write C:\\BBS\\DISPLAY\\17.ANS: The Directory Does Not Exist",
         "Could Not Write C:\\BBS\\DISPLAY\\17.RIP: The Directory Does Not Exist"},
    };
}

// --- rotavia ----------------------------------------------------------------

// A stale temporary file of a process that cannot exist (above any pid_max).
const std::string kStaleTemporary = "~99999999_1.$$$";

// Two destinations, each with a source directory of one screen: LOGON
// (the .BBS replaced, the .ANS created, the .RIP removed, since the source
// has none) and NEWS (the .BBS created, the .ANS removed, the .RIP
// replaced); and a stale temporary file of a former run in DISPLAY.
void rotavia_two_destinations(const HostTree &t, const std::string &host)
{
    write_work_file(t, "ROTAVIA.MAS", crlf({host, "2"}));
    write_work_file(t, "1.CFG", crlf({"LOGON", source_dir("LOGON"), "1"}));
    write_work_file(t, "2.CFG", crlf({"NEWS", source_dir("NEWS"), "1"}));
    write_source_screen(t, "LOGON", "1.BBS", crlf({"@X0FThe logon screen"}));
    write_source_screen(t, "LOGON", "1.ANS", "\x1b[1;37mThe logon screen\r\n");
    write_source_screen(t, "NEWS", "1.BBS", crlf({"@X0EToday's news"}));
    write_source_screen(t, "NEWS", "1.RIP", "!|1K|#|#\r\n");
    write_screen(t, "LOGON.BBS", crlf({"@X07Yesterday's logon screen"}));
    write_screen(t, "LOGON.RIP", "!|old rip\r\n");
    write_screen(t, "NEWS.ANS", "\x1b[0mold news\r\n");
    write_screen(t, "NEWS.RIP", "!|older rip\r\n");
    write_screen(t, kStaleTemporary, "half a copy");
}

Program rotavia_program()
{
    return {
        "rotavia",
        ROTAVIA_BIN,
        "10.0c",
        "Exiting....",
        {{"replaced created and removed",
          rotavia_two_destinations,
          {{kStaleTemporary, REMOVED},
           {"LOGON.BBS", REPLACED, "C:\\SCREENS\\LOGON\\1.BBS"},
           {"LOGON.ANS", CREATED_FROM, "C:\\SCREENS\\LOGON\\1.ANS"},
           {"LOGON.RIP", REMOVED},
           {"NEWS.BBS", CREATED_FROM, "C:\\SCREENS\\NEWS\\1.BBS"},
           {"NEWS.ANS", REMOVED},
           {"NEWS.RIP", REPLACED, "C:\\SCREENS\\NEWS\\1.RIP"}}}},
        [](const HostTree &t) {
            write_work_file(t, "ROTAVIA.MAS", crlf({t.host_dir, "0"}));
            write_screen(t, "LOGON.BBS", crlf({"@X07Yesterday's logon screen"}));
        },
        {{"no ROTAVIA.MAS",
          [](const HostTree &t) { fs::remove(work_file(t, "ROTAVIA.MAS")); },
          {"ERROR: ROTAVIA.MAS is missing. This file must be in the current",
           "       directory when Rotavia runs."}},
         {"ROTAVIA.MAS of one line",
          [](const HostTree &t) { write_work_file(t, "ROTAVIA.MAS", crlf({"C:\\BBS"})); },
          {"ERROR: ROTAVIA.MAS does not have enough lines. Check your setup and make",
           "       sure this file is set up correctly."}},
         {"no 2.CFG",
          [](const HostTree &t) { fs::remove(work_file(t, "2.CFG")); },
          {"ERROR: 2.CFG is missing. Check your setup and make sure this file is",
           "       in your current directory when Rotavia loads."}},
         {"2.CFG of two lines",
          [](const HostTree &t) {
              write_work_file(t, "2.CFG", crlf({"NEWS", source_dir("NEWS")}));
          },
          {"ERROR: 2.CFG does not have enough lines. Check your setup and make",
           "       sure this file is set up correctly."}},
         {"no first source screen",
          [](const HostTree &t) { fs::remove(source_screen_path(t, "NEWS", "1.BBS")); },
          {"ERROR: The display screen C:\\SCREENS\\NEWS\\1.BBS",
           "       is missing. This File MUST exist for Rotavia to run correctly.",
           "       If you have another n.BBS (and optionally n.ANS and n.RIP) file",
           "       in your C:\\SCREENS\\NEWS dir, you should rename",
           "       them to 1.BBS, 1.ANS, and 1.RIP."},
          "/SCREENS/NEWS/1.BBS"}},
    };
}

// --- running them -----------------------------------------------------------

// A tree of the program's first scene (or of `scene`), the host written
// as the tree names it.
HostTree scene_tree(const Program &p, size_t scene = 0, const std::string &host = "")
{
    HostTree t("options-" + p.what);
    p.scenes[scene].build(t, host.empty() ? t.host_dir : host);
    return t;
}

HostTree idle_tree(const Program &p)
{
    HostTree t("options-" + p.what);
    p.build_idle(t);
    return t;
}

TermOptions with_args(const HostTree &t, const std::vector<std::string> &args,
                      const EnvPairs &env = {})
{
    TermOptions o = tree_options(t, env);
    o.args = args;
    return o;
}

// The lines of text written on a pipe, and the text of lines.
std::vector<std::string> lines_of(const std::string &out)
{
    return split_lines(out, "\n");
}
std::string text_of(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

// Where a DOS name on drive C: lies in the tree.
std::string host_path(const HostTree &t, const std::string &dos_name)
{
    std::string path = t.root + dos_name.substr(2);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// The lines a dry run lists after its run for the scene's changes, with
// the sizes and contents that a real run left in `real` (before: the
// state of that tree before its run).
std::vector<std::string> expected_list(const Scene &scene, const HostTree &real,
                                       const TreeState &before)
{
    std::vector<std::string> lines = {"Dry run: nothing was changed. These files would have been:"};
    std::string display = fs::relative(real.display, real.root).string() + "/";
    for (const Change &c : scene.changes) {
        std::string path = screen_path(real, c.screen);
        bool existed = before.count(display + c.screen) != 0;
        bool exists = file_exists(path);
        long long size = exists ? (long long)fs::file_size(path) : 0;
        std::string action;
        switch (c.kind) {
        case APPENDED: {
            EXPECT_TRUE(existed && exists) << c.screen;
            // The state reads "mode size ...".
            const std::string &state = before.at(display + c.screen);
            long long old_size = std::stoll(state.substr(state.find(' ') + 1));
            action = std::to_string(size - old_size) + " bytes appended";
            break;
        }
        case CREATED:
            EXPECT_TRUE(!existed && exists) << c.screen;
            action = "created with " + std::to_string(size) + " bytes";
            break;
        case REPLACED:
            EXPECT_TRUE(existed && exists) << c.screen;
            EXPECT_EQ(read_file(path), read_file(host_path(real, c.source))) << c.screen;
            action = "replaced by " + c.source;
            break;
        case CREATED_FROM:
            EXPECT_TRUE(!existed && exists) << c.screen;
            EXPECT_EQ(read_file(path), read_file(host_path(real, c.source))) << c.screen;
            action = "created from " + c.source;
            break;
        case REMOVED:
            EXPECT_TRUE(existed && !exists) << c.screen;
            action = "removed";
            break;
        }
        lines.push_back("  " + kDisplay + c.screen + ": " + action);
    }
    return lines;
}

// The names in DISPLAY whose bytes a run changed, created or removed.
std::set<std::string> changed_screens(const TreeState &before, const TreeState &after,
                                      const std::string &display_prefix)
{
    std::set<std::string> names;
    for (const std::string &k : entries_of(before, after)) {
        if (k.compare(0, display_prefix.size(), display_prefix) != 0)
            continue;
        // The lock file a real run makes for its lock is no screen.
        if (k.substr(display_prefix.size()) == kLockFileName)
            continue;
        auto x = before.find(k), y = after.find(k);
        if (x == before.end() || y == after.end() || x->second != y->second)
            names.insert(k.substr(display_prefix.size()));
    }
    return names;
}

const std::string kEmptyList = "Dry run: nothing was changed, and no file would have been.";

// The rows of a terminal run from the first to the last with text, each
// with the colour of every cell.
struct ColouredRow {
    std::string text;
    std::vector<int> colours;
    bool operator==(const ColouredRow &o) const { return text == o.text && colours == o.colours; }
};
void PrintTo(const ColouredRow &row, std::ostream *os)
{
    *os << "\"" << row.text << "\" in";
    for (int c : row.colours)
        *os << " " << c;
}
std::vector<ColouredRow> coloured_rows(const TermResult &r)
{
    std::vector<ColouredRow> rows;
    std::vector<std::string> used = used_rows(r);
    for (size_t i = 0; i < used.size(); i++)
        rows.push_back({used[i], cell_colours(r, (int)i, 0, glyph_count(used[i]))});
    return rows;
}

// What a program read, wrote or removed by name during a run, traced by
// strace: every path of an opening, creating, cutting, renaming or
// removing call that is relative or lies in the tree.
struct TracedRun {
    PlainResult result;
    std::vector<std::string> tree_paths;
};
bool have_strace()
{
    return access(STRACE_BIN, X_OK) == 0;
}

// Without strace at hand the run is not traced.
TracedRun traced_run(const HostTree &t, const std::string &bin, const TermOptions &o)
{
    if (!have_strace())
        return {run_plain(bin, o), {}};
    std::string dir = make_temp_dir("options-trace");
    std::string log = dir + "/trace";
    TermOptions traced = o;
    traced.args = {"-f",
                   "-qq",
                   "-o",
                   log,
                   "-e",
                   "trace=open,openat,openat2,creat,truncate,unlink,unlinkat,rename,renameat,"
                   "renameat2,mkdir,mkdirat,symlink,symlinkat,link,linkat",
                   "--",
                   bin};
    traced.args.insert(traced.args.end(), o.args.begin(), o.args.end());
    traced.env.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
    TracedRun run;
    run.result = run_plain(STRACE_BIN, traced);
    for (const std::string &line : split_lines(read_file(log), "\n")) {
        for (size_t q = line.find('"'); q != std::string::npos; q = line.find('"', q + 1)) {
            size_t e = line.find('"', q + 1);
            if (e == std::string::npos)
                break;
            std::string path = line.substr(q + 1, e - q - 1);
            if (path.empty() || path[0] != '/' || path.compare(0, t.root.size(), t.root) == 0)
                run.tree_paths.push_back(line);
            q = e;
        }
    }
    remove_tree(dir);
    return run;
}

void PrintTo(const Program &p, std::ostream *os)
{
    *os << p.what;
}

const std::vector<Program> kPrograms = {wishly_program(), halloma_program(), rotavia_program()};

// The suites whose cases run for each program.
class programs : public ::testing::TestWithParam<Program>
{
};
class command_line : public programs
{
};
class exit_status : public programs
{
};
class dry_run : public programs
{
};
class quiet_run : public programs
{
};

// ===========================================================================
// The command line.

TEST_P(command_line, unknown_option_or_missing_value_is_refused_with_status_2)
{
    const Program &p = GetParam();
    const struct {
        std::vector<std::string> args;
        std::string named; // what the message must quote
    } cases[] = {
        {{"--bogus"}, "--bogus"},
        {{"-x"}, "-x"},
        {{"--dry-run=yes"}, "--dry-run=yes"},
        {{"--quiet=1"}, "--quiet=1"},
        {{"-C"}, "-C"},
        {{"--directory"}, "--directory"},
        {{"-C", "MISSING"}, "MISSING"},
        {{"--directory=MISSING"}, "MISSING"},
        {{"-C", "../A_FILE"}, "../A_FILE"},
        // Refused also after options it knows and arguments it ignores.
        {{"-n", "-q", "--bogus"}, "--bogus"},
        {{"--quiet", "-nx"}, "-x"},
        {{"1", "--dry-run=no"}, "--dry-run=no"},
    };
    for (const auto &c : cases) {
        std::string shown;
        for (const std::string &a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        HostTree t = scene_tree(p);
        write_file(t.root + "/A_FILE", "not a directory\n");
        auto before = tree_state(t.root);
        TracedRun run = traced_run(t, p.bin, with_args(t, c.args));
        EXPECT_EQ(run.result.exit_code, 2);
        EXPECT_EQ(run.result.out, "");
        std::vector<std::string> err = lines_of(run.result.err);
        ASSERT_EQ(err.size(), 2u) << run.result.err;
        EXPECT_EQ(err[0].rfind(p.what + ": ", 0), 0u) << err[0];
        EXPECT_NE(err[0].find("'" + c.named + "'"), std::string::npos) << err[0];
        EXPECT_EQ(err[1], "Try '" + p.what + " --help' for more information.");
        EXPECT_TRUE(run.tree_paths.empty()) << run.tree_paths.front();
        EXPECT_SAME_STATE(tree_state(t.root), before);
    }
}

TEST_P(command_line, refusal_on_a_terminal_shows_only_the_message)
{
    const Program &p = GetParam();
    HostTree t = scene_tree(p);
    auto before = tree_state(t.root);
    TermResult r = run_in_terminal(p.bin, with_args(t, {"--bogus", "-n"}));
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(used_rows(r),
              (std::vector<std::string>{p.what + ": unknown option '--bogus'",
                                        "Try '" + p.what + " --help' for more information."}));
    EXPECT_SAME_STATE(tree_state(t.root), before);
}

TEST_P(command_line, directory_that_cannot_be_entered_is_refused)
{
    // As root every directory can be entered; another user cannot enter
    // one without search permission.
    const Program &p = GetParam();
    if (access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "no setpriv to run as another user";
    HostTree t = scene_tree(p);
    fs::create_directory(t.root + "/SHUT");
    chmod(t.root.c_str(), 0755);
    chmod((t.root + "/SHUT").c_str(), 0644);
    auto before = tree_state(t.root);
    TermOptions o = with_args(
        t, {"--reuid=65534", "--regid=65534", "--clear-groups", p.bin, "-C", t.root + "/SHUT"});
    o.cwd = t.root;
    PlainResult r = run_plain("/usr/bin/setpriv", o);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, p.what + ": cannot enter the directory '" + t.root +
                         "/SHUT': Access Denied\nTry '" + p.what +
                         " --help' for more information.\n");
    EXPECT_SAME_STATE(tree_state(t.root), before);
}

TEST_P(command_line, help_and_version_answer_on_stdout_and_touch_nothing)
{
    const Program &p = GetParam();
    for (const char *arg : {"-h", "--help", "-V", "--version"}) {
        SCOPED_TRACE(arg);
        HostTree t = scene_tree(p);
        auto before = tree_state(t.root);
        TracedRun run = traced_run(t, p.bin, with_args(t, {arg}));
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.err, "");
        EXPECT_TRUE(run.tree_paths.empty()) << run.tree_paths.front();
        EXPECT_SAME_STATE(tree_state(t.root), before);

        const std::string &out = run.result.out;
        std::vector<std::string> lines = lines_of(out);
        ASSERT_GE(lines.size(), 3u) << out;
        if (std::string(arg) == "-h" || std::string(arg) == "--help") {
            EXPECT_NE(out.find("Usage: " + p.what + " "), std::string::npos) << out;
            for (const char *option : {"-n, --dry-run", "-q, --quiet", "-C, --directory=DIR",
                                       "-h, --help", "-V, --version", "Exit status"})
                EXPECT_NE(out.find(option), std::string::npos) << option << "\n" << out;
        } else {
            // The program's own version, the suite's, and the licence.
            EXPECT_EQ(lines[0], p.what + " " + p.version);
            EXPECT_EQ(lines[1], "Kestro door utilities " + kSuiteVersion);
            EXPECT_NE(out.find("MIT License"), std::string::npos) << out;
        }
    }
}

TEST_P(command_line, double_dash_and_arguments_without_a_dash_are_ignored)
{
    // A batch file may pass a node number; after "--" nothing is an option.
    const Program &p = GetParam();
    HostTree plain = scene_tree(p);
    TermResult expected = run_in_tree(plain, p.bin);
    ASSERT_EQ(expected.exit_code, 0) << dump_rows(expected);
    const std::vector<std::vector<std::string>> cases = {
        {"1"}, {"NODE1", "C:\\ELSEWHERE", "help"}, {"--", "--bogus", "-x"}, {"--", "-n"}};
    for (const auto &args : cases) {
        SCOPED_TRACE(args.back());
        HostTree t = scene_tree(p);
        TermResult r = run_in_terminal(p.bin, with_args(t, args));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(coloured_rows(r), coloured_rows(expected)) << dump_rows(r);
        EXPECT_SAME_STATE(tree_state(t.root, false), tree_state(plain.root, false));
    }
}

TEST_P(command_line, directory_option_runs_as_if_started_there)
{
    // Started elsewhere, with a host directory that the configuration
    // writes relative to the working directory.
    const Program &p = GetParam();
    const std::string host = "..\\BBS";
    HostTree plain = scene_tree(p, 0, host);
    TermResult expected = run_in_tree(plain, p.bin);
    ASSERT_EQ(expected.exit_code, 0) << dump_rows(expected);
    const struct {
        const char *what;
        bool absolute;
        std::vector<std::string> args;
    } cases[] = {
        {"-C absolute", true, {"-C"}},
        {"--directory= absolute", true, {"--directory="}},
        {"-C relative", false, {"-C"}},
        {"--directory relative", false, {"--directory"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree t = scene_tree(p, 0, host);
        std::string dir = c.absolute ? t.work : "WORK";
        std::vector<std::string> args = c.args;
        if (args[0].back() == '=')
            args[0] += dir;
        else
            args.push_back(dir);
        TermOptions o = with_args(t, args);
        o.cwd = t.root;
        TermResult r = run_in_terminal(p.bin, o);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(coloured_rows(r), coloured_rows(expected)) << dump_rows(r);
        EXPECT_SAME_STATE(tree_state(t.root, false), tree_state(plain.root, false));
    }
}

// ===========================================================================
// Exit status.

TEST_P(exit_status, run_that_did_its_job_exits_0)
{
    const Program &p = GetParam();
    for (size_t s = 0; s < p.scenes.size(); s++) {
        SCOPED_TRACE(p.scenes[s].what);
        HostTree t = scene_tree(p, s);
        TermResult r = run_in_tree(t, p.bin);
        EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
        EXPECT_EQ(used_rows(r).back(), p.exit_text);
    }
    HostTree idle = idle_tree(p);
    TermResult r = run_in_tree(idle, p.bin);
    EXPECT_EQ(r.exit_code, p.idle_lines.empty() ? 0 : 1) << dump_rows(r);
    EXPECT_EQ(used_rows(r).back(), p.exit_text);
}

TEST_P(exit_status, each_error_message_exits_1)
{
    const Program &p = GetParam();
    for (const ErrorCase &e : p.errors) {
        SCOPED_TRACE(e.what);
        HostTree t = scene_tree(p);
        e.damage(t);
        PlainResult r = run_plain_in_tree(t, p.bin);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err, "");
        std::vector<std::string> lines = lines_of(r.out), message = message_in(e, t);
        auto at = std::search(lines.begin(), lines.end(), message.begin(), message.end());
        EXPECT_NE(at, lines.end()) << r.out;
        EXPECT_EQ(lines.back(), p.exit_text);
    }
}

// A block of the user file that cannot be read even the second time: the
// records are passed over, the run goes on and ends with status 1.
TEST(wishly_exit_status, unread_records_exit_1)
{
    const Program p = wishly_program();
    HostTree t("options-wishly");
    wishly_config(t, t.host_dir);
    write_user_file(t, generated_users(600, 0));
    TermOptions o = with_args(t, {"--", p.bin}, {{"DOOR_FAIL_AT", "pread64:2:2:EIO"}});
    PlainResult r = run_plain(HELD_RUN_BIN, o);
    EXPECT_EQ(r.exit_code, 1);
    std::vector<std::string> lines = lines_of(r.out);
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "Could Not Read User Records 1 To 256 Of USERS.DAT"),
        lines.end())
        << r.out;
    EXPECT_EQ(lines.back(), p.exit_text);
}

// ===========================================================================
// Dry runs.

TEST_P(dry_run, shows_the_rows_of_the_real_run_changes_nothing_and_lists_each_change)
{
    const Program &p = GetParam();
    for (size_t s = 0; s < p.scenes.size(); s++) {
        const Scene &scene = p.scenes[s];
        SCOPED_TRACE(scene.what);
        HostTree dry = scene_tree(p, s), real = scene_tree(p, s);
        auto dry_before = tree_state(dry.root);
        auto real_before = tree_state(real.root);

        TermResult r_dry = run_in_terminal(p.bin, with_args(dry, {"-n"}));
        TermResult r_real = run_in_tree(real, p.bin);
        ASSERT_EQ(r_real.exit_code, 0) << dump_rows(r_real);
        EXPECT_EQ(r_dry.exit_code, 0);
        EXPECT_SAME_STATE(tree_state(dry.root), dry_before);

        // The real run's rows and colours, then the list in light grey.
        std::vector<ColouredRow> rows = coloured_rows(r_dry), real_rows = coloured_rows(r_real);
        ASSERT_GT(rows.size(), real_rows.size()) << dump_rows(r_dry);
        EXPECT_TRUE(std::equal(real_rows.begin(), real_rows.end(), rows.begin()))
            << dump_rows(r_dry) << dump_rows(r_real);
        std::vector<std::string> list;
        for (size_t i = real_rows.size(); i < rows.size(); i++) {
            list.push_back(rows[i].text);
            EXPECT_EQ(rows[i].colours, std::vector<int>(rows[i].colours.size(), 7)) << rows[i].text;
        }
        std::vector<std::string> expected = expected_list(scene, real, real_before);
        EXPECT_EQ(list, expected);

        // Every file the real run changed is listed, and no other.
        std::string display = fs::relative(real.display, real.root).string() + "/";
        std::set<std::string> listed;
        for (const Change &c : scene.changes)
            listed.insert(c.screen);
        EXPECT_EQ(changed_screens(real_before, tree_state(real.root), display), listed);

        // The long form, twice: the same list, byte for byte.
        PlainResult first = run_plain(p.bin, with_args(dry, {"--dry-run"}));
        PlainResult second = run_plain(p.bin, with_args(dry, {"--dry-run"}));
        EXPECT_EQ(first.exit_code, 0);
        EXPECT_EQ(first.out, second.out);
        std::vector<std::string> lines = lines_of(first.out);
        ASSERT_GE(lines.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - (long)expected.size(), lines.end()),
                  expected);
        EXPECT_SAME_STATE(tree_state(dry.root), dry_before);
    }
}

TEST_P(dry_run, without_a_change_says_that_no_file_would_have_been)
{
    const Program &p = GetParam();
    struct Case {
        std::string what;
        std::function<HostTree()> tree;
        int status;
    };
    const std::vector<Case> cases = {
        {"idle run", [&] { return idle_tree(p); }, p.idle_lines.empty() ? 0 : 1},
        {"run ended by " + p.errors[0].what,
         [&] {
             HostTree t = scene_tree(p);
             p.errors[0].damage(t);
             return t;
         },
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree t = c.tree();
        auto before = tree_state(t.root);
        TermResult r = run_in_terminal(p.bin, with_args(t, {"--dry-run"}));
        EXPECT_EQ(r.exit_code, c.status);
        std::vector<std::string> rows = used_rows(r);
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[rows.size() - 2], p.exit_text) << dump_rows(r);
        EXPECT_EQ(rows.back(), kEmptyList);
        EXPECT_SAME_STATE(tree_state(t.root), before);
    }
}

// ===========================================================================
// Quiet runs.

TEST_P(quiet_run, writes_nothing_and_the_same_screens)
{
    const Program &p = GetParam();
    for (size_t s = 0; s < p.scenes.size(); s++) {
        SCOPED_TRACE(p.scenes[s].what);
        HostTree plain = scene_tree(p, s), piped = scene_tree(p, s), shown = scene_tree(p, s);
        ASSERT_EQ(run_plain_in_tree(plain, p.bin).exit_code, 0);

        PlainResult r = run_plain(p.bin, with_args(piped, {"-q"}));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_SAME_STATE(tree_state(piped.root, false), tree_state(plain.root, false));

        TermResult t = run_in_terminal(p.bin, with_args(shown, {"--quiet"}));
        EXPECT_EQ(t.exit_code, 0);
        EXPECT_EQ(t.output, "");
        EXPECT_SAME_STATE(tree_state(shown.root, false), tree_state(plain.root, false));
    }
}

TEST_P(quiet_run, shows_only_the_error_message_and_leaves_the_terminal_s_colour)
{
    const Program &p = GetParam();
    for (const ErrorCase &e : p.errors) {
        SCOPED_TRACE(e.what);
        HostTree piped = scene_tree(p), shown = scene_tree(p);
        e.damage(piped);
        e.damage(shown);

        PlainResult r = run_plain(p.bin, with_args(piped, {"--quiet"}));
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, text_of(message_in(e, piped)));
        EXPECT_EQ(r.err, "");

        // What the shell writes after the run is in the terminal's own colour.
        TermResult t =
            run_in_terminal("sh", with_args(shown, {"-c", "\"$0\" -q; echo \"status $?\"", p.bin}));
        std::vector<std::string> message = message_in(e, shown);
        EXPECT_EQ(used_rows(t), concat({message, {"status 1"}})) << dump_rows(t);
        for (size_t i = 0; i < message.size(); i++)
            EXPECT_EQ(cell_colours(t, (int)i, 0, 6), std::vector<int>(6, 12)) << message[i];
        EXPECT_EQ(cell_colours(t, (int)message.size(), 0, 8), std::vector<int>(8, -1));
    }
}

TEST_P(quiet_run, dry_run_shows_only_its_list)
{
    const Program &p = GetParam();
    HostTree loud = scene_tree(p), quiet = scene_tree(p);
    PlainResult full = run_plain(p.bin, with_args(loud, {"-n"}));
    std::vector<std::string> lines = lines_of(full.out);
    auto heading = std::find(lines.begin(), lines.end(),
                             "Dry run: nothing was changed. These files would have been:");
    ASSERT_NE(heading, lines.end()) << full.out;
    std::vector<std::string> list(heading, lines.end());
    ASSERT_EQ(list.size(), p.scenes[0].changes.size() + 1);

    PlainResult r = run_plain(p.bin, with_args(quiet, {"-q", "-n"}));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, text_of(list));
    EXPECT_EQ(r.err, "");

    // A dry run that sees a screen it could not write names it first.
    HostTree idle = idle_tree(p);
    PlainResult none = run_plain(p.bin, with_args(idle, {"-qn"}));
    EXPECT_EQ(none.exit_code, p.idle_lines.empty() ? 0 : 1);
    EXPECT_EQ(none.out, text_of(p.idle_lines) + kEmptyList + "\n");
}

// A block of records that cannot be read is an error the sysop must hear
// of, also from a quiet run.
TEST(wishly_quiet_run, unread_records_are_still_reported)
{
    HostTree t("options-wishly");
    wishly_config(t, t.host_dir);
    write_user_file(t, generated_users(600, 0));
    TermOptions o = with_args(t, {"--", WISHLY_BIN, "-q"}, {{"DOOR_FAIL_AT", "pread64:2:2:EIO"}});
    PlainResult r = run_plain(HELD_RUN_BIN, o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Could Not Read User Records 1 To 256 Of USERS.DAT\n");
}

// ===========================================================================
// wishly's progress line in a log.

size_t count_of(const std::string &s, char c)
{
    return (size_t)std::count(s.begin(), s.end(), c);
}

// 20,000 users, born today at records 7000 and 14000.
void big_user_file(const HostTree &t)
{
    wishly_config(t, t.host_dir);
    write_user_file(t, generated_users(20000, 7000));
}

TEST(wishly_log, progress_is_written_in_its_last_state_before_each_message_and_at_the_end)
{
    const std::vector<std::string> card = {"Creating Birthday Card For USER %",
                                           "Using Internal Screen For Happy Birthday Screen", ""};
    auto card_rows = [&](const std::string &number) {
        std::vector<std::string> rows = card;
        rows[0].replace(rows[0].find('%'), 1, number);
        return rows;
    };
    const std::vector<std::string> expected =
        concat({banner_rows("Wishly (Festoria) 10.00b For Kestro/Pro 10.00"),
                {wishly_progress(7000, "20000")},
                card_rows("007000"),
                {wishly_progress(14000, "20000")},
                card_rows("014000"),
                {wishly_progress(20000, "20000") + " - DONE", ""},
                kExitRows});

    // On a pipe.
    HostTree piped("options-log");
    big_user_file(piped);
    PlainResult r = run_plain_in_tree(piped, WISHLY_BIN);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(lines_of(r.out), expected) << r.out.substr(0, 2000);
    EXPECT_LT(r.out.size(), 600u);
    EXPECT_EQ(count_of(r.out, '\r'), 0u);

    // In a file.
    HostTree filed("options-log");
    big_user_file(filed);
    PlainResult f = run_plain("sh", with_args(filed, {"-c", "exec \"$0\" > ../LOG", WISHLY_BIN}));
    EXPECT_EQ(f.exit_code, 0);
    EXPECT_EQ(read_file(filed.root + "/LOG"), r.out);
}

TEST(wishly_log, log_shown_on_a_terminal_is_the_terminal_s_final_screen)
{
    // A run that goes straight through, and one whose total shrinks
    // mid-scan (the host cuts a partial record off while the run is held),
    // so that shorter states leave the tail of longer ones; in plain text
    // and with colour forced into the log.
    const std::string nine_thousand = user_file(generated_users(9000, 3000));
    const struct {
        const char *what;
        std::function<void(const HostTree &)> build;
        std::string held_action; // "" for a run that is not held
        EnvPairs env;
        bool colour; // colour forced into the log
    } cases[] = {
        {"straight run", big_user_file, "", {}, false},
        {"straight run in colour", big_user_file, "", {{"CLICOLOR_FORCE", "1"}}, true},
        {"total shrinks",
         [&](const HostTree &t) {
             wishly_config(t, t.host_dir);
             write_user_file(t, nine_thousand + "X");
         },
         "truncate -s " + std::to_string(nine_thousand.size()) + " ../BBS/MWORK/USERS.DAT",
         {{"DOOR_STOP_AT", "pread64:6"}},
         false},
        {"total shrinks in colour",
         [&](const HostTree &t) {
             wishly_config(t, t.host_dir);
             write_user_file(t, nine_thousand + "X");
         },
         "truncate -s " + std::to_string(nine_thousand.size()) + " ../BBS/MWORK/USERS.DAT",
         {{"DOOR_STOP_AT", "pread64:6"}, {"CLICOLOR_FORCE", "1"}},
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree on_terminal("options-log"), logged("options-log");
        c.build(on_terminal);
        c.build(logged);
        std::string binary = WISHLY_BIN;
        std::vector<std::string> args;
        if (!c.held_action.empty()) {
            binary = HELD_RUN_BIN;
            args = {"--action", c.held_action, "--", WISHLY_BIN};
        }
        TermResult screen = run_in_terminal(binary, with_args(on_terminal, args, c.env));
        ASSERT_EQ(screen.exit_code, 0) << dump_rows(screen);

        std::vector<std::string> log_args = {"-c", "exec \"$0\" \"$@\" > ../LOG", binary};
        log_args.insert(log_args.end(), args.begin(), args.end());
        PlainResult l = run_plain("sh", with_args(logged, log_args, c.env));
        ASSERT_EQ(l.exit_code, 0) << l.err;
        std::string log = read_file(logged.root + "/LOG");
        EXPECT_LT(log.size(), 2000u);
        EXPECT_LE(count_of(log, '\r'), 1u);

        TermOptions show;
        show.args = {logged.root + "/LOG"};
        TermResult shown = run_in_terminal("cat", show);
        EXPECT_EQ(screen_rows(shown), screen_rows(screen)) << dump_rows(shown) << dump_rows(screen);
        if (c.colour) {
            EXPECT_EQ(coloured_rows(shown), coloured_rows(screen));
        }
        EXPECT_EQ(shown.cursor_row, screen.cursor_row);
        EXPECT_EQ(shown.cursor_col, screen.cursor_col);
    }
}

TEST(wishly_log, progress_line_moves_on_a_terminal)
{
    // Each read of the user file is held back 20 ms, longer than a frame:
    // the first record of every block of 256 is shown as it is reached.
    if (!have_strace())
        GTEST_SKIP() << "no strace to hold the reads back";
    HostTree t("options-log");
    wishly_config(t, t.host_dir);
    write_user_file(t, generated_users(5000, 0));
    TermOptions o = with_args(t,
                              {"-f", "-qq", "-o", "/dev/null", "-e", "trace=pread64", "-e",
                               "inject=pread64:delay_enter=20000", "--", WISHLY_BIN},
                              {{"ASAN_OPTIONS", "detect_leaks=0"}});
    TermResult r = run_in_terminal(STRACE_BIN, o);
    ASSERT_EQ(r.exit_code, 0) << dump_rows(r);
    size_t from = 0;
    for (long long record = 1; record <= 5000; record += 256) {
        size_t at = r.output.find(wishly_progress(record, "5000"), from);
        EXPECT_NE(at, std::string::npos) << record;
        if (at != std::string::npos)
            from = at;
    }
    EXPECT_EQ(used_rows(r)[4], wishly_progress(5000, "5000") + " - DONE");
}

// ---------------------------------------------------------------------------
// A new sysop's first hour: the drive map, and configuration files saved by
// a Windows editor.

class first_hour : public programs
{
};

// The configuration files of each program's first scene.
std::vector<std::string> config_files(const Program &p)
{
    if (p.what == "wishly")
        return {"WISHLY.CFG"};
    if (p.what == "halloma")
        return {"HALLOMA.CFG"};
    return {"ROTAVIA.MAS", "1.CFG", "2.CFG"};
}

TEST_P(first_hour, a_relative_drive_is_taken_from_where_the_program_started)
{
    // Started in the directory above the tree, with DOS_DRIVE_C naming the
    // tree from there and -C naming the working directory: the run is the
    // one started in the working directory with the tree's full path.
    const Program &p = GetParam();
    HostTree plain = scene_tree(p), relative = scene_tree(p);
    TermResult expected =
        run_in_terminal(p.bin, with_args(plain, {}, {{"DOOR_TEST_PICK_SEED", "7"}}));
    fs::path root(relative.root);
    TermOptions o =
        with_args(relative, {"-C", relative.work},
                  {{"DOS_DRIVE_C", root.filename().string()}, {"DOOR_TEST_PICK_SEED", "7"}});
    o.cwd = root.parent_path().string();
    TermResult r = run_in_terminal(p.bin, o);
    EXPECT_EQ(r.exit_code, expected.exit_code);
    EXPECT_EQ(used_rows(r), used_rows(expected));
    EXPECT_EQ(display_files(relative), display_files(plain));
}

TEST_P(first_hour, a_drive_mapped_to_no_directory_is_named_as_the_mistake)
{
    const Program &p = GetParam();
    HostTree t = scene_tree(p);
    auto before = tree_state(t.root);
    std::string nowhere = t.root + "/NOWHERE";
    TermResult r = run_in_terminal(p.bin, with_args(t, {}, {{"DOS_DRIVE_C", nowhere}}));
    EXPECT_EQ(r.exit_code, 1);
    int at = find_rows(r, {"ERROR: DOS_DRIVE_C names " + nowhere + ",",
                           "       which is not a directory. Set DOS_DRIVE_C to the directory of "
                           "drive C:."});
    EXPECT_NE(at, -1) << dump_rows(r);
    EXPECT_EQ(r.colour(at, 0), 12);
    for (const std::string &row : used_rows(r))
        EXPECT_EQ(row.find("Check line"), std::string::npos) << row;
    EXPECT_SAME_STATE(tree_state(t.root), before);
}

TEST_P(first_hour, a_byte_order_mark_before_a_configuration_is_read_past_and_noted)
{
    // A configuration saved as UTF-8 by a Windows editor begins with EF BB
    // BF: the run is the same, with a yellow note for each such file; a
    // quiet run shows no note.
    const Program &p = GetParam();
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        std::vector<std::string> args;
        if (quiet)
            args = {"-q"};
        EnvPairs seed = {{"DOOR_TEST_PICK_SEED", "7"}};
        HostTree plain = scene_tree(p), marked = scene_tree(p);
        std::vector<std::string> notes;
        for (const std::string &name : config_files(p)) {
            if (!fs::exists(work_file(marked, name)))
                continue;
            write_work_file(marked, name, "\xEF\xBB\xBF" + read_file(work_file(marked, name)));
            notes.push_back("Note: " + name + " begins with a UTF-8 byte-order mark, read past.");
        }
        ASSERT_FALSE(notes.empty());
        TermResult expected = run_in_terminal(p.bin, with_args(plain, args, seed));
        TermResult r = run_in_terminal(p.bin, with_args(marked, args, seed));
        EXPECT_EQ(r.exit_code, expected.exit_code);
        EXPECT_EQ(display_files(marked), display_files(plain));
        std::vector<std::string> rows = used_rows(r), without_notes;
        size_t seen = 0;
        for (size_t i = 0; i < rows.size(); i++) {
            if (seen < notes.size() && rows[i] == notes[seen]) {
                EXPECT_EQ(r.colour((int)i, 0), 14) << rows[i];
                seen++;
                continue;
            }
            without_notes.push_back(rows[i]);
        }
        EXPECT_EQ(seen, quiet ? 0u : notes.size()) << dump_rows(r);
        EXPECT_EQ(without_notes, used_rows(expected));
    }
}

INSTANTIATE_TEST_SUITE_P(programs, first_hour, ::testing::ValuesIn(kPrograms), NAMED_BY_WHAT);
INSTANTIATE_TEST_SUITE_P(programs, command_line, ::testing::ValuesIn(kPrograms), NAMED_BY_WHAT);
INSTANTIATE_TEST_SUITE_P(programs, exit_status, ::testing::ValuesIn(kPrograms), NAMED_BY_WHAT);
INSTANTIATE_TEST_SUITE_P(programs, dry_run, ::testing::ValuesIn(kPrograms), NAMED_BY_WHAT);
INSTANTIATE_TEST_SUITE_P(programs, quiet_run, ::testing::ValuesIn(kPrograms), NAMED_BY_WHAT);

} // namespace
