// End-to-end tests of kill -9 at any moment: no screen is ever torn, at
// most one set is mixed, and the next run completes it.

#include "safety.h"

using namespace safety;

namespace
{

// ===========================================================================
// kill -9 at any moment: each run is stopped before its Nth call of any
// function the stop shim wraps and killed there, for every N the run
// reaches; no screen is ever torn.

// Runs the program in a fresh tree from make_tree, killed before its Nth
// call, for N = 1, 2, ... until a run no longer stops (it ran to its end);
// check sees each tree after its kill. Returns the number of kill points.
int kill_at_every_call(const std::function<HostTree()> &make_tree, const std::string &program,
                       const std::function<void(const HostTree &)> &check)
{
    for (int n = 1; n < 1000; n++) {
        HostTree t = make_tree();
        TermOptions o = tree_options(t, {{"DOOR_STOP_AT", "any:" + std::to_string(n)}});
        o.args = {"--action", "kill -KILL $HELD_PID", "--", program};
        PlainResult r = run_plain(kHeldRun, o);
        if (r.exit_code == 99)
            return n - 1;
        SCOPED_TRACE("killed before call " + std::to_string(n));
        EXPECT_EQ(r.exit_code, 128 + 9) << r.err;
        check(t);
    }
    ADD_FAILURE() << "the run never ended by itself";
    return 0;
}

// The screens of a template card before the run: art with a comment block
// and a SAUCE record, one whose join cuts a tail longer than the card, one
// with an end-of-file mark, and a new one; the template is 20 KB.
std::map<std::string, std::string> card_screens_before(const std::string &base)
{
    return {{base + ".BBS", kArtWithComments},
            {base + ".ANS", "OLD\r\n\x1a" + std::string(30000, 'D')},
            {base + ".RIP", "WAITING\r\n\x1a"}};
}

std::string twenty_kilobyte_template()
{
    std::string templ;
    for (int i = 0; templ.size() < 20000; i++)
        templ += "TEMPLATE LINE " + std::to_string(i) + "\r\n";
    return templ;
}

// Kills a run of wishly (cards for screens 1 and 2, the new 2.RIP among
// them) or halloma (screen 17) at every call: each screen is as it was or
// holds the whole card.
void expect_no_torn_card(const std::string &program, const std::vector<std::string> &bases)
{
    auto make_tree = [&]() {
        HostTree t = door_tree("kill");
        write_work_file(t, template_name(program), twenty_kilobyte_template());
        for (const std::string &base : bases)
            for (const auto &[name, bytes] : card_screens_before(base))
                if (name != "2.RIP")
                    write_screen(t, name, bytes);
        return t;
    };
    std::map<std::string, std::string> before, whole;
    {
        HostTree t = make_tree();
        before = display_files(t);
        expect_exit(run_in_tree(t, program), 0, "Exiting...");
        whole = display_files(t);
    }
    int torn = 0, whole_cards = 0, left_temporaries = 0;
    int points = kill_at_every_call(make_tree, program, [&](const HostTree &t) {
        std::map<std::string, std::string> after = display_files(t);
        for (const auto &[name, card] : whole) {
            bool was = before.count(name) ? after.count(name) && after[name] == before[name]
                                          : after.count(name) == 0;
            bool got = after.count(name) && after[name] == card;
            EXPECT_TRUE(was || got) << name << " is torn: " << after[name].size() << " bytes";
            torn += !was && !got;
            whole_cards += got && !was;
        }
        if (!temporaries_in(t.display).empty()) {
            left_temporaries++;
            expect_exit(run_in_tree(t, kRotavia), 0, "Exiting....");
            EXPECT_TRUE(temporaries_in(t.display).empty()) << "the next rotation sweeps them";
        }
    });
    EXPECT_GT(points, 20);
    EXPECT_GT(whole_cards, 0) << "no kill came after a card was written";
    std::cout << template_name(program) << " cards: " << points << " kill points, " << torn
              << " torn screens; " << left_temporaries
              << " kills left the new copy of a screen a join cuts, swept by the next rotation\n";
}

TEST(wishly_killed, every_screen_is_as_it_was_or_holds_the_whole_card)
{
    expect_no_torn_card(kWishly, {"1", "2"});
}

TEST(halloma_killed, every_screen_is_as_it_was_or_holds_the_whole_welcome)
{
    expect_no_torn_card(kHalloma, {"17"});
}

// Two destinations, LOGON and NEWS, picked from C:\SCREENS\POOL, whose
// screens 1 and 2 have all three flavours and screen 3 no .RIP; both
// destinations have all three before.
HostTree rotation_tree(const std::string &tag)
{
    HostTree t = door_tree(tag);
    write_work_file(t, "ROTAVIA.MAS", crlf({"C:\\BBS", "2"}));
    write_work_file(t, "1.CFG", crlf({"LOGON", source_dir("POOL"), "3"}));
    write_work_file(t, "2.CFG", crlf({"NEWS", source_dir("POOL"), "3"}));
    for (int n = 1; n <= 3; n++)
        for (const std::string ext : {"BBS", "ANS", "RIP"})
            if (n < 3 || ext != "RIP")
                write_source_screen(t, "POOL", std::to_string(n) + "." + ext,
                                    ext + " OF SCREEN " + std::to_string(n));
    for (const std::string name : {"LOGON", "NEWS"})
        for (const std::string ext : {"BBS", "ANS", "RIP"})
            write_screen(t, name + "." + ext, ext + " OF THE OLD " + name);
    return t;
}

// What a destination's set of flavours holds.
enum SetState { SET_OLD, SET_PICKED, SET_MIXED, SET_TORN };

SetState set_state(const HostTree &t, const std::string &name)
{
    std::map<std::string, std::string> files = display_files(t);
    std::vector<std::string> sources; // of each flavour: "OLD", a screen number, "" for none
    for (const std::string ext : {"BBS", "ANS", "RIP"}) {
        auto at = files.find(name + "." + ext);
        if (at == files.end()) {
            sources.push_back("");
        } else if (at->second == ext + " OF THE OLD " + name) {
            sources.push_back("OLD");
        } else if (at->second.rfind(ext + " OF SCREEN ", 0) == 0) {
            sources.push_back(at->second.substr(ext.size() + 11));
        } else {
            return SET_TORN;
        }
    }
    if (sources[0].empty() || sources[1].empty())
        return SET_TORN;
    if (sources[0] == sources[1] &&
        (sources[2] == sources[0] || (sources[2].empty() && sources[0] == "3")))
        return sources[0] == "OLD" ? SET_OLD : SET_PICKED;
    return SET_MIXED;
}

TEST(rotavia_killed, at_most_one_set_is_mixed_and_the_next_run_completes_it)
{
    int torn = 0, mixed_runs = 0;
    int points = kill_at_every_call([] { return rotation_tree("kill-rotation"); }, kRotavia,
                                    [&](const HostTree &t) {
                                        int mixed = 0;
                                        for (const std::string name : {"LOGON", "NEWS"}) {
                                            SetState state = set_state(t, name);
                                            EXPECT_NE(state, SET_TORN) << name;
                                            torn += state == SET_TORN;
                                            mixed += state == SET_MIXED;
                                        }
                                        EXPECT_LE(mixed, 1);
                                        mixed_runs += mixed > 0;
                                        // The next run rotates every destination again, and sweeps
                                        // what the killed one left.
                                        expect_exit(run_in_tree(t, kRotavia), 0, "Exiting....");
                                        for (const std::string name : {"LOGON", "NEWS"})
                                            EXPECT_EQ(set_state(t, name), SET_PICKED)
                                                << name << " after the next run";
                                        EXPECT_TRUE(temporaries_in(t.display).empty());
                                    });
    EXPECT_GT(points, 20);
    EXPECT_GT(mixed_runs, 0) << "no kill came between two flavours being put in place";
    std::cout << "rotations: " << points << " kill points, " << torn << " torn screens, "
              << mixed_runs << " runs with one mixed set\n";
}

TEST(rotavia_signals, stop_during_the_ans_copy_leaves_the_set_as_it_was)
{
    // The .BBS is copied (one call of copy_file_range), the .ANS is 3 MB:
    // SIGTERM comes in the middle of its copy.
    for (bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "over a set" : "a new set");
        HostTree t = door_tree("stop-set");
        write_source_screen(t, "A", "1.ANS", pattern_bytes(3 << 20, 6));
        if (existing)
            for (const std::string ext : {"BBS", "ANS", "RIP"})
                write_screen(t, "LOGON." + ext, "OLD LOGON " + ext);
        std::map<std::string, std::string> before = display_files(t);
        TermResult r = held_in_tree(t, "copy_file_range:3", "kill -TERM $HELD_PID", {kRotavia});
        expect_exit(r, 143, "Exiting....");
        EXPECT_EQ(find_row(r, "C:\\SCREENS\\A\\1.BBS -=> C:\\BBS\\DISPLAY\\LOGON.BBS"), -1);
        EXPECT_EQ(display_files(t), before);
    }
}

} // namespace
