// End-to-end tests of the lock between runs: two runs at once on one
// DISPLAY take turns, whoever holds the lock and wherever it runs.

#include "safety.h"

using namespace safety;

namespace
{

// ===========================================================================
// Two runs at once: the first is held at `first_stop` while it holds the
// lock of DISPLAY, and starts the second (in a session of its own, as
// another node's run would be); the second is held at its second try for
// the lock, which shows that its first found the lock taken. Then either
// the second waits until the first has ended, or it is sent SIGTERM and
// the first waits until the second has ended. The first runs on the
// terminal; what the second wrote and how it ended come back.

enum SecondRunTurn { SECOND_WAITS_FOR_THE_FIRST, SECOND_IS_TERMINATED_WHILE_IT_WAITS };

struct SecondRun {
    bool waited = false; // held at its second try for the lock
    int status = -1;
    std::string out;
};

SecondRun run_two_at_once(const HostTree &t, const std::string &first_stop,
                          const std::vector<std::string> &first,
                          const std::vector<std::string> &second, const std::string &exit_text,
                          SecondRunTurn turn = SECOND_WAITS_FOR_THE_FIRST)
{
    const std::string stopped = t.root + "/SECOND.STOPPED", status = t.root + "/SECOND.STATUS",
                      out = t.root + "/SECOND.OUT";
    const bool waits = turn == SECOND_WAITS_FOR_THE_FIRST;
    std::string second_action = "echo $HELD_PID > " + sh_quote(stopped) + "; " +
                                (waits ? sh_quote(kHeldRun) + " --await-exit $FIRST_PID"
                                       : std::string("kill -TERM $HELD_PID"));
    std::string second_run = "DOOR_STOP_AT=lock:2 " + sh_quote(kHeldRun) + " --action " +
                             sh_quote(second_action) + " --";
    for (const std::string &word : second)
        second_run += " " + sh_quote(word);
    second_run += "; echo $? > " + sh_quote(status);
    const std::string action = "export FIRST_PID=$HELD_PID; setsid sh -c " + sh_quote(second_run) +
                               " < /dev/null > " + sh_quote(out) + " 2>&1 & while " +
                               (waits ? "[ ! -e " + sh_quote(stopped) + " ] && " : "") + "[ ! -e " +
                               sh_quote(status) + " ]; do sleep 0.01; done";
    TermResult r = held_in_tree(t, first_stop, action, first);
    expect_exit(r, 0, exit_text);
    for (int waited = 0; !file_exists(status) && waited < 3000; waited++)
        usleep(10000);
    SecondRun result;
    result.waited = file_exists(stopped);
    result.out = read_file(out);
    if (!file_exists(status)) {
        int held = std::atoi(read_file(stopped).c_str());
        if (held > 0)
            kill(held, SIGKILL);
        return result;
    }
    result.status = std::atoi(read_file(status).c_str());
    return result;
}

// Node 1 runs in C:\WORK, node 2 in C:\WORK2 (which comes back), each with
// a template of its own and a drop file for caller 17.
std::string write_two_nodes(const HostTree &t)
{
    write_work_file(t, "HALLOMA.BBS", "WELCOME FROM NODE 1\r\n");
    const std::string node2_dir = t.root + "/WORK2";
    write_file(node2_dir + "/HALLOMA.CFG", crlf({"C:\\BBS", "C:\\BBS\\NODE2", "F"}));
    write_file(node2_dir + "/HALLOMA.BBS", "WELCOME FROM NODE 2\r\n");
    write_file(t.bbs + "/NODE2/KESTRO.SYS", crlf({"17", "JOHN DOE"}));
    return node2_dir;
}

TEST(halloma_two_nodes, welcomes_at_once_on_one_screen_land_one_after_the_other)
{
    // Node 1's run is held at its first write of a screen, while it holds
    // the lock of DISPLAY; node 2's run starts, finds the lock taken and is
    // held at its second try; node 1 runs to its end, then node 2.
    HostTree t = door_tree("two-nodes");
    const std::string node2_dir = write_two_nodes(t);
    write_screen(t, "17.BBS", "WAITING\r\n");
    SecondRun node2 =
        run_two_at_once(t, "write:1", {kHalloma}, {kHalloma, "-C", node2_dir}, "Exiting...");
    ASSERT_TRUE(node2.waited) << "node 2 never waited for the lock:\n" << node2.out;
    EXPECT_EQ(node2.status, 0) << node2.out;
    EXPECT_NE(node2.out.find("Creating Welcome File For JOHN DOE"), std::string::npos);

    const std::string pause = crlf({kPauseLine});
    const std::string both = "WELCOME FROM NODE 1\r\n" + pause + "WELCOME FROM NODE 2\r\n" + pause;
    EXPECT_EQ(read_screen(t, "17.BBS"), "WAITING\r\n" + both);
    EXPECT_EQ(read_screen(t, "17.ANS"), both);
    EXPECT_EQ(read_screen(t, "17.RIP"), both);
}

TEST(halloma_two_nodes, termination_while_waiting_for_the_lock_writes_nothing)
{
    // Node 2's run, held at its second try for the lock that node 1 holds,
    // is sent SIGTERM: it gives up the wait at once, writes nothing and
    // ends through its exit sequence with status 143; node 1 goes on.
    HostTree t = door_tree("stopped-node");
    const std::string node2_dir = write_two_nodes(t);
    SecondRun node2 = run_two_at_once(t, "write:1", {kHalloma}, {kHalloma, "-C", node2_dir},
                                      "Exiting...", SECOND_IS_TERMINATED_WHILE_IT_WAITS);
    ASSERT_TRUE(node2.waited) << "node 2 never waited for the lock:\n" << node2.out;
    EXPECT_EQ(node2.status, 143) << node2.out;
    EXPECT_NE(node2.out.find("Exiting..."), std::string::npos) << node2.out;
    const std::string welcome = "WELCOME FROM NODE 1\r\n" + crlf({kPauseLine});
    for (const std::string &name : flavours("17"))
        EXPECT_EQ(read_screen(t, name), welcome) << name;
}

TEST(rotavia_two_runs, termination_while_waiting_for_the_lock_replaces_nothing)
{
    HostTree t = door_tree("stopped-rotation");
    write_source_screen(t, "B", "1.BBS", "OTHER BBS\r\n");
    const std::string second_dir = t.root + "/WORK2";
    write_file(second_dir + "/ROTAVIA.MAS", crlf({"C:\\BBS", "1"}));
    write_file(second_dir + "/1.CFG", crlf({"LOGON", source_dir("B"), "1"}));
    SecondRun second =
        run_two_at_once(t, "copy_file_range:2", {kRotavia}, {kRotavia, "-C", second_dir},
                        "Exiting....", SECOND_IS_TERMINATED_WHILE_IT_WAITS);
    ASSERT_TRUE(second.waited) << "the second run never waited for the lock:\n" << second.out;
    EXPECT_EQ(second.status, 143) << second.out;
    EXPECT_NE(second.out.find("Exiting...."), std::string::npos) << second.out;
    EXPECT_EQ(second.out.find("-=>"), std::string::npos) << second.out;
    EXPECT_EQ(read_screen(t, "LOGON.BBS"), "SOURCE BBS\r\n");
    EXPECT_EQ(read_screen(t, "LOGON.ANS"), "SOURCE ANS\r\n");
    EXPECT_EQ(read_screen(t, "LOGON.RIP"), "SOURCE RIP\r\n");
    EXPECT_TRUE(temporaries_in(t.display).empty());
}

// ===========================================================================
// Two rotations at once.

TEST(rotavia_two_runs, flavours_of_a_destination_come_from_one_pick)
{
    // The first run is held between the .BBS and the .ANS of LOGON, while
    // it holds the lock of DISPLAY; the second starts, finds the lock taken
    // and is held at its second try; the first runs to its end, then the
    // second.
    HostTree t = door_tree("two-rotations");
    write_work_file(t, "ROTAVIA.MAS", crlf({"C:\\BBS", "2"}));
    write_work_file(t, "1.CFG", crlf({"LOGON", source_dir("POOL"), "6"}));
    write_work_file(t, "2.CFG", crlf({"NEWS", source_dir("POOL"), "6"}));
    for (int n = 1; n <= 6; n++)
        for (const std::string ext : {"BBS", "ANS", "RIP"})
            write_source_screen(t, "POOL", std::to_string(n) + "." + ext,
                                ext + " OF SCREEN " + std::to_string(n));
    // LOGON is there before, NEWS is new.
    for (const std::string ext : {"BBS", "ANS", "RIP"})
        write_screen(t, "LOGON." + ext, ext + " OF THE OLD SCREEN");
    SecondRun second =
        run_two_at_once(t, "copy_file_range:2", {kRotavia}, {kRotavia}, "Exiting....");
    ASSERT_TRUE(second.waited) << "the second run never waited for the lock:\n" << second.out;
    EXPECT_EQ(second.status, 0) << second.out;

    for (const std::string name : {"LOGON", "NEWS"}) {
        std::string bbs = read_screen(t, name + ".BBS");
        ASSERT_EQ(bbs.rfind("BBS OF SCREEN ", 0), 0u) << name << ".BBS holds " << bbs;
        std::string n = bbs.substr(14);
        EXPECT_EQ(read_screen(t, name + ".ANS"), "ANS OF SCREEN " + n) << name;
        EXPECT_EQ(read_screen(t, name + ".RIP"), "RIP OF SCREEN " + n) << name;
    }
    EXPECT_TRUE(temporaries_in(t.display).empty());
}

// ===========================================================================
// The lock file of DISPLAY, kestro-doors.lock: a second run that finds its
// byte locked waits its whole wait, then refuses; and one planted by the
// tree's owner as something else than a file of the tree is never opened
// through, and keeps the screens from being written.

TEST(lock_file, a_second_run_waits_its_whole_wait_then_names_each_screen_and_writes_nothing)
{
    // Node 1's run is held at its first write of a screen, holding the
    // lock; node 2's run, with its wait shortened to 300 ms, starts.
    HostTree t = door_tree("lock-wait");
    const std::string node2_dir = write_two_nodes(t);
    write_screen(t, "17.BBS", "WAITING\r\n");
    const std::string second = "start=$(date +%s%N); cd " + sh_quote(node2_dir) +
                               " && DOOR_TEST_LOCK_WAIT_MS=300 " + sh_quote(kHalloma) +
                               " > SECOND.OUT 2>&1; echo $? > SECOND.STATUS; echo $((($(date " +
                               "+%s%N) - start) / 1000000)) > SECOND.MS";
    TermResult first = held_in_tree(t, "write:1", second, {kHalloma});
    expect_exit(first, 0, "Exiting...");
    EXPECT_EQ(read_file(node2_dir + "/SECOND.STATUS"), "1\n");
    EXPECT_GE(std::atoi(read_file(node2_dir + "/SECOND.MS").c_str()), 300);
    const std::string out = read_file(node2_dir + "/SECOND.OUT");
    for (const std::string &screen : flavours("17"))
        EXPECT_NE(out.find("Could Not Write C:\\BBS\\DISPLAY\\" + screen +
                           ": Another Run Held The Lock For 30 Seconds"),
                  std::string::npos)
            << screen << "\n"
            << out;
    const std::string welcome = "WELCOME FROM NODE 1\r\n" + crlf({kPauseLine});
    EXPECT_EQ(read_screen(t, "17.BBS"), "WAITING\r\n" + welcome);
    EXPECT_EQ(read_screen(t, "17.ANS"), welcome);
    EXPECT_EQ(read_screen(t, "17.RIP"), welcome);
}

// ===========================================================================
// wishly keeps the lock of DISPLAY from one card to the next while its
// cards follow each other closely, and lets it go once they pause: ADA's
// card (record 1), then BEA's. The first run is held at `stop`, where a run
// of halloma that does not wait for the lock (DOOR_TEST_LOCK_WAIT_MS=0)
// tries to write caller 17's welcome.

struct KeptLockCase {
    const char *what;
    size_t bea_record; // BEA's record, the second card's screen number
    const char *pause; // DOOR_PAUSE_AT of the first run, "" for none
    const char *stop;  // where the first run is held
    bool welcome_gets_in;
};

TEST(lock_file,
     a_run_of_cards_keeps_it_while_the_cards_follow_closely_and_lets_it_go_when_they_pause)
{
    const KeptLockCase cases[] = {
        // Each read of the user file waits 30 ms: by the block after ADA's,
        // no card has been written for longer than the lock is kept, so
        // the run lets it go, and is held at its next try for it (BEA's).
        {"cards that pause", 300, "pread64:1:1000000:30", "lock@DISPLAY/kestro-doors.lock:2", true},
        // BEA's card follows at once: held as it links BEA's first screen
        // in, the run still holds the lock it took for ADA's.
        {"cards that follow closely", 2, "", "linkat@2.BBS:1", false},
    };
    for (const KeptLockCase &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree t = door_tree("kept-lock");
        write_work_file(t, "HALLOMA.BBS", "WELCOME\r\n");
        std::vector<FixtureUser> users = {{"ADA", today()}};
        while (users.size() + 1 < c.bea_record)
            users.push_back({"USER " + std::to_string(users.size() + 1), not_today()});
        users.push_back({"BEA", today()});
        write_user_file(t, users);
        const std::string welcome = "cd " + sh_quote(t.work) + " && DOOR_TEST_LOCK_WAIT_MS=0 " +
                                    sh_quote(kHalloma) + " > WELCOME.OUT 2>&1; echo $? > " +
                                    "WELCOME.STATUS";
        EnvPairs env;
        if (*c.pause != 0)
            env.push_back({"DOOR_PAUSE_AT", c.pause});
        TermResult first = held_in_tree(t, c.stop, welcome, {kWishly}, env);
        expect_exit(first, 0, "Exiting...");
        const std::string out = read_file(t.work + "/WELCOME.OUT");
        EXPECT_EQ(read_file(t.work + "/WELCOME.STATUS"), c.welcome_gets_in ? "0\n" : "1\n") << out;
        const std::string bea = std::to_string(c.bea_record);
        for (const std::string &screen : flavours("17"))
            EXPECT_EQ(file_exists(t.display + "/" + screen), c.welcome_gets_in) << screen;
        if (c.welcome_gets_in) {
            EXPECT_EQ(read_screen(t, "17.BBS"), "WELCOME\r\n" + crlf({kPauseLine}));
        }
        for (const std::string &screen : concat({flavours("1"), flavours(bea)}))
            EXPECT_EQ(cards_in(read_screen(t, screen)), 1) << screen;
    }
}

TEST(lock_file, planted_as_anything_but_a_file_of_the_tree_keeps_the_screens_and_is_never_opened)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a tree of another account needs root";
    OutsideDir outside;
    const std::string target = outside.file("TARGET.TXT");
    const struct {
        const char *what;
        std::function<bool(const std::string &)> plant;
    } plants[] = {
        {"a link to a file outside the tree",
         [&](const std::string &p) { return symlink(target.c_str(), p.c_str()) == 0; }},
        {"a hard link to a file of root's",
         [&](const std::string &p) { return link(target.c_str(), p.c_str()) == 0; }},
        {"a FIFO", [](const std::string &p) { return mkfifo(p.c_str(), 0666) == 0; }},
        {"a directory", [](const std::string &p) { return mkdir(p.c_str(), 0777) == 0; }},
    };
    for (const auto &p : plants) {
        SCOPED_TRACE(p.what);
        write_file(target, "ROOT'S FILE\r\n");
        own(target, 0, 0644);
        HostTree t = door_tree("lock-planted");
        ASSERT_EQ(chown(t.display.c_str(), kBbsAccount, kBbsAccount), 0);
        ASSERT_TRUE(p.plant(screen_path(t, kLockFileName)));
        TermResult r = run_in_tree(t, kHalloma);
        expect_exit(r, 1, "Exiting...");
        for (const std::string &screen : flavours("17")) {
            std::vector<std::string> rows =
                fitted_rows({"Could Not Write ", "C:\\BBS\\DISPLAY\\" + screen, ": ",
                             "A Link Or Not A Regular File"});
            EXPECT_NE(find_rows(r, rows), -1) << screen << "\n" << dump_rows(r);
        }
        EXPECT_TRUE(display_names(t).empty()) << "a screen was written without the lock";
        EXPECT_EQ(read_file(target), "ROOT'S FILE\r\n");
        struct stat sb;
        ASSERT_EQ(stat(target.c_str(), &sb), 0);
        EXPECT_EQ(sb.st_mode & 07777, 0644u);
        fs::remove_all(screen_path(t, kLockFileName));
    }
}

} // namespace
