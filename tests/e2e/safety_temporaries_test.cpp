// End-to-end tests of temporary files: removed when a signal stops a
// copy, and swept once no run holds them, from any PID namespace.

#include "safety.h"

using namespace safety;

namespace
{

// ===========================================================================
// Signals, and temporary files that outlived their run.

TEST(rotavia_signals, stop_during_a_large_copy_removes_its_temporary_file)
{
    const struct {
        const char *name;
        int number;
    } signals[] = {{"TERM", 15}, {"INT", 2}, {"HUP", 1}};
    for (bool existing : {true, false})
        for (const auto &sig : signals) {
            SCOPED_TRACE(std::string(sig.name) +
                         (existing ? " over a screen" : " as a new screen"));
            HostTree t = door_tree("signal");
            write_work_file(t, "ROTAVIA.MAS", crlf({"C:\\BBS", "2"}));
            write_work_file(t, "2.CFG", crlf({"NEWS", source_dir("A"), "1"}));
            write_source_screen(t, "A", "1.BBS", pattern_bytes(6 << 20, 2));
            std::set<std::string> before = {"LOGON.ANS"};
            if (existing) {
                write_screen(t, "LOGON.BBS", "OLD LOGON\r\n");
                before.insert("LOGON.BBS");
            }
            write_screen(t, "LOGON.ANS", "OLD LOGON ANS\r\n");
            TermResult r =
                held_in_tree(t, "copy_file_range:3",
                             std::string("kill -") + sig.name + " $HELD_PID", {kRotavia});
            expect_exit(r, 128 + sig.number, "Exiting....");
            // The copy that was stopped is neither reported as made nor as
            // lost: the banner, then the exit.
            std::vector<std::string> rows = used_rows(r);
            ASSERT_GE(rows.size(), 4u);
            EXPECT_EQ(std::vector<std::string>(rows.end() - 4, rows.end()),
                      (std::vector<std::string>{"", "", "", "Exiting...."}))
                << dump_rows(r);
            EXPECT_EQ(rows[rows.size() - 5], "S\u00b7C\u00b7R\u00b7E\u00b7E\u00b7N")
                << dump_rows(r);
            EXPECT_EQ(display_names(t), before);
            EXPECT_EQ(read_screen(t, "LOGON.BBS"), existing ? "OLD LOGON\r\n" : "");
            EXPECT_EQ(read_screen(t, "LOGON.ANS"), "OLD LOGON ANS\r\n");
        }
}

// A process number no process has: pids stay below pid_max.
int dead_pid()
{
    std::ifstream in("/proc/sys/kernel/pid_max");
    int pid_max = 0;
    in >> pid_max;
    return pid_max > 0 ? pid_max : 4194304;
}

// A file of the temporary pattern that a process holds with an exclusive
// flock, as a live run holds its own, for as long as this lives.
struct HeldTemporary {
    int fd = -1;
    explicit HeldTemporary(const std::string &path)
    {
        write_file(path, "A LIVE RUN'S COPY");
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldTemporary() { close(fd); }
};

TEST(rotavia_stale_temporaries, those_no_run_holds_are_swept_once_the_lock_is_taken)
{
    // What the process number in a name says is not asked: pid 1 and this
    // test's own process are running, yet their files are held by nobody.
    const std::string dead = "~" + std::to_string(dead_pid()) + "_";
    const std::string live = "~" + std::to_string(getpid()) + "_";
    OutsideDir outside;
    write_file(outside.file("TARGET.TXT"), "A FILE OUTSIDE THE HOST TREE\r\n");
    for (bool dry_run : {false, true}) {
        SCOPED_TRACE(dry_run ? "dry run" : "run");
        HostTree t = door_tree("stale");
        const std::vector<std::string> swept = {dead + "1.$$$", dead + "27.$$$", live + "2.$$$",
                                                "~1_3.$$$"};
        const std::vector<std::string> kept_files = {dead + "X.$$$", dead + "4.$$", "~A1_5.$$$",
                                                     "~_6.$$$"};
        for (const std::string &name : swept)
            write_screen(t, name, "LEFT BY A RUN THAT WAS KILLED");
        for (const std::string &name : kept_files)
            write_screen(t, name, "NOT OURS TO SWEEP");
        HeldTemporary held(screen_path(t, dead + "30.$$$"));
        fs::create_symlink(outside.file("TARGET.TXT"), screen_path(t, dead + "7.$$$"));
        ASSERT_EQ(mkfifo(screen_path(t, dead + "8.$$$").c_str(), 0666), 0);
        write_source_screen(t, "A", dead + "9.$$$", "IN A SOURCE DIRECTORY");

        TermOptions o = tree_options(t);
        if (dry_run)
            o.args = {"-n"};
        TermResult r = run_in_terminal(kRotavia, o);
        EXPECT_EQ(r.exit_code, 0);
        std::set<std::string> left = display_names(t);
        for (const std::string &name : swept)
            EXPECT_EQ(left.count(name), dry_run ? 1u : 0u) << name;
        for (const std::string &name : kept_files)
            EXPECT_EQ(read_screen(t, name), "NOT OURS TO SWEEP") << name;
        EXPECT_EQ(read_screen(t, dead + "30.$$$"), "A LIVE RUN'S COPY");
        EXPECT_EQ(entry_state(screen_path(t, dead + "7.$$$")).type, (mode_t)S_IFLNK);
        EXPECT_EQ(entry_state(screen_path(t, dead + "8.$$$")).type, (mode_t)S_IFIFO);
        EXPECT_TRUE(file_exists(source_screen_path(t, "A", dead + "9.$$$")));
        EXPECT_EQ(read_file(outside.file("TARGET.TXT")), "A FILE OUTSIDE THE HOST TREE\r\n");
        // The lock file is no temporary file: the sweep leaves it.
        EXPECT_EQ(file_exists(screen_path(t, kLockFileName)), !dry_run);
        // A dry run lists what it would sweep, and no held file.
        for (const std::string &name : swept) {
            int row = find_row(r, "  C:\\BBS\\DISPLAY\\" + name + ": removed");
            EXPECT_EQ(row != -1, dry_run) << name << "\n" << dump_rows(r);
        }
        EXPECT_EQ(find_row(r, "  C:\\BBS\\DISPLAY\\" + dead + "30.$$$: removed"), -1);
    }
}

TEST(rotavia_stale_temporaries, one_left_by_a_killed_run_goes_at_the_next_start)
{
    // SIGKILL cannot be caught: the run ends in the middle of a copy and
    // leaves its temporary file. The next run sweeps it.
    HostTree t = door_tree("killed");
    write_source_screen(t, "A", "1.BBS", pattern_bytes(3 << 20, 4));
    write_screen(t, "LOGON.BBS", "OLD LOGON\r\n");
    TermResult killed = held_in_tree(t, "copy_file_range:2", "kill -KILL $HELD_PID", {kRotavia});
    EXPECT_EQ(killed.exit_code, 128 + 9);
    ASSERT_EQ(temporaries_in(t.display).size(), 1u);
    EXPECT_EQ(read_screen(t, "LOGON.BBS"), "OLD LOGON\r\n");

    expect_exit(run_in_tree(t, kRotavia), 0, "Exiting....");
    EXPECT_TRUE(temporaries_in(t.display).empty());
    EXPECT_TRUE(read_screen(t, "LOGON.BBS") == pattern_bytes(3 << 20, 4));
}

// ===========================================================================
// A sweep from another PID namespace (a container that shares the host
// tree), where a live run's process number means nothing.

bool may_make_pid_namespaces()
{
    return std::system("unshare -p -f --mount-proc true >/dev/null 2>&1") == 0;
}

TEST(rotavia_stale_temporaries, a_sweep_from_another_pid_namespace_leaves_a_live_run_s_file)
{
    if (!may_make_pid_namespaces())
        GTEST_SKIP() << "this process may not make a PID namespace";
    // The first run is held in the middle of its copy over LOGON.BBS, with
    // the lock of DISPLAY and its temporary file. Meanwhile, in a PID
    // namespace of their own, a dry run lists what it would sweep, and a
    // run that rotates NEWS starts, finds the lock taken and is held at its
    // second try; then the first run goes on.
    HostTree t = door_tree("namespace");
    write_source_screen(t, "A", "1.BBS", pattern_bytes(3 << 20, 5));
    write_screen(t, "LOGON.BBS", "OLD LOGON\r\n");
    const std::string work2 = t.root + "/WORK2";
    write_file(work2 + "/ROTAVIA.MAS", crlf({"C:\\BBS", "1"}));
    write_file(work2 + "/1.CFG", crlf({"NEWS", source_dir("A"), "1"}));
    const std::string seen = t.root + "/SEEN", dry = t.root + "/DRY.OUT",
                      stopped = t.root + "/SECOND.STOPPED", status = t.root + "/SECOND.STATUS";
    const std::string in_namespace = "unshare -p -f --mount-proc ";
    const std::string second =
        "DOOR_TEST_LOCK_WAIT_MS=20000 DOOR_STOP_AT=lock:2 " + in_namespace + sh_quote(kHeldRun) +
        " --action " + sh_quote("touch " + sh_quote(stopped)) + " -- " + sh_quote(kRotavia) +
        " -q -C " + sh_quote(work2) + "; echo $? > " + sh_quote(status);
    const std::string action = "ls " + sh_quote(t.display) + " > " + sh_quote(seen) + "; " +
                               in_namespace + sh_quote(kRotavia) + " -n -q -C " + sh_quote(work2) +
                               " > " + sh_quote(dry) + " 2>&1; setsid sh -c " + sh_quote(second) +
                               " < /dev/null > /dev/null 2>&1 & while [ ! -e " + sh_quote(stopped) +
                               " ] && [ ! -e " + sh_quote(status) + " ]; do sleep 0.01; done";
    TermResult r = held_in_tree(t, "copy_file_range:2", action, {kRotavia});
    expect_exit(r, 0, "Exiting....");
    for (int waited = 0; !file_exists(status) && waited < 3000; waited++)
        usleep(10000);
    ASSERT_TRUE(file_exists(status)) << "the run in the other namespace did not end";

    // The live run's temporary file was there, the dry run would not have
    // swept it, and its rename landed.
    std::istringstream listed(read_file(seen));
    int live_temporaries = 0;
    for (std::string name; std::getline(listed, name);)
        live_temporaries += name[0] == '~';
    EXPECT_EQ(live_temporaries, 1) << read_file(seen);
    EXPECT_EQ(read_file(dry).find(".$$$"), std::string::npos) << read_file(dry);
    EXPECT_NE(read_file(dry).find("NEWS.BBS: created from"), std::string::npos) << read_file(dry);
    EXPECT_TRUE(read_screen(t, "LOGON.BBS") == pattern_bytes(3 << 20, 5));
    EXPECT_TRUE(file_exists(stopped)) << "the second run never waited for the lock";
    EXPECT_EQ(std::atoi(read_file(status).c_str()), 0);
    EXPECT_TRUE(read_screen(t, "NEWS.BBS") == pattern_bytes(3 << 20, 5));
    EXPECT_TRUE(temporaries_in(t.display).empty());
}

} // namespace
