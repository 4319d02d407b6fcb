// Exactly once through kill -9 and power cuts. A run of wishly --catch-up
// or halloma --once is killed before each of its system calls in turn
// (strace's fault injection: the call is not made, the process gets
// SIGKILL), then run again to its end; the screens and the record must
// then be what one run without a kill leaves, byte for byte. Every kill
// point is tried, not a sample: the table of each case counts, by system
// call, the points tried and the cards doubled and lost. The cases split
// their kill points over shards, so that ctest runs them side by side.
//
// Power cuts: the same runs on a loop-mounted ext4 and xfs, cut
// (power_cut: the journal committed by an unrelated flush, the file
// system shut down without flushing its log) after a run that ended with
// status 0, and at each call of a run that the stop shim holds it at;
// mounted again, the screens and the record are those of one whole run
// (after a cut inside a run, once a new run has ended).

#include "loop_disk.h"
#include "programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>

namespace fs = std::filesystem;

namespace
{

const std::string kStrace = STRACE_BIN;
const std::string kPowerCut = POWER_CUT_BIN;
const int kShards = 4;

// Sets a file's times an hour back, as of a screen written long before.
void age(const std::string &path)
{
    struct timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// ANSI art as editors leave it: a mark, NUL padding, then the record.
std::string padded_art(const std::string &text)
{
    return text + "\x1a" + std::string(37, '\0') + sauce_record((uint32_t)text.size());
}

// One case: the tree before the run, the program and its arguments, and
// the records the run keeps.
struct OnceCase {
    const char *what;
    std::function<void(HostTree &)> make; // after the configuration is written
    bool halloma;
    const char *record;
    const char *keep = nullptr; // --keep's days, where the run takes cards out
};

void wishly_days_tree(HostTree &t)
{
    write_work_file(t, "WISHLY.CFG", crlf({t.host_dir, "F"}));
    write_user_file(t, {{"ADA", "12/28/70"},
                        {"BEA", "12/29/71"},
                        {"CY", "12/30/72"},
                        {"DEE", "06/01/73"},
                        {"EVE", "12/30/74"}});
    // BEA's screens: a mark right before the record, and a mark with NUL
    // padding before it.
    write_screen(t, "2.BBS", "OLD BBS\r\n\x1a" + sauce_record(9));
    write_screen(t, "2.ANS", padded_art("\x1b[1mOLD ANS\r\n"));
    // CY's screens end with last year's card, the same bytes as this year's.
    TermOptions o = tree_options(t, {{"DOOR_TEST_TODAY", "2025-12-30"}});
    o.args = {"-q"};
    run_plain(kWishly, o);
    remove(screen_path(t, "5.BBS").c_str());
    remove(screen_path(t, "5.ANS").c_str());
    remove(screen_path(t, "5.RIP").c_str());
    for (const char *name : {"3.BBS", "3.ANS", "3.RIP", "2.BBS", "2.ANS"})
        age(screen_path(t, name));
    write_work_file(t, "WISHLY.DAY", crlf({"WISHLY.DAY 2", "COMPLETED 2026-12-27", "END"}));
}

void wishly_template_tree(HostTree &t)
{
    write_work_file(t, "WISHLY.CFG", crlf({t.host_dir, "F"}));
    write_work_file(t, "WISHLY.BBS", "@X0FHAPPY BIRTHDAY @FIRST@\r\n\x1a");
    write_work_file(t, "WISHLY.ANS", padded_art("\x1b[1;33mHAPPY BIRTHDAY\r\n"));
    write_user_file(t, {{"ADA", "12/29/70"}, {"BEA", "12/30/71"}});
    write_screen(t, "2.ANS", padded_art("\x1b[1mOLD ANS\r\n"));
    age(screen_path(t, "2.ANS"));
    write_work_file(t, "WISHLY.DAY", crlf({"WISHLY.DAY 2", "COMPLETED 2026-12-28", "END"}));
}

void halloma_tree(HostTree &t)
{
    write_work_file(t, "HALLOMA.CFG", crlf({t.host_dir, t.host_dir + "\\NODE1", "F"}));
    write_drop_file(t, crlf({"17", "JOHN DOE", "HOST LINE 3"}));
    write_screen(t, "17.ANS", padded_art("\x1b[1mOLD ANS\r\n"));
    age(screen_path(t, "17.ANS"));
}

// The caller's second call under another name: each screen ends with the
// first call's welcome, the same bytes as the second's.
void halloma_second_call_tree(HostTree &t)
{
    halloma_tree(t);
    TermOptions o = tree_options(t);
    o.args = {"-q", "--once"};
    run_plain(kHalloma, o);
    for (const std::string &name : flavours("17"))
        age(screen_path(t, name));
    write_drop_file(t, crlf({"17", "JOHN DOE JR", "HOST LINE 3"}));
}

void append_screen(const HostTree &t, const std::string &name, const std::string &bytes)
{
    write_screen(t, name, read_screen(t, name) + bytes);
}

// A screen's bytes but its whole cards, and with a SAUCE record's size of
// the content set to 0: what a card's write or removal never changes.
std::string without_cards(std::string bytes, const std::vector<std::string> &cards)
{
    for (const std::string &card : cards)
        for (size_t at = bytes.find(card); at != std::string::npos; at = bytes.find(card, at))
            bytes.erase(at, card.size());
    if (bytes.size() >= 128 && bytes.compare(bytes.size() - 128, 7, "SAUCE00") == 0)
        bytes.replace(bytes.size() - 128 + 90, 4, std::string(4, '\0'));
    return bytes;
}

// The 64-bit FNV-1a hash of bytes in 16 hexadecimal digits, as the
// records write it.
std::string hash_text(const std::string &bytes)
{
    uint64_t hash = 14695981039346656037ULL;
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211ULL;
    char text[20];
    snprintf(text, sizeof text, "%016llX", (unsigned long long)hash);
    return text;
}

// Cards that leave with --keep=1 on 2026-12-30: ADA's of 2026-12-28, with
// a line the host wrote after it in her .BBS, and the first of CY's two
// cards alike (of 2025-12-30 and 2026-12-29), whose .BBS holds a SAUCE
// record that counts them; CY gets today's card after the second. A kill
// after a screen's copy took its place and before the record says so
// must not take CY's second card for the first.
void wishly_keep_tree(HostTree &t)
{
    write_work_file(t, "WISHLY.CFG", crlf({t.host_dir, "F"}));
    write_user_file(t, {{"ADA", "12/28/70"}, {"CY", "12/30/72"}});
    write_screen(t, "2.BBS", "OLD BBS\r\n\x1a" + sauce_record(9));
    for (const char *today : {"2026-12-28", "2025-12-30", "2025-12-30"}) {
        TermOptions o = tree_options(t, {{"DOOR_TEST_TODAY", today}});
        o.args = {"-q"};
        run_plain(kWishly, o);
    }
    append_screen(t, "1.BBS", "HOST\r\n");
    std::string card = read_screen(t, "1.ANS");
    std::string tail = " " + std::to_string(card.size()) + " " + hash_text(card);
    std::vector<std::string> lines = {"WISHLY.DAY 2", "COMPLETED 2026-12-29"};
    for (const char *flavour : {"BBS", "ANS", "RIP"})
        lines.push_back(std::string("KEEP 2026-12-28 1 ") + flavour + " 0" + tail);
    long long first[] = {9, 0, 0};
    const char *flavours[] = {"BBS", "ANS", "RIP"};
    for (const char *day : {"2025-12-30", "2026-12-29"})
        for (int i = 0; i < 3; i++)
            lines.push_back(
                std::string("KEEP ") + day + " 2 " + flavours[i] + " " +
                std::to_string(first[i] + (day[3] == '6' ? (long long)card.size() : 0)) + tail);
    lines.push_back("END");
    write_work_file(t, "WISHLY.DAY", crlf(lines));
    for (const std::string &name : display_names(t))
        age(screen_path(t, name));
}

// Welcomes that leave with --keep=1 on 2026-12-30: caller 17's screens
// hold the welcomes of two calls alike, of 2026-12-27 (due) and
// 2026-12-29; a third call gets its welcome after the second.
void halloma_keep_tree(HostTree &t)
{
    halloma_tree(t);
    for (const auto &[today, name] : std::vector<std::pair<std::string, std::string>>{
             {"2026-12-27", "JOHN DOE"}, {"2026-12-29", "JOHN DOE JR"}}) {
        write_drop_file(t, crlf({"17", name, "HOST LINE 3"}));
        TermOptions o = tree_options(t, {{"DOOR_TEST_TODAY", today}});
        o.args = {"-q", "--once", "--keep=5"};
        run_plain(kHalloma, o);
    }
    for (const std::string &name : flavours("17"))
        age(screen_path(t, name));
    write_drop_file(t, crlf({"17", "JOHN DOE III", "HOST LINE 3"}));
}

const OnceCase kCases[] = {
    {"wishly_built_in_over_three_days", wishly_days_tree, false, "WISHLY.DAY"},
    {"wishly_templates_over_two_days", wishly_template_tree, false, "WISHLY.DAY"},
    {"halloma_once", halloma_tree, true, "HALLOMA.DAY"},
    {"halloma_once_second_call", halloma_second_call_tree, true, "HALLOMA.DAY"},
    {"wishly_keep_two_alike", wishly_keep_tree, false, "WISHLY.DAY", "1"},
    {"halloma_keep_two_alike", halloma_keep_tree, true, "HALLOMA.DAY", "1"},
};

// The run's options: the tree, its day, and its program's arguments.
TermOptions run_options(const HostTree &t, const OnceCase &c)
{
    TermOptions o = tree_options(t, {{"DOOR_TEST_TODAY", "2026-12-30"}});
    o.args = {"-q", c.halloma ? "--once" : "--catch-up"};
    if (c.keep != nullptr)
        o.args.push_back(std::string("--keep=") + c.keep);
    return o;
}

std::string program_of(const OnceCase &c)
{
    return c.halloma ? kHalloma : kWishly;
}

// What a tree holds after a run: its screens, its record, and whether a
// temporary file was left beside the record.
struct Outcome {
    std::map<std::string, std::string> screens;
    std::string record;
    bool temporary_left = false;
};

Outcome outcome_of(const HostTree &t, const OnceCase &c)
{
    Outcome o;
    o.screens = display_files(t);
    o.record = read_file(work_file(t, c.record));
    for (const std::string &name : names_in(t.work))
        o.temporary_left = o.temporary_left || name.find(".$$$") != std::string::npos;
    return o;
}

// The system calls of one run, in order, by name (strace's log of it).
std::vector<std::string> calls_of(const OnceCase &c)
{
    HostTree t(std::string("once-trace-") + c.what);
    c.make(t);
    std::string log = t.root + "/trace.log";
    TermOptions o = run_options(t, c);
    std::vector<std::string> args = {"-f", "-qq", "-o", log, "--", program_of(c)};
    args.insert(args.end(), o.args.begin(), o.args.end());
    o.args = args;
    run_plain(kStrace, o);
    std::vector<std::string> calls;
    static const std::regex call("^(?:[0-9]+ +)?([a-z_0-9]+)\\(");
    for (const std::string &line : split_lines(read_file(log), "\n")) {
        std::smatch m;
        if (std::regex_search(line, m, call))
            calls.push_back(m[1]);
    }
    return calls;
}

class exactly_once : public ::testing::TestWithParam<std::tuple<int, int>>
{
};

TEST_P(exactly_once, a_kill_before_any_system_call_and_a_run_after_it_leave_each_card_once)
{
    if (kStrace.empty() || !file_exists(kStrace))
        GTEST_SKIP() << "strace is not installed";
#ifdef DOOR_SANITIZED
    GTEST_SKIP() << "under the sanitizers their own start-up calls would be most of the table";
#endif
    const OnceCase &c = kCases[std::get<0>(GetParam())];
    const int shard = std::get<1>(GetParam());
    HostTree reference(std::string("once-ref-") + c.what);
    c.make(reference);
    ASSERT_EQ(run_plain(program_of(c), run_options(reference, c)).exit_code, 0);
    const Outcome expected = outcome_of(reference, c);
    int cards = 0;
    for (const auto &screen : expected.screens)
        cards += cards_in(screen.second);

    // A run that takes cards out leaves, wherever it is killed, each card
    // whole or gone and every other byte of a screen as it was.
    std::map<std::string, std::string> before;
    std::vector<std::string> texts; // the texts of its cards
    if (c.keep != nullptr) {
        HostTree tree(std::string("once-before-") + c.what);
        c.make(tree);
        before = display_files(tree);
        // A card's text alone: a screen the cards made new holds it once
        // (wishly's) or twice over (halloma's, the .BBS with its credit).
        if (c.halloma)
            for (const char *name : {"17.BBS", "17.RIP"})
                texts.push_back(before.at(name).substr(0, before.at(name).size() / 2));
        else
            texts.push_back(before.at("1.ANS"));
    }
    std::vector<std::string> calls = calls_of(c);
    ASSERT_GT(calls.size(), 50u);
    struct Row {
        int tried = 0, doubled = 0, lost = 0, other = 0;
    };
    std::map<std::string, Row> table;
    std::map<std::string, int> nth;
    for (size_t point = 0; point < calls.size(); point++) {
        const std::string &call = calls[point];
        int k = ++nth[call];
        if ((int)(point % kShards) != shard)
            continue;
        SCOPED_TRACE("killed before call " + std::to_string(point + 1) + ", " + call + " number " +
                     std::to_string(k));
        HostTree t(std::string("once-") + c.what);
        c.make(t);
        TermOptions o = run_options(t, c);
        std::vector<std::string> args = {
            "-f", "-qq",
            "-o", "/dev/null",
            "-e", "inject=" + call + ":error=ENOSYS:signal=SIGKILL:when=" + std::to_string(k),
            "--", program_of(c)};
        args.insert(args.end(), o.args.begin(), o.args.end());
        o.args = args;
        run_plain(kStrace, o);
        for (const auto &[name, bytes] : before) {
            std::string now = read_screen(t, name);
            EXPECT_EQ(without_cards(now, texts), without_cards(bytes, texts))
                << name << " after the kill";
        }
        PlainResult after = run_plain(program_of(c), run_options(t, c));
        Outcome got = outcome_of(t, c);
        Row &row = table[call];
        row.tried++;
        for (const auto &screen : expected.screens) {
            int want = cards_in(screen.second);
            int have = got.screens.count(screen.first) ? cards_in(got.screens[screen.first]) : 0;
            row.doubled += std::max(0, have - want);
            row.lost += std::max(0, want - have);
        }
        bool same = got.screens == expected.screens && got.record == expected.record &&
                    !got.temporary_left && after.exit_code == 0;
        row.other += same ? 0 : 1;
        EXPECT_EQ(after.exit_code, 0) << after.out << after.err;
        EXPECT_EQ(got.screens, expected.screens);
        EXPECT_EQ(got.record, expected.record);
        EXPECT_FALSE(got.temporary_left);
    }
    int tried = 0, doubled = 0, lost = 0;
    std::printf("%s, shard %d of %d: %zu system calls in a run, %d cards\n", c.what, shard + 1,
                kShards, calls.size(), cards);
    std::printf("  %-18s %6s %8s %6s %10s\n", "killed before", "tried", "doubled", "lost",
                "not same");
    for (const auto &row : table) {
        std::printf("  %-18s %6d %8d %6d %10d\n", row.first.c_str(), row.second.tried,
                    row.second.doubled, row.second.lost, row.second.other);
        tried += row.second.tried;
        doubled += row.second.doubled;
        lost += row.second.lost;
    }
    std::printf("  %-18s %6d %8d %6d\n", "all", tried, doubled, lost);
    EXPECT_EQ(doubled, 0);
    EXPECT_EQ(lost, 0);
}

INSTANTIATE_TEST_SUITE_P(kill_points, exactly_once,
                         ::testing::Combine(::testing::Range(0, (int)std::size(kCases)),
                                            ::testing::Range(0, kShards)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>> &info) {
                             return std::string(kCases[std::get<0>(info.param)].what) + "_shard_" +
                                    std::to_string(std::get<1>(info.param) + 1);
                         });

// ===========================================================================
// Power cuts.

// Where a cut left a run's record: as before the run, with the plan, or
// final.
const char *record_state(const std::string &record, const std::string &final_record)
{
    if (record == final_record)
        return "final";
    return record.find("\r\nPLAN\r\n") != std::string::npos ? "planned" : "before";
}

class power_cut : public ::testing::TestWithParam<std::tuple<int, std::string>>
{
};

TEST_P(power_cut, after_a_whole_run_and_at_each_call_inside_one_leaves_each_card_once)
{
#ifdef DOOR_SANITIZED
    GTEST_SKIP() << "the shim's counts of calls are the sanitizers' as much as the run's";
#endif
    const OnceCase &c = kCases[std::get<0>(GetParam())];
    const std::string type = std::get<1>(GetParam());
    HostTree reference(std::string("cut-ref-") + c.what);
    c.make(reference);
    ASSERT_EQ(run_plain(program_of(c), run_options(reference, c)).exit_code, 0);
    const Outcome expected = outcome_of(reference, c);

    LoopDisk disk(type, std::string("cut-") + type);
    if (!disk.mounted)
        GTEST_SKIP() << "no " << type << " on a loop device to be had here (it needs root, "
                     << "loop devices and mkfs." << type << ")";
    // After a run that ended with status 0, nothing it wrote is lost.
    {
        HostTree t(std::string("cut-whole-") + c.what);
        c.make(t);
        disk.flush();
        ASSERT_EQ(run_plain(program_of(c), run_options(t, c)).exit_code, 0);
        ASSERT_EQ(std::system((sh_quote(kPowerCut) + " " + sh_quote(disk.dir)).c_str()), 0);
        ASSERT_TRUE(disk.remount());
        Outcome got = outcome_of(t, c);
        EXPECT_EQ(got.screens, expected.screens) << "after a whole run";
        EXPECT_EQ(got.record, expected.record) << "after a whole run";
    }
    // Inside a run: cut at each call the shim counts, then a run to the end.
    int points = 0, doubled = 0, lost = 0, torn = 0;
    std::map<std::string, int> left;
    for (int n = 1;; n++) {
        SCOPED_TRACE("cut before call " + std::to_string(n));
        HostTree t(std::string("cut-") + c.what);
        c.make(t);
        disk.flush();
        TermOptions o = run_options(t, c);
        o.env.push_back({"DOOR_STOP_AT", "any:" + std::to_string(n)});
        std::vector<std::string> args = {"--action", sh_quote(kPowerCut) + " " + sh_quote(disk.dir),
                                         "--", program_of(c)};
        args.insert(args.end(), o.args.begin(), o.args.end());
        o.args = args;
        PlainResult held = run_plain(kHeldRun, o);
        ASSERT_TRUE(disk.remount());
        if (held.exit_code == 99)
            break; // the run ended before its nth call
        points++;
        Outcome cut = outcome_of(t, c);
        int present = 0;
        for (const auto &screen : cut.screens)
            present += cards_in(screen.second);
        left[std::string("record ") + record_state(cut.record, expected.record) + ", " +
             std::to_string(present) + " cards"]++;
        PlainResult after = run_plain(program_of(c), run_options(t, c));
        Outcome got = outcome_of(t, c);
        for (const auto &screen : expected.screens) {
            int want = cards_in(screen.second);
            int have = got.screens.count(screen.first) ? cards_in(got.screens[screen.first]) : 0;
            doubled += std::max(0, have - want);
            lost += std::max(0, want - have);
        }
        EXPECT_EQ(after.exit_code, 0) << after.out << after.err;
        // A screen whose write the cut tore part way (the file system kept
        // part of its bytes) gets its card again, and the run says so.
        for (const auto &screen : expected.screens) {
            bool told = after.out.find("Could Not Tell Whether C:\\BBS\\DISPLAY\\" + screen.first +
                                       " Got Its") != std::string::npos;
            torn += told ? 1 : 0;
            if (!told) {
                EXPECT_EQ(got.screens[screen.first], screen.second) << screen.first << "\n"
                                                                    << after.out;
            }
        }
        EXPECT_EQ(got.screens.size(), expected.screens.size());
        EXPECT_EQ(got.record, expected.record);
        EXPECT_FALSE(got.temporary_left);
    }
    std::printf("%s on %s: %d power cuts inside a run, %d cards doubled, %d lost, %d screens "
                "torn and named; they left:\n",
                c.what, type.c_str(), points, doubled, lost, torn);
    for (const auto &state : left)
        std::printf("  %3d x %s\n", state.second, state.first.c_str());
    EXPECT_GT(points, 10);
}

INSTANTIATE_TEST_SUITE_P(cuts, power_cut,
                         ::testing::Combine(::testing::Range(0, (int)std::size(kCases)),
                                            ::testing::Values("ext4", "xfs")),
                         [](const ::testing::TestParamInfo<std::tuple<int, std::string>> &info) {
                             return std::string(kCases[std::get<0>(info.param)].what) + "_on_" +
                                    std::get<1>(info.param);
                         });

// A plain run (no record of runs) flushes what it wrote before it ends
// too: a power cut after it ended with status 0 loses no card or welcome.
class plain_run_power_cut : public ::testing::TestWithParam<std::tuple<int, std::string>>
{
};

TEST_P(plain_run_power_cut, after_status_0_leaves_every_screen_written)
{
    const OnceCase &c = kCases[std::get<0>(GetParam())];
    const std::string type = std::get<1>(GetParam());
    auto plain_options = [&](const HostTree &t) {
        TermOptions o = tree_options(t, {{"DOOR_TEST_TODAY", "2026-12-30"}});
        o.args = {"-q"};
        return o;
    };
    HostTree reference(std::string("plain-cut-ref-") + c.what);
    c.make(reference);
    ASSERT_EQ(run_plain(program_of(c), plain_options(reference)).exit_code, 0);
    const std::map<std::string, std::string> expected = display_files(reference);

    LoopDisk disk(type, std::string("plain-cut-") + type);
    if (!disk.mounted)
        GTEST_SKIP() << "no " << type << " on a loop device to be had here (it needs root, "
                     << "loop devices and mkfs." << type << ")";
    HostTree t(std::string("plain-cut-") + c.what);
    c.make(t);
    disk.flush();
    ASSERT_EQ(run_plain(program_of(c), plain_options(t)).exit_code, 0);
    ASSERT_EQ(std::system((sh_quote(kPowerCut) + " " + sh_quote(disk.dir)).c_str()), 0);
    ASSERT_TRUE(disk.remount());
    EXPECT_EQ(display_files(t), expected);
}

INSTANTIATE_TEST_SUITE_P(
    cuts, plain_run_power_cut,
    ::testing::Combine(::testing::Values(0, 2), ::testing::Values("ext4", "xfs")),
    [](const ::testing::TestParamInfo<std::tuple<int, std::string>> &info) {
        return std::string(kCases[std::get<0>(info.param)].halloma ? "halloma" : "wishly") +
               "_on_" + std::get<1>(info.param);
    });

// ===========================================================================
// A write torn in place. A card's write that begins before the screen's
// end (over a mark, NUL padding, a SAUCE record) and extends the file may
// reach the disk in its bytes before the old end without its new size:
// ext4 and xfs write data in place back apart from the size's journal
// commit. The plan records what those bytes were; the run after it finds
// them changed, names the screen (with -q too) and writes the card after
// them, and finds them as they were silently.

// One screen a card goes into: its bytes before the run, where the card's
// write begins in it, and the template its card is joined from ("" for
// the built-in screen).
struct TornScreen {
    const char *what;
    std::string old;
    size_t cut;
    std::string join_template;
};

const TornScreen kTornScreens[] = {
    {"a_mark_nul_padding_and_a_sauce_record", padded_art("\x1b[1mOLD ANS\r\n"), 13, ""},
    {"a_mark_and_nul_padding", "OLD\r\n\x1a" + std::string(20, '\0'), 5, ""},
    {"no_end_block", "OLD\r\n", 5, ""},
    // Joined, the write begins at the first mark, more than 128 bytes
    // before the end, where an append would not.
    {"a_first_mark_far_from_the_end_joined", "OLD\r\n\x1a" + times("NOTES\r\n", 22), 5,
     times("@X0FHAPPY DAY @FIRST@\r\n", 10)},
};

// What the torn write left of the card's bytes over [cut, size): none,
// all of them, the first three; or all of them and the new size, with NUL
// bytes past the old one, where the bytes there did not reach the disk.
enum TornBytes { UNTOUCHED, ALL_OF_THEM, FIRST_THREE, ALL_AND_NULS_PAST_IT };

// The tree of one screen: wishly's user ADA (record 1, born today) or
// halloma's caller 17, whose .BBS is the screen.
void torn_tree(HostTree &t, const TornScreen &screen, bool halloma)
{
    if (halloma) {
        write_work_file(t, "HALLOMA.CFG", crlf({t.host_dir, t.host_dir + "\\NODE1", "F"}));
        write_drop_file(t, crlf({"17", "JOHN DOE", "HOST LINE 3"}));
    } else {
        write_work_file(t, "WISHLY.CFG", crlf({t.host_dir, "F"}));
        write_user_file(t, {{"ADA", "12/30/70"}});
    }
    if (!screen.join_template.empty())
        write_work_file(t, halloma ? "HALLOMA.BBS" : "WISHLY.BBS", screen.join_template);
    write_screen(t, halloma ? "17.BBS" : "1.BBS", screen.old);
    age(screen_path(t, halloma ? "17.BBS" : "1.BBS"));
}

TEST(torn_in_place, a_screen_whose_old_end_changed_at_its_planned_size_is_named_and_carded)
{
    for (bool halloma : {false, true}) {
        const OnceCase c = {"torn", nullptr, halloma, halloma ? "HALLOMA.DAY" : "WISHLY.DAY"};
        const std::string name = halloma ? "17.BBS" : "1.BBS";
        const std::string untold = "Could Not Tell Whether C:\\BBS\\DISPLAY\\" + name +
                                   " Got Its " + (halloma ? "Welcome" : "Card") +
                                   ": It Changed Since";
        for (const TornScreen &screen : kTornScreens) {
            HostTree reference("torn-ref");
            torn_tree(reference, screen, halloma);
            ASSERT_EQ(run_plain(program_of(c), run_options(reference, c)).exit_code, 0);
            const std::string whole = read_screen(reference, name);
            const size_t size = screen.old.size();
            ASSERT_EQ(whole.compare(0, screen.cut, screen.old, 0, screen.cut), 0);
            for (TornBytes torn : {UNTOUCHED, ALL_OF_THEM, FIRST_THREE, ALL_AND_NULS_PAST_IT}) {
                if (torn != UNTOUCHED && screen.cut == size)
                    continue; // a plain append replaces nothing in place
                const char *how[] = {", untouched", ", torn over all of its old end",
                                     ", torn over its first three bytes",
                                     ", torn over all of its old end, NUL bytes past it"};
                SCOPED_TRACE(std::string(halloma ? "halloma, " : "wishly, ") + screen.what +
                             how[torn]);
                // The plan written, then the run killed before its first
                // card: the plan records the screen's size and, where the
                // write begins before the end, the bytes from there.
                HostTree t("torn");
                torn_tree(t, screen, halloma);
                TermOptions o = run_options(t, c);
                o.env.push_back({"DOOR_STOP_AT", "lock@DISPLAY/kestro-doors.lock:1"});
                o.args.insert(o.args.begin(),
                              {"--action", "kill -9 $HELD_PID", "--", program_of(c)});
                ASSERT_EQ(run_plain(kHeldRun, o).exit_code, 128 + SIGKILL);
                ASSERT_EQ(read_screen(t, name), screen.old);
                std::string planned = std::to_string(size);
                if (screen.cut < size)
                    planned += "/" + std::to_string(size - screen.cut) + "/" +
                               hash_text(screen.old.substr(screen.cut));
                std::string record = read_file(work_file(t, c.record));
                EXPECT_NE(record.find(" " + planned + ",-,-"), std::string::npos) << record;

                // The card's first bytes over the old end, the size kept.
                std::string left = screen.old;
                size_t count = torn == UNTOUCHED ? 0 : torn == FIRST_THREE ? 3 : size - screen.cut;
                left.replace(screen.cut, count, whole, screen.cut, count);
                ASSERT_TRUE(torn == UNTOUCHED || left != screen.old);
                write_screen(
                    t, name,
                    left +
                        std::string(torn == ALL_AND_NULS_PAST_IT ? whole.size() - size : 0, '\0'));

                TermOptions again = run_options(t, c);
                TermResult r = run_in_terminal(program_of(c), again);
                EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
                std::string now = read_screen(t, name);
                int row = find_row(r, untold);
                if (torn == UNTOUCHED) {
                    EXPECT_EQ(row, -1) << dump_rows(r);
                    EXPECT_EQ(now, whole);
                } else {
                    EXPECT_NE(row, -1) << dump_rows(r);
                    EXPECT_TRUE(row != -1 && rows_in_colour(r, row, 1, 14)) << dump_rows(r);
                    EXPECT_EQ(now.compare(0, screen.cut + count, left, 0, screen.cut + count), 0)
                        << "what the tear left, kept";
                    EXPECT_EQ(cards_in(now), 1);
                }
                EXPECT_EQ(read_file(work_file(t, c.record)).find("\r\nPLAN\r\n"),
                          std::string::npos);
            }
        }
    }
}

// A joined card exactly as long as the end it replaces (from the screen's
// first mark on) leaves the screen's size as it was. Killed after that
// write and before the record, the run left the plan: the next run finds
// the size planned and the bytes it replaced changed, and names the screen
// (its card written again after it) instead of taking it for not begun.
TEST(torn_in_place, a_card_as_long_as_the_end_it_replaced_is_named_not_taken_for_not_begun)
{
    for (bool halloma : {false, true}) {
        SCOPED_TRACE(halloma ? "halloma" : "wishly");
        const OnceCase c = {"torn", nullptr, halloma, halloma ? "HALLOMA.DAY" : "WISHLY.DAY"};
        const std::string name = halloma ? "17.BBS" : "1.BBS";
        TornScreen screen = kTornScreens[3];
        screen.old = "OLD\r\n\x1a";
        HostTree first("torn-fit-ref");
        torn_tree(first, screen, halloma);
        ASSERT_EQ(run_plain(program_of(c), run_options(first, c)).exit_code, 0);
        size_t text = read_screen(first, name).size() - screen.cut;
        screen.old += std::string(text - 1, 'x');

        HostTree t("torn-fit");
        torn_tree(t, screen, halloma);
        TermOptions o = run_options(t, c);
        o.env.push_back({"DOOR_STOP_AT", "syncfs:1"});
        o.args.insert(o.args.begin(), {"--action", "kill -9 $HELD_PID", "--", program_of(c)});
        ASSERT_EQ(run_plain(kHeldRun, o).exit_code, 128 + SIGKILL);
        const std::string written = read_screen(t, name);
        ASSERT_EQ(written.size(), screen.old.size());
        ASSERT_EQ(cards_in(written), 1);

        TermResult r = run_in_terminal(program_of(c), run_options(t, c));
        EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
        int row = find_row(r, "Could Not Tell Whether C:\\BBS\\DISPLAY\\" + name + " Got Its " +
                                  (halloma ? "Welcome" : "Card") + ": It Changed Since");
        EXPECT_NE(row, -1) << dump_rows(r);
        EXPECT_EQ(read_screen(t, name).compare(0, written.size(), written), 0);
    }
}

// A plan the version before wrote gives a screen's size alone: the screen
// at that size has not got its card, whatever its end holds, as then.
TEST(torn_in_place, a_plan_of_the_version_before_tells_by_the_size_alone)
{
    const TornScreen &screen = kTornScreens[0];
    const OnceCase c = {"torn", nullptr, false, "WISHLY.DAY"};
    HostTree reference("torn-ref");
    torn_tree(reference, screen, false);
    ASSERT_EQ(run_plain(kWishly, run_options(reference, c)).exit_code, 0);
    HostTree t("torn-before");
    torn_tree(t, screen, false);
    write_work_file(
        t, "WISHLY.DAY",
        crlf({"WISHLY.DAY 2", "COMPLETED 2026-12-29", "PLAN",
              "WRITE 2026-12-30 1 BBS,ANS,RIP " + std::to_string(screen.old.size()) + ",-,- ADA",
              "END"}));
    TermResult r = run_in_terminal(kWishly, run_options(t, c));
    EXPECT_EQ(r.exit_code, 0) << dump_rows(r);
    EXPECT_EQ(used_rows(r), std::vector<std::string>{}) << dump_rows(r);
    EXPECT_EQ(display_files(t), display_files(reference));
    EXPECT_EQ(read_file(work_file(t, c.record)), read_file(work_file(reference, c.record)));
}

} // namespace
