// End-to-end tests of a live host tree: the host writing a screen or
// creating a name while a run writes, and SAUCE records kept at a
// screen's end. Every race is played out on purpose: the run is stopped
// at a chosen call (tests/race) and the host acts while it stands still.

#include "safety.h"

using namespace safety;

namespace
{

// ===========================================================================
// The host writing a screen while a run writes it: what the host wrote is
// kept, in its order, and the card goes in whole.

struct HostWriteCase {
    const char *what;
    std::string templ;  // HALLOMA.BBS, "" for the built-in welcome
    std::string before; // 17.BBS before the run
    std::string stop;   // where halloma stands still
    std::string action; // what the host does meanwhile, in DISPLAY
    std::string ahead;  // what 17.BBS holds before the welcome afterwards
};

class halloma_live_screen : public ::testing::TestWithParam<HostWriteCase>
{
};

TEST_P(halloma_live_screen, host_bytes_are_kept_and_the_welcome_is_whole)
{
    const HostWriteCase &c = GetParam();
    HostTree t = halloma_screen_tree("host-writes", c.templ, c.before);
    TermResult r =
        held_in_tree(t, c.stop, "cd " + sh_quote(t.display) + " && " + c.action, {kHalloma});
    expect_exit(r, 0, "Exiting...");
    std::map<std::string, std::string> fresh = fresh_screens(kHalloma, c.templ);
    std::string screen = read_screen(t, "17.BBS");
    EXPECT_EQ(screen.size(), c.ahead.size() + fresh["17.BBS"].size());
    EXPECT_TRUE(screen == c.ahead + fresh["17.BBS"])
        << "17.BBS ends with \""
        << screen.substr(screen.size() - std::min<size_t>(80, screen.size())) << "\"";
    EXPECT_EQ(read_screen(t, "17.ANS"), fresh["17.ANS"]);
    EXPECT_EQ(read_screen(t, "17.RIP"), fresh["17.RIP"]);
}

const std::string kHostLine = "HOST LINE\r\n";
const std::string kAppendHostLine = "printf 'HOST LINE\\r\\n' >> 17.BBS";
const std::string kArtRecord = "ART\r\n" + std::string(1, MARK) + sauce_record(5);

// The calls halloma makes, counted from its start: pread64 1 and 2 read
// HALLOMA.CFG and the drop file, 3 the template (one read of a byte more
// than its size); then, for 17.BBS, a join reads its end (4) and looks for
// its first mark (5), and an append reads its
// end and then the bytes it will write over; write 1 is the first write of
// a screen that nothing is taken from (a welcome that writes over an
// end-of-file mark or in front of a SAUCE record is one positioned write).
INSTANTIATE_TEST_SUITE_P(
    host_writes, halloma_live_screen,
    ::testing::Values(
        HostWriteCase{"appended just before the welcome is written", "", "WAITING\r\n", "write:1",
                      kAppendHostLine, "WAITING\r\n" + kHostLine},
        HostWriteCase{"written over the end mark while the end is planned", "", "WAITING\r\n\x1a",
                      "pread64:4",
                      "truncate -s -1 17.BBS && printf 'HOST LINE\\r\\n\\032' >> 17.BBS",
                      "WAITING\r\n" + kHostLine},
        HostWriteCase{"emptied while the end is planned", "", "WAITING\r\n\x1a", "pread64:4",
                      ": > 17.BBS", ""},
        HostWriteCase{"appended after a SAUCE record while the end is planned", "", kArtRecord,
                      "pread64:4", kAppendHostLine, kArtRecord + kHostLine},
        HostWriteCase{"appended just before the join is written", "TEMPLATE\r\n", "WAITING\r\n",
                      "write:1", kAppendHostLine, "WAITING\r\n" + kHostLine},
        HostWriteCase{"grown by a megabyte while the join reads the screen's end", "TEMPLATE\r\n",
                      "WAITING\r\n", "pread64:4",
                      "head -c 1048576 /dev/zero | tr '\\000' H >> 17.BBS",
                      "WAITING\r\n" + std::string(1 << 20, 'H')},
        HostWriteCase{"rewritten shorter while the join looks for its first mark", "TEMPLATE\r\n",
                      "WAITING\r\nAND MORE\r\n", "pread64:5", "printf 'NEW\\r\\n' > 17.BBS",
                      "NEW\r\n"},
        HostWriteCase{"emptied just before the join is written", "TEMPLATE\r\n", "WAITING\r\n",
                      "write:1", ": > 17.BBS", ""}),
    NAMED_BY_WHAT);

TEST(halloma_live_screen, join_over_a_huge_screen_holds_only_what_its_write_reaches)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    // A screen whose first end-of-file mark stands before 2 GB of bytes (a
    // sparse file): the join drops them, and to put the screen back should
    // the write fail it keeps only the bytes that the write and the cut can
    // reach, not the 2 GB, so a run limited to 1 GB of memory joins it.
    HostTree t = door_tree("huge");
    write_work_file(t, "HALLOMA.BBS", "TEMPLATE\r\n");
    const std::string path = screen_path(t, "17.BBS");
    write_file(path, "OLD\x1a");
    ASSERT_EQ(truncate(path.c_str(), 2LL << 30), 0);
    TermOptions o = tree_options(t);
    o.args = {"-c", "ulimit -v 1000000 && exec \"$0\"", kHalloma};
    TermResult r = run_in_terminal("/bin/sh", o);
    expect_exit(r, 0, "Exiting...");
    const std::string welcome = "TEMPLATE\r\n" + crlf({kPauseLine});
    EXPECT_EQ(read_screen(t, "17.BBS"), "OLD" + welcome);
    EXPECT_EQ(read_screen(t, "17.ANS"), welcome);
}

// ===========================================================================
// A name the host creates while a run creates another: the run finds it,
// so that the card goes into the host's file instead of a twin in
// capitals. A run of few cards asks for the spellings of each screen's
// name; one that has asked often enough lists DISPLAY when it looks for
// 1.BBS, and its listing learns of the host's name. Where the directory
// cannot be watched, the listing is made anew after the run's own create,
// since the directory's stamp cannot tell the two changes apart.

struct HostNameCase {
    const char *what;
    EnvPairs env;
};

class wishly_host_name : public ::testing::TestWithParam<HostNameCase>
{
};

TEST_P(wishly_host_name, created_while_the_run_creates_another_takes_the_card)
{
    const HostNameCase &c = GetParam();
    HostTree t = door_tree("host-name");
    // openat 1 of 1.BBS looks for it as written; a linkat gives the new
    // screen its name.
    TermResult r = held_in_tree(t, "linkat@1.BBS:1",
                                "cd " + sh_quote(t.display) + " && printf 'HOST\\r\\n' > 2.bbs",
                                {kWishly}, c.env);
    expect_exit(r, 0, "Exiting...");
    std::map<std::string, std::string> fresh = fresh_screens(kWishly, "");
    std::set<std::string> names = display_names(t);
    EXPECT_EQ(names.count("2.BBS"), 0u) << "a twin of the host's 2.bbs";
    EXPECT_EQ(read_screen(t, "2.bbs"), "HOST\r\n" + fresh["2.BBS"]);
    EXPECT_EQ(read_screen(t, "1.BBS"), fresh["1.BBS"]);
}

INSTANTIATE_TEST_SUITE_P(
    listings, wishly_host_name,
    ::testing::Values(HostNameCase{"spellings asked", {}},
                      HostNameCase{"directory watched", {{"DOOR_TEST_SPELLING_ASKS", "0"}}},
                      HostNameCase{"directory stamp compared",
                                   {{"DOOR_TEST_SPELLING_ASKS", "0"},
                                    {"DOOR_FAIL_AT", "inotify_init1:1:1:ENOSYS"}}}),
    NAMED_BY_WHAT);

// ===========================================================================
// SAUCE records: the card goes in front of the end-of-file mark, and the
// record stays at the end, byte for byte but for its file-size field.

// The bytes with the record's file-size field (the last 128 bytes are the
// record) set to n.
std::string with_size_field(std::string block, uint32_t n)
{
    for (int i = 0; i < 4; i++)
        block[block.size() - 128 + kSauceFileSizeAt + (size_t)i] = (char)((n >> (8 * i)) & 0xFF);
    return block;
}

struct SauceScreen {
    const char *what;
    std::string content; // before the record's mark
    std::string kept;    // what of the content stays ahead of the card
    std::string block;   // the mark, the comment block and the record
};

struct SauceCard {
    const char *what;
    std::string templ; // WISHLY.BBS, "" for the built-in card
};

const std::string kContent26 = "\x1b[1;36mTWENTY-SIX BYTES!\r\n";

const SauceScreen kSauceScreens[] = {
    {"record", kAnsiArt, kAnsiArt, MARK + sauce_record(17)},
    {"record and comment block", kAnsiArt, kAnsiArt,
     MARK + comment_block({"DRAWN FOR THE BOARD", "SECOND LINE"}) + sauce_record(17, 2)},
    {"byte 26 inside the record", kContent26, kContent26,
     MARK + sauce_record(26, 0,
                         "ART\x1a"
                         "TITLE")},
    {"end mark in the content's last 128 bytes", "ART\r\n\x1aHIDDEN", "ART\r\n",
     MARK + sauce_record(13)},
};

const SauceCard kSauceCards[] = {
    {"built-in card", ""},
    {"template", "TEMPLATE\r\n"},
    {"template with its own record",
     "TEMPLATE\r\n" + std::string(1, MARK) + comment_block({"TEMPLATE ART"}) + sauce_record(10, 1)},
};

TEST(wishly_sauce, card_goes_in_front_of_the_record_which_stays_at_the_end)
{
    ASSERT_EQ(kContent26.size(), 26u);
    for (const SauceCard &card : kSauceCards) {
        // What the card adds to a screen: taken from a run on no screen,
        // or written out for a template, whose record never comes along.
        std::string added = card.templ.empty()
                                ? fresh_screens(kWishly, "")["1.ANS"]
                                : "TEMPLATE\r\n\r\n" + crlf({credit_line("Wishly"), kPauseLine});
        for (const SauceScreen &screen : kSauceScreens) {
            SCOPED_TRACE(std::string(card.what) + " on a screen with a " + screen.what);
            HostTree t = door_tree("sauce");
            write_user_file(t, {{"ALICE", today()}});
            if (!card.templ.empty())
                write_work_file(t, "WISHLY.BBS", card.templ);
            write_screen(t, "1.ANS", screen.content + screen.block);
            TermResult r = run_in_tree(t, kWishly);
            expect_exit(r, 0, "Exiting...");
            std::string content = screen.kept + added;
            std::string expected =
                content + with_size_field(screen.block, (uint32_t)content.size());
            std::string got = read_screen(t, "1.ANS");
            EXPECT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected) << "1.ANS: \"" << got << "\"";
            ASSERT_GE(got.size(), screen.block.size());
            // Byte for byte the record that was there, but for the size.
            EXPECT_EQ(with_size_field(got.substr(got.size() - screen.block.size()), 0),
                      with_size_field(screen.block, 0));
        }
    }
}

} // namespace
