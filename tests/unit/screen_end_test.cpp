// Where text goes at a screen's end: the append's end-of-file mark, the
// join's first mark, and a SAUCE record (with its comment block and its
// mark) kept at the end with its file-size field set.

#include "door_layer.h"
#include "host_tree.h"

#include <gtest/gtest.h>

namespace
{

const char MARK = '\x1a';

// The record of ANSI art, as the fixture writes it, with a byte 26 in its
// title and, for a content of 26 bytes, in its file-size field too.
std::string record_with_mark(uint32_t content_size, int comments = 0)
{
    return sauce_record(content_size, comments,
                        "ART\x1a"
                        "TITLE");
}

// The plan's kept bytes with the file-size field read back.
uint32_t size_field(const std::string &kept)
{
    uint32_t n = 0;
    const size_t at = kept.size() - 128 + kSauceFileSizeAt;
    for (int i = 3; i >= 0; i--)
        n = n << 8 | (unsigned char)kept[at + (size_t)i];
    return n;
}

struct PlanCase {
    const char *what;
    std::string file;
    long long cut;
    std::string kept;
};

// The plans of a whole file, and of its last SCREEN_END_WINDOW bytes as the
// file layer hands them over: the same.
void expect_plan(const EndPlan &plan, const PlanCase &c)
{
    EXPECT_EQ(plan.cut, c.cut);
    EXPECT_EQ(plan.kept, c.kept);
    EXPECT_EQ(plan.sauce, c.kept.size() >= 128);
}

std::string window_of(const std::string &file)
{
    size_t n = std::min(file.size(), (size_t)SCREEN_END_WINDOW);
    return file.substr(file.size() - n);
}

class screen_end_append : public ::testing::TestWithParam<PlanCase>
{
};

TEST_P(screen_end_append, text_goes_over_the_first_mark_of_the_last_128_content_bytes)
{
    const PlanCase &c = GetParam();
    const long long size = (long long)c.file.size();
    expect_plan(plan_append(size, c.file), c);
    const std::string padding(70000, 'P');
    PlanCase shifted = c;
    shifted.cut += (long long)padding.size();
    expect_plan(plan_append(size + (long long)padding.size(), window_of(padding + c.file)),
                shifted);
}

const std::string kArt = "\x1b[1;31mART\r\n";
const std::string kJunk = "JUNK";

INSTANTIATE_TEST_SUITE_P(
    plans, screen_end_append,
    ::testing::Values(
        PlanCase{"no mark", "TEXT\r\n", 6, ""}, PlanCase{"empty file", "", 0, ""},
        PlanCase{"mark at the end", "TEXT\r\n\x1a", 6, ""},
        PlanCase{"first of two marks", "TEXT\x1a" + kJunk + "\x1a", 4, ""},
        PlanCase{"mark at the first of the last 128 bytes", "TEXT\x1a" + std::string(127, 'J'), 4,
                 ""},
        PlanCase{"mark one byte further back", "TEXT\x1a" + std::string(128, 'J'), 133, ""},
        PlanCase{"record", kArt + MARK + sauce_record(12), 12, MARK + sauce_record(12)},
        PlanCase{"record and comments",
                 kArt + MARK + comment_block({"ONE", "TWO"}) + sauce_record(12, 2), 12,
                 MARK + comment_block({"ONE", "TWO"}) + sauce_record(12, 2)},
        PlanCase{
            "record of 255 comment lines",
            kArt + MARK + comment_block(std::vector<std::string>(255, "C")) + sauce_record(12, 255),
            12, MARK + comment_block(std::vector<std::string>(255, "C")) + sauce_record(12, 255)},
        PlanCase{"byte 26 inside the record", kArt + MARK + record_with_mark(26), 12,
                 MARK + record_with_mark(26)},
        PlanCase{"byte 26 inside the record, no mark before it", kArt + record_with_mark(26), 12,
                 record_with_mark(26)},
        PlanCase{"byte 26 inside a comment line",
                 kArt + MARK +
                     comment_block({"A\x1a"
                                    "B"}) +
                     sauce_record(12, 1),
                 12,
                 MARK +
                     comment_block({"A\x1a"
                                    "B"}) +
                     sauce_record(12, 1)},
        PlanCase{"mark in the content before the record",
                 "ART\x1a" + kJunk + MARK + sauce_record(3), 3, MARK + sauce_record(3)},
        PlanCase{"comment count without a comment block", kArt + MARK + sauce_record(12, 2), 12,
                 MARK + sauce_record(12, 2)},
        PlanCase{"mark, NUL padding, record",
                 kArt + MARK + std::string(37, '\0') + sauce_record(12), 12,
                 MARK + std::string(37, '\0') + sauce_record(12)},
        PlanCase{"mark, NUL padding, comments, record",
                 kArt + MARK + std::string(3, '\0') + comment_block({"C"}) + sauce_record(12, 1),
                 12, MARK + std::string(3, '\0') + comment_block({"C"}) + sauce_record(12, 1)},
        PlanCase{"NUL bytes without a mark before the record",
                 kArt + std::string(4, '\0') + sauce_record(16), 16, sauce_record(16)},
        PlanCase{"record alone", sauce_record(0), 0, sauce_record(0)},
        PlanCase{"text that only begins like a record",
                 kArt + "SAUCE00" + std::string(75, 'X') + "NOT A DATE" + std::string(36, 'X'),
                 12 + 128, ""}),
    NAMED_BY_WHAT);

struct JoinPlanCase {
    const char *what;
    std::string file;
    long long first_mark; // before the content's end, as the file layer finds it
    long long cut;
    std::string kept;
};

class screen_end_join : public ::testing::TestWithParam<JoinPlanCase>
{
};

TEST_P(screen_end_join, content_up_to_its_first_mark_then_one_mark_or_the_record)
{
    const JoinPlanCase &c = GetParam();
    EndPlan plan = plan_join((long long)c.file.size(), c.file, c.first_mark);
    EXPECT_EQ(plan.cut, c.cut);
    EXPECT_EQ(plan.kept, c.kept);
    EXPECT_EQ(plan.sauce, c.kept.size() >= 128);
}

INSTANTIATE_TEST_SUITE_P(
    plans, screen_end_join,
    ::testing::Values(
        JoinPlanCase{"no mark", "OLD\r\n", -1, 5, "\x1a"},
        JoinPlanCase{"new file", "", -1, 0, "\x1a"},
        JoinPlanCase{"first mark far from the end", "A\x1a" + std::string(500, 'T'), 1, 1, "\x1a"},
        JoinPlanCase{"record", kArt + MARK + sauce_record(12), -1, 12, MARK + sauce_record(12)},
        JoinPlanCase{"record without its mark", kArt + sauce_record(12), -1, 12,
                     MARK + sauce_record(12)},
        JoinPlanCase{"record and comments",
                     kArt + MARK + comment_block({"C"}) + sauce_record(12, 1), -1, 12,
                     MARK + comment_block({"C"}) + sauce_record(12, 1)},
        JoinPlanCase{"byte 26 inside the record", kArt + MARK + record_with_mark(26), -1, 12,
                     MARK + record_with_mark(26)},
        JoinPlanCase{"mark, NUL padding, record",
                     kArt + MARK + std::string(9, '\0') + sauce_record(12), -1, 12,
                     MARK + std::string(9, '\0') + sauce_record(12)},
        JoinPlanCase{"mark in the content before the record",
                     "A\x1a" + kJunk + MARK + sauce_record(1), 1, 1, MARK + sauce_record(1)}),
    NAMED_BY_WHAT);

TEST(screen_end, content_ends_where_the_record_block_begins)
{
    EXPECT_EQ(content_end(6, "TEXT\r\n"), 6);
    EXPECT_EQ(content_end(7, "TEXT\r\n\x1a"), 7);
    std::string ans = kArt + MARK + comment_block({"C"}) + sauce_record(12, 1);
    EXPECT_EQ(content_end((long long)ans.size(), ans), 12);
    // From the window of a larger file.
    std::string big = std::string(50000, 'B') + ans;
    EXPECT_EQ(content_end((long long)big.size(), window_of(big)), 50012);
}

TEST(screen_end, size_field_is_the_only_byte_of_the_record_that_changes)
{
    const std::string block = MARK + comment_block({"C"}) + record_with_mark(26, 1);
    EndPlan plan = plan_append((long long)(kArt + block).size(), kArt + block);
    ASSERT_TRUE(plan.sauce);
    const struct {
        long long content_size;
        uint32_t field;
    } cases[] = {{0, 0},
                 {12, 12},
                 {26, 26},
                 {0x01020304, 0x01020304},
                 {0xFFFFFFFFLL, 0xFFFFFFFFu},
                 {0x100000000LL, 0xFFFFFFFFu},
                 {-5, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content_size);
        std::string kept = sauce_with_size(plan, c.content_size);
        ASSERT_EQ(kept.size(), block.size());
        EXPECT_EQ(size_field(kept), c.field);
        std::string expected = block;
        expected.replace(expected.size() - 128 + kSauceFileSizeAt, 4, kept,
                         kept.size() - 128 + kSauceFileSizeAt, 4);
        EXPECT_EQ(kept, expected);
    }
    // Without a record the kept bytes stay as they are.
    EndPlan mark_only = plan_join(3, "OLD", -1);
    EXPECT_EQ(sauce_with_size(mark_only, 1000), "\x1a");
}

TEST(screen_end, template_gives_its_content_without_the_record)
{
    const struct {
        const char *what;
        std::string bytes, text;
    } cases[] = {
        {"plain", "TEMPLATE\r\n", "TEMPLATE\r\n"},
        {"mark inside", "SHOWN\x1aNEVER", "SHOWN"},
        {"record", "TEMPLATE\r\n" + std::string(1, MARK) + sauce_record(10), "TEMPLATE\r\n"},
        {"record and comments",
         "TEMPLATE\r\n" + std::string(1, MARK) + comment_block({"BY ME"}) + sauce_record(10, 1),
         "TEMPLATE\r\n"},
        {"record without its mark", "TEMPLATE\r\n" + record_with_mark(26), "TEMPLATE\r\n"},
        {"mark in the content before the record",
         "SHOWN\x1aHIDDEN" + std::string(1, MARK) + sauce_record(12), "SHOWN"},
        {"empty", "", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(template_text(c.bytes), c.text) << c.what;
}

TEST(screen_end, sauce_fields_are_those_of_the_record_the_writers_keep)
{
    // The fixture's record: 80x25 ANSI art, two comment lines, iCE colours.
    std::string record = sauce_record(11, 2, "LOGON");
    record[105] = 1;
    const std::string content = "ART\r\n\x1aMORE";
    SauceFields f = read_sauce(content + std::string(1, MARK) +
                               comment_block({"FIRST LINE", "SECOND"}) + record);
    ASSERT_TRUE(f.present);
    EXPECT_EQ(f.title, "LOGON");
    EXPECT_EQ(f.author, "AUTHOR");
    EXPECT_EQ(f.group, "GROUP");
    EXPECT_EQ(f.date, "20240229");
    EXPECT_EQ(f.file_size, 11u);
    EXPECT_EQ(f.data_type, 1u);
    EXPECT_EQ(f.file_type, 1u);
    EXPECT_EQ(f.tinfo1, 80u);
    EXPECT_EQ(f.tinfo2, 25u);
    EXPECT_EQ(f.tflags, 1u);
    EXPECT_EQ(f.comments, (std::vector<std::string>{"FIRST LINE", "SECOND"}));
    EXPECT_EQ(f.block, (long long)content.size());
    EXPECT_TRUE(f.end_mark);

    // Without its mark, and with a comment count whose block is missing.
    SauceFields bare = read_sauce("ART" + sauce_record(3, 3));
    ASSERT_TRUE(bare.present);
    EXPECT_FALSE(bare.end_mark);
    EXPECT_EQ(bare.block, 3);
    EXPECT_TRUE(bare.comments.empty());

    // Text that only begins "SAUCE00" is content: a date of letters.
    std::string not_a_date = sauce_record(3);
    not_a_date.replace(82, 8, "MARCH 94");
    const std::string text = "ART" + not_a_date;
    SauceFields none = read_sauce(text);
    EXPECT_FALSE(none.present);
    EXPECT_EQ(none.block, (long long)text.size());
    EXPECT_EQ(content_end((long long)text.size(), text), none.block);
}

} // namespace
