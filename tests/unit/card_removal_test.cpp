// Cards taken out of a screen again: found by their place and bytes, the
// screen written anew without them, and the records' lines of kept cards.

#include "door_fixture.h"
#include "kept_cards.h"

#include <algorithm>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace
{

// ---------------------------------------------------------------------------
// KEEP and DROP lines.

TEST(kept_card_lines, keep_and_drop_lines_read_back_as_written)
{
    // The number is negative and the hash uses all 64 bits, so a reader that took either for a
    // smaller or unsigned type would not give the same card back.
    KeptCard card{day_number(2026, 12, 28), -17, 4, 1430, 1421, 0x47A284B7EFA1D021ULL};
    std::string line = keep_line(card);
    EXPECT_EQ(line, "KEEP 2026-12-28 -17 RIP 1430 1421 47A284B7EFA1D021");
    KeptCard back;
    ASSERT_TRUE(read_keep_line(line, back));
    EXPECT_EQ(back.day, card.day);
    EXPECT_EQ(back.number, -17);
    EXPECT_EQ(back.flavour, 4u);
    EXPECT_EQ(back.offset, 1430);
    EXPECT_EQ(back.length, 1421);
    EXPECT_EQ(back.sum, card.sum);

    // Flavour 1 is written as BBS. The second identity is 2^64 - 1, the largest that fits; one
    // more is among the lines refused below.
    DroppedCard drop{3, 1, 0, {131}, {18446744073709551615ULL}};
    line = drop_line(drop);
    EXPECT_EQ(line, "DROP 3 BBS 0 131 18446744073709551615");
    DroppedCard dropped;
    ASSERT_TRUE(read_drop_line(line, dropped));
    EXPECT_EQ(dropped.number, 3);
    EXPECT_EQ(dropped.offset, 0);
    EXPECT_TRUE(dropped.screen == drop.screen);
    EXPECT_TRUE(dropped.copy == drop.copy);
}

TEST(kept_card_lines, any_other_line_is_refused)
{
    // Each line differs from a readable one in a single respect, so a failure points at one check.
    // The reader accepts only the exact form the writer gives: a leading zero, small hex letters
    // or a second space is enough to refuse a line whose values would make sense.
    KeptCard card;
    DroppedCard drop;
    for (const char *line : {
             "KEEP 2026-02-29 3 BBS 0 1421 47A284B7EFA1D021",      // no such day
             "KEEP 2026-12-28 3 BBS 0 1421",                       // no hash
             "KEEP 2026-12-28 3 BBS,ANS 0 1421 47A284B7EFA1D021",  // two flavours
             "KEEP 2026-12-28 3 BBS 0 0 47A284B7EFA1D021",         // no length
             "KEEP 2026-12-28 3 BBS 01 1421 47A284B7EFA1D021",     // a leading zero
             "KEEP 2026-12-28 3 BBS -1 1421 47A284B7EFA1D021",     // a place before the file
             "KEEP 2026-12-28 3 BBS 0 1421 47a284b7efa1d021",      // small letters
             "KEEP 2026-12-28 3  BBS 0 1421 47A284B7EFA1D021",     // two spaces
             "KEEP 2026-12-28 3 BBS 0 1421 47A284B7EFA1D021 MORE", // more words
         })
        EXPECT_FALSE(read_keep_line(line, card)) << line;
    for (const char *line : {
             "DROP 3 BBS 0 131",                      // no copy
             "DROP 3 BBS 0 131 18446744073709551616", // past 64 bits
             "DROP 3 BBS 0 0131 132",                 // a leading zero
             "DROP 3 BBS 0 2049:131 132",             // not a number
             "DROP 3 XYZ 0 131 132",                  // no flavour
             "DROP 3 BBS 0 131 132 X",                // more words
         })
        EXPECT_FALSE(read_drop_line(line, drop)) << line;
}

// ---------------------------------------------------------------------------
// The removal.

const std::string kCard = "@CLS@HAPPY BIRTHDAY\r\n@PAUSE@\r\n";

// Describes a card as it was recorded: its place, its length, the hash of its bytes and, where
// `text` is given, the bytes themselves. `cut` marks a card due for removal; one without it is
// only looked up and stays. The card holds the pointer, so the string must live as long as the
// card does.
CardInScreen card_at(long long offset, bool cut, const std::string *text = nullptr,
                     const std::string &bytes = kCard)
{
    CardInScreen card;
    card.offset = offset;
    card.length = (long long)bytes.size();
    card.sum = fnv1a(FNV_START, bytes.data(), bytes.size());
    card.text = text;
    card.cut = cut;
    return card;
}

// A SAUCE record whose size of the content is `size`.
std::string sauce_of(uint32_t size)
{
    // 7 characters and 121 spaces make the 128 bytes of a SAUCE record.
    std::string record = "SAUCE00" + std::string(121, ' ');
    // The size is four bytes from position 90, lowest byte first: 35 becomes 23 00 00 00 in hex.
    for (int i = 0; i < 4; i++)
        record[90 + i] = (char)((size >> (8 * i)) & 0xFF);
    record[94] = 1;
    return record;
}

// One screen, the cards looked for in it and the outcome expected. `found` runs parallel to
// `cards`, with -1 for a card that is not there. Since an empty `after` means that no copy is
// made, a screen cut down to nothing cannot be described here.
struct RemovalCase {
    const char *what;
    std::string before;
    std::vector<CardInScreen> cards;
    std::string after;            // "" where no copy is to be made
    std::vector<long long> found; // each card's place found
};

class card_removal : public DoorTest, public ::testing::WithParamInterface<RemovalCase>
{
};

TEST_P(card_removal, cuts_the_cards_found_and_keeps_every_other_byte)
{
    const RemovalCase &c = GetParam();
    write_file(path("3.BBS"), c.before);
    // prepare() writes each card's found place into the vector, and the test parameter is const,
    // so it works on a copy.
    std::vector<CardInScreen> cards = c.cards;
    CardRemoval removal;
    // Finding no card is not an error: prepare() still succeeds, and ready() tells whether there
    // is a copy to put in place.
    ASSERT_TRUE(removal.prepare("3.BBS", cards).ok());
    for (size_t k = 0; k < cards.size(); k++)
        EXPECT_EQ(cards[k].found, c.found[k]) << "card " << k;
    EXPECT_EQ(read_file(path("3.BBS")), c.before) << "nothing changes before the rename";
    EXPECT_EQ(removal.ready(), !c.after.empty());
    if (!c.after.empty()) {
        // The identities a record keeps tell which file the name holds: the
        // screen's before the rename, the copy's after it.
        FileIdentity before, after;
        ASSERT_TRUE(screen_identity("3.BBS", before).ok());
        EXPECT_TRUE(removal.screen() == before);
        // Taken before put_in_place(), so that it can be compared with the identity the screen's
        // name has afterwards.
        FileIdentity copy = removal.copy();
        EXPECT_FALSE(copy == before);
        ASSERT_TRUE(removal.put_in_place().ok());
        ASSERT_TRUE(screen_identity("3.BBS", after).ok());
        EXPECT_TRUE(copy == after) << "the copy is the screen now";
        EXPECT_EQ(read_file(path("3.BBS")), c.after);
    }
    // Checked with `removal` still alive, both where the copy took the screen's name and where
    // none was due.
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"3.BBS"})) << "no copy is left beside it";
}

// The same bytes under a second name, for cards whose text is known. The table below takes its
// address, which tells those cards from the ones known by hash alone.
const std::string kMoved = kCard;
// The card with one byte changed, as a sysop's editor leaves it.
const std::string kEdited = "@CLS@HAPPY BIRTHDAY\r\n@PAUSE!\r\n";

// "BEFORE\r\n" is 8 bytes, so the card stands at 8 even where it was recorded at 30; only a known
// text lets it be found there. kCard has 30 bytes, so behind the "A" the second of two begins at
// 31, and the one after the 9 bytes of welcome at 40. When the second of two was edited, the first
// is not cut in its stead. The SAUCE size falls from 35 to 5 only where it had counted the card.
INSTANTIATE_TEST_SUITE_P(
    screens, card_removal,
    ::testing::Values(RemovalCase{"between what came before and after it",
                                  "BEFORE\r\n" + kCard + "AFTER\r\n",
                                  {card_at(8, true)},
                                  "BEFORE\r\nAFTER\r\n",
                                  {8}},
                      RemovalCase{"moved back by another card's removal, its bytes known",
                                  "BEFORE\r\n" + kCard + "AFTER\r\n",
                                  {card_at(30, true, &kMoved)},
                                  "BEFORE\r\nAFTER\r\n",
                                  {8}},
                      RemovalCase{"moved back, its bytes not known: left",
                                  "BEFORE\r\n" + kCard + "AFTER\r\n",
                                  {card_at(30, true)},
                                  "",
                                  {-1}},
                      RemovalCase{"edited by the sysop: left",
                                  "BEFORE\r\n@CLS@HAPPY BIRTHDAY!\r\n@PAUSE@\r\nAFTER\r\n",
                                  {card_at(8, true, &kMoved)},
                                  "",
                                  {-1}},
                      RemovalCase{"the first of two alike, the second kept",
                                  "A" + kCard + kCard + "Z",
                                  {card_at(1, true), card_at(1 + (long long)kCard.size(), false)},
                                  "A" + kCard + "Z",
                                  {1, 1 + (long long)kCard.size()}},
                      RemovalCase{"the second of two alike, edited: the first is not taken for it",
                                  "A" + kCard + kEdited + "Z",
                                  {card_at(1, false, &kMoved),
                                   card_at(1 + (long long)kCard.size(), true, &kMoved)},
                                  "",
                                  {1, -1}},
                      RemovalCase{"the first of two alike, edited, the second due",
                                  "A" + kEdited + kCard + "Z",
                                  {card_at(1, false, &kMoved),
                                   card_at(1 + (long long)kCard.size(), true, &kMoved)},
                                  "A" + kEdited + "Z",
                                  {-1, 1 + (long long)kCard.size()}},
                      RemovalCase{"two cut in one copy, a welcome between them kept",
                                  "A" + kCard + "WELCOME\r\n" + kCard,
                                  {card_at(1, true), card_at(10 + (long long)kCard.size(), true)},
                                  "AWELCOME\r\n",
                                  {1, 10 + (long long)kCard.size()}},
                      RemovalCase{
                          "a SAUCE record that counted the card counts the content without it",
                          "ART\r\n" + kCard + "\x1a" + sauce_of(5 + (uint32_t)kCard.size()),
                          {card_at(5, true)},
                          "ART\r\n\x1a" + sauce_of(5),
                          {5}},
                      RemovalCase{"a SAUCE record that counted something else stays as it was",
                                  "ART\r\n" + kCard + "\x1a" + sauce_of(5),
                                  {card_at(5, true)},
                                  "ART\r\n\x1a" + sauce_of(5),
                                  {5}}),
    NAMED_BY_WHAT);

class card_removals : public DoorTest
{
};

// The copy is made in prepare() from what the screen held then. Renaming it over a screen that has
// grown since would lose the new bytes, so put_in_place() has to look again and refuse.
TEST_F(card_removals, a_screen_written_after_it_was_read_stays_as_it_was)
{
    write_file(path("3.BBS"), "A" + kCard);
    std::vector<CardInScreen> cards = {card_at(1, true)};
    CardRemoval removal;
    ASSERT_TRUE(removal.prepare("3.BBS", cards).ok());
    {
        FILE *f = fopen(path("3.BBS").c_str(), "ab");
        fputs("HOST", f);
        // Closing writes the buffered text out, so the screen has really changed before
        // put_in_place() looks at it.
        fclose(f);
    }
    EXPECT_EQ(removal.put_in_place().error, ERR_CHANGED);
    EXPECT_EQ(read_file(path("3.BBS")), "A" + kCard + "HOST");
    // The prepared copy is removed on refusal as well, with `removal` still in scope.
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"3.BBS"}));
}

#ifndef _WIN32
TEST_F(card_removals, a_link_in_the_screens_place_is_not_followed)
{
    write_file(path("ELSEWHERE"), "A" + kCard);
    ASSERT_EQ(symlink(path("ELSEWHERE").c_str(), path("3.BBS").c_str()), 0);
    std::vector<CardInScreen> cards = {card_at(1, true)};
    CardRemoval removal;
    // The link is refused already in prepare(). Following it would read a file elsewhere, and the
    // rename would then put a plain file where the link was.
    EXPECT_EQ(removal.prepare("3.BBS", cards).error, ERR_NOT_REGULAR);
    EXPECT_FALSE(removal.ready());
    EXPECT_EQ(read_file(path("ELSEWHERE")), "A" + kCard);
}
#endif

TEST_F(card_removals, a_missing_screen_is_missing)
{
    std::vector<CardInScreen> cards = {card_at(1, true)};
    CardRemoval removal;
    // A missing screen is told apart from other failures, and by the same check for both calls, so
    // a caller can treat it as nothing left to remove.
    EXPECT_TRUE(is_missing(removal.prepare("3.BBS", cards)));
    FileIdentity id;
    EXPECT_TRUE(is_missing(screen_identity("3.BBS", id)));
}

// Runs the same two steps with the dry run active. The cut then shows only in the dry run's view
// of the file and in its list of changes, while the file on the disk keeps its bytes.
TEST_F(card_removals, a_dry_run_cuts_its_view_and_lists_it)
{
    write_file(path("DRY.BBS"), "ART\r\n" + kCard + "\x1a" + sauce_of(5 + (uint32_t)kCard.size()));
    dry_run().set_active(true);
    std::vector<CardInScreen> cards = {card_at(5, true)};
    CardRemoval removal;
    // The status is kept and checked only after the dry run is off, since a failed assertion here
    // would leave the test with it still active.
    Status s = removal.prepare("DRY.BBS", cards);
    if (s.ok())
        s = removal.put_in_place();
    // The list and the view are fetched while the dry run is still active, and compared after it
    // has been switched off.
    std::vector<DryRunChange> changes = dry_run().changes();
    HostFile file;
    ASSERT_TRUE(disk_file("DRY.BBS", file).ok());
    // The view's size is asked from the dry run, not from the disk, where the file is still 30
    // bytes longer.
    std::string view((size_t)dry_run().size(file.path), '\0');
    size_t got = 0;
    Status read = dry_run().read_at(file.path, 0, &view[0], view.size(), got);
    dry_run().set_active(false);
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(read.ok());
    // The view shows the SAUCE size corrected as well, from 35 to 5, just as a real removal would
    // leave it.
    EXPECT_EQ(view, "ART\r\n\x1a" + sauce_of(5));
    auto listed = std::find_if(changes.begin(), changes.end(),
                               [](const DryRunChange &change) { return change.name == "DRY.BBS"; });
    ASSERT_NE(listed, changes.end());
    // The list gives the number of bytes cut, here 30, and not the new size of the file.
    EXPECT_EQ(listed->action, std::to_string(kCard.size()) + " bytes cut out");
    EXPECT_EQ(read_file(path("DRY.BBS")),
              "ART\r\n" + kCard + "\x1a" + sauce_of(5 + (uint32_t)kCard.size()));
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"DRY.BBS"}));
}

} // namespace

namespace
{

// Where the card writer says a card landed: the place its text begins.
struct LandingCase {
    const char *what;
    std::string before;
    EndKind kind;
    long long at;
};

class card_landing : public DoorTest, public ::testing::WithParamInterface<LandingCase>
{
};

// The place handed back is a byte offset from the start of the file, the same measure the removal
// uses for a card's offset, so it must be that of the text itself and not of a mark or record near
// it.
TEST_P(card_landing, the_writer_hands_back_where_the_text_begins)
{
    const LandingCase &c = GetParam();
    // "-" stands for a screen that does not exist yet. An empty string would make an empty file
    // instead.
    if (c.before != "-")
        write_file(path("4.BBS"), c.before);
    // -2 is no place a card can have, so a writer that reports success without setting it fails
    // the comparison.
    long long at = -2;
    ASSERT_TRUE(write_card_text("4.BBS", c.kind, kCard, &at).ok());
    EXPECT_EQ(at, c.at);
    // Reads the file back at that place. Only the card's own bytes are compared; what stands
    // before and after them is not checked here.
    EXPECT_EQ(read_file(path("4.BBS")).substr((size_t)at, kCard.size()), kCard);
}

// The text begins where the first 0x1A stood: at 2 after "AB", and at 5 after the five bytes of
// "ART\r\n", ahead of the SAUCE block. In the joined case the literal is split after \x1a because
// C, D, E and F are hex digits and would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(ends, card_landing,
                         ::testing::Values(LandingCase{"appended at the end", "ABC", END_APPEND, 3},
                                           LandingCase{"over a mark", "AB\x1a\x1a", END_APPEND, 2},
                                           LandingCase{"before a SAUCE block",
                                                       "ART\r\n\x1a" + sauce_of(5), END_APPEND, 5},
                                           LandingCase{"joined at the first mark",
                                                       "AB\x1a"
                                                       "CDEFGH",
                                                       END_CARD_JOIN, 2},
                                           LandingCase{"a new screen", "-", END_APPEND, 0}),
                         NAMED_BY_WHAT);

} // namespace
