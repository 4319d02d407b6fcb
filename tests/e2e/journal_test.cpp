// The journal sees priorities. With stdout the journal's stream
// (JOURNAL_STREAM naming its device and inode), every row of an ERROR:
// message begins with <3> and every Could Not ... row with <4>, the
// syslog priorities the journal reads there; with JOURNAL_STREAM naming
// another file, the output is what it always was. A Unix stream socket
// stands in for the journal.

#include "programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

struct StreamRun {
    std::string out;
    int exit_code = -1;
};

// Runs the program in the tree with its stdout on a socket; JOURNAL_STREAM
// names that socket, or another file.
StreamRun run_on_stream(const HostTree &t, const std::string &program,
                        const std::vector<std::string> &args, bool stream_is_stdout)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        throw std::runtime_error("socketpair");
    struct stat st;
    fstat(stream_is_stdout ? pair[1] : 0, &st);
    std::string stream = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pair[1], 1);
        close(pair[0]);
        close(pair[1]);
        if (chdir(t.work.c_str()) != 0)
            _exit(127);
        setenv("DOS_DRIVE_C", t.root.c_str(), 1);
        setenv("JOURNAL_STREAM", stream.c_str(), 1);
        setenv("LANG", "C.UTF-8", 1);
        for (const char *name : {"NO_COLOR", "CLICOLOR_FORCE", "CLICOLOR", "LC_ALL"})
            unsetenv(name);
        std::vector<char *> argv = {const_cast<char *>(program.c_str())};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pair[1]);
    StreamRun run;
    char buf[4096];
    for (ssize_t n; (n = read(pair[0], buf, sizeof buf)) > 0;)
        run.out.append(buf, (size_t)n);
    close(pair[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The output as the journal's stream should get it: each row of an ERROR:
// message (its first row and the indented ones after it) marked <3>, each
// Could Not ... row <4>.
std::string with_priorities(const std::string &plain)
{
    std::string marked;
    bool in_error = false;
    for (size_t at = 0; at < plain.size();) {
        size_t end = plain.find('\n', at);
        end = end == std::string::npos ? plain.size() : end + 1;
        std::string row = plain.substr(at, end - at);
        in_error = row.rfind("ERROR: ", 0) == 0 || (in_error && row.rfind("       ", 0) == 0);
        if (in_error)
            marked += "<3>";
        else if (row.rfind("Could Not ", 0) == 0)
            marked += "<4>";
        marked += row;
        at = end;
    }
    return marked;
}

} // namespace

TEST(journal, errors_and_lost_screens_carry_their_priority_and_nothing_else_changes)
{
    const struct {
        const char *what;
        std::string program;
        std::vector<std::string> args;
        std::string config; // removed from the tree, "" for none
        bool no_display;    // DISPLAY removed: every screen is lost
        int status;
    } cases[] = {
        {"wishly, screens lost", kWishly, {}, "", true, 1},
        {"wishly -q, screens lost", kWishly, {"-q"}, "", true, 1},
        {"wishly, an error", kWishly, {}, "WISHLY.CFG", false, 1},
        {"halloma, screens lost", kHalloma, {}, "", true, 1},
        {"halloma -q, an error", kHalloma, {"-q"}, "HALLOMA.CFG", false, 1},
        {"rotavia, an error", kRotavia, {}, "ROTAVIA.MAS", false, 1},
        {"wishly, nothing wrong", kWishly, {}, "", false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree t = tree_for_all_three("journal");
        if (!c.config.empty())
            fs::remove(t.work + "/" + c.config);
        if (c.no_display)
            fs::remove_all(t.display);
        StreamRun plain = run_on_stream(t, c.program, c.args, false);
        fs::remove_all(t.display);
        fs::create_directory(t.display);
        if (c.no_display)
            fs::remove_all(t.display);
        StreamRun journal = run_on_stream(t, c.program, c.args, true);
        EXPECT_EQ(plain.exit_code, c.status);
        EXPECT_EQ(journal.exit_code, c.status);
        EXPECT_EQ(plain.out.find("\n<"), std::string::npos) << plain.out;
        EXPECT_NE(plain.out.rfind('<', 0), 0u) << plain.out;
        EXPECT_EQ(journal.out, with_priorities(plain.out));
        bool marked = journal.out.find("<3>ERROR: ") != std::string::npos ||
                      journal.out.find("<4>Could Not Write ") != std::string::npos;
        EXPECT_EQ(marked, c.status != 0) << journal.out;
    }
}
