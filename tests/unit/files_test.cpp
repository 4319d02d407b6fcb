// Reading by lines, fields and fixed records; a card appended; the open
// modes.
// These build for Windows too (tests/windows); what only a POSIX system
// has (pipes, symbolic links, "*" in a name) is in files_posix_test.cpp.

#include "door_fixture.h"

#include <sys/stat.h>

using Reads = std::vector<std::string>;

// Files by number, each test in a working directory of its own.
class file_numbers : public DoorTest
{
};

struct LineCase {
    const char *what;
    std::string bytes;
    Reads lines; // what each read gives before the first failing read
};

class line_reading : public DoorTest, public ::testing::WithParamInterface<LineCase>
{
};

TEST_P(line_reading, reads_lines_then_fails_past_end)
{
    const LineCase &c = GetParam();
    write_file(path("F.TXT"), c.bytes);
    trap(open_file("F.TXT", MODE_READ_SHARED, 1));
    ASSERT_FALSE(error_flag.is_set());
    for (const std::string &expected : c.lines) {
        std::string got = "unset";
        trap(read_line(1, got));
        EXPECT_FALSE(error_flag.is_set()) << c.what;
        EXPECT_EQ(got, expected) << c.what;
    }
    std::string kept = "kept";
    trap(read_line(1, kept));
    EXPECT_TRUE(error_flag.is_set()) << c.what << ": the read past the end fails";
    EXPECT_EQ(kept, "kept") << c.what << ": a failed read keeps the target";
}

INSTANTIATE_TEST_SUITE_P(
    line_rules, line_reading,
    ::testing::Values(LineCase{"crlf", "A\r\nB\r\n", {"A", "B"}},
                      LineCase{"last line without crlf", "A\r\nB", {"A", "B"}},
                      LineCase{"lf only ends lines too", "A\nB\n", {"A", "B"}},
                      LineCase{"lf and crlf mixed", "A\nB\r\n\nC", {"A", "B", "", "C"}},
                      LineCase{"cr only", "A\rB\r", {"A", "B"}},
                      LineCase{"nul dropped", std::string("A\0B\r\n", 5), {"AB"}},
                      LineCase{"only nuls is an empty line", std::string("\0\0", 2), {""}},
                      LineCase{"end mark ends the file",
                               "A\r\n\x1a"
                               "B\r\n",
                               {"A"}},
                      LineCase{"end mark inside a line",
                               "AB\x1a"
                               "CD",
                               {"AB"}},
                      LineCase{"empty file", "", {}}, LineCase{"empty line", "\r\n", {""}},
                      LineCase{"cr cr lf", "A\r\r\nB", {"A", "", "B"}},
                      LineCase{"spaces kept", "  A  \r\n", {"  A  "}}),
    NAMED_BY_WHAT);

TEST_F(file_numbers, line_of_megabytes_is_read_whole)
{
    std::string big(3 << 20, 'x');
    write_file(path("BIG.CFG"), big + "\r\nnext\r\n");
    trap(open_file("BIG.CFG", MODE_READ_SHARED, 1));
    std::string a, b;
    trap(read_line(1, a));
    trap(read_line(1, b));
    EXPECT_FALSE(error_flag.is_set());
    EXPECT_EQ(a.size(), big.size());
    EXPECT_EQ(b, "next");
}

struct FieldCase {
    const char *what;
    std::string bytes;
    Reads fields;
};

class field_reading : public DoorTest, public ::testing::WithParamInterface<FieldCase>
{
};

TEST_P(field_reading, reads_text_fields_then_fails_past_end)
{
    const FieldCase &c = GetParam();
    write_file(path("F.CFG"), c.bytes);
    trap(open_file("F.CFG", MODE_READ, 1));
    for (const std::string &expected : c.fields) {
        std::string got = "unset";
        trap(read_field(1, got));
        EXPECT_FALSE(error_flag.is_set()) << c.what;
        EXPECT_EQ(got, expected) << c.what;
    }
    std::string kept = "kept";
    trap(read_field(1, kept));
    EXPECT_TRUE(error_flag.is_set()) << c.what;
    EXPECT_EQ(kept, "kept") << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    field_rules, field_reading,
    ::testing::Values(FieldCase{"one per line", "abc\r\ndef\r\n", {"abc", "def"}},
                      FieldCase{"comma splits", "abc,def\r\n", {"abc", "def"}},
                      FieldCase{"quoted keeps commas", "\"a,b\" ,c\r\n", {"a,b", "c"}},
                      FieldCase{"quoted keeps line ends", "\"a\r\nb\",c", {"a\r\nb", "c"}},
                      FieldCase{
                          "after the quote the rest is the next field", "\"q\"x\r\n", {"q", "x"}},
                      FieldCase{"leading and trailing spaces", "  lead  ,x\r\n", {"lead", "x"}},
                      FieldCase{"lf only ends fields too", "a\nb\nc,d", {"a", "b", "c", "d"}},
                      FieldCase{"lf only empty line", "a\n\nb\n", {"a", "", "b"}},
                      FieldCase{"quoted keeps lf", "\"a\nb\"\nc", {"a\nb", "c"}},
                      FieldCase{"spaces before lf", "a  \n  b", {"a", "b"}},
                      FieldCase{"empty line is an empty field", "a\r\n\r\nb", {"a", "", "b"}},
                      FieldCase{"nul dropped", std::string("a\0b,c", 5), {"ab", "c"}},
                      FieldCase{"last field without line end", "x", {"x"}},
                      FieldCase{"end mark ends the file",
                                "a\r\n\x1a"
                                "b\r\n",
                                {"a"}},
                      FieldCase{"empty file", "", {}}),
    NAMED_BY_WHAT);

struct NumberCase {
    std::string bytes;
    bool ok;
    int16_t value;
};

class number_fields : public DoorTest, public ::testing::WithParamInterface<NumberCase>
{
};

TEST_P(number_fields, takes_only_whole_16_bit_numbers)
{
    const NumberCase &c = GetParam();
    write_file(path("N.SYS"), c.bytes);
    trap(open_file("N.SYS", MODE_READ_SHARED, 1));
    int16_t n = 0;
    trap(read_field(1, n));
    EXPECT_EQ(error_flag.is_set(), !c.ok) << c.bytes;
    EXPECT_EQ(n, c.ok ? c.value : 0) << c.bytes;
}

INSTANTIATE_TEST_SUITE_P(
    number_rules, number_fields,
    ::testing::Values(NumberCase{"17\r\nJOHN\r\n", true, 17}, NumberCase{" 42 \r\n", true, 42},
                      NumberCase{"-5\r\n", true, -5}, NumberCase{"+7", true, 7},
                      NumberCase{"32767\r\n", true, 32767}, NumberCase{"-32768\r\n", true, -32768},
                      NumberCase{"32768\r\n", false, 0}, NumberCase{"65553\r\n", false, 0},
                      NumberCase{"17.6\r\n", false, 0}, NumberCase{"abc\r\n", false, 0},
                      NumberCase{"\r\n", false, 0}, NumberCase{"", false, 0},
                      NumberCase{std::string(2 << 20, '9') + "\r\n", false, 0}));

TEST_F(file_numbers, numeric_field_then_line)
{
    for (const char *bytes : {"17\r\nJOHN DOE\r\n", "17\nJOHN DOE\n", "17  \nJOHN DOE"}) {
        SCOPED_TRACE(bytes);
        write_file(path("KESTRO.SYS"), bytes);
        trap(open_file("KESTRO.SYS", MODE_READ_SHARED, 1));
        int16_t n = 0;
        std::string name;
        trap(read_field(1, n));
        trap(read_line(1, name));
        trap(close_file(1));
        EXPECT_FALSE(error_flag.is_set());
        EXPECT_EQ(n, 17);
        EXPECT_EQ(name, "JOHN DOE");
    }
}

// ---------------------------------------------------------------------------
// Fixed records.

TEST_F(file_numbers, partial_last_record_is_zero_filled_and_sets_end)
{
    std::string bytes;
    for (char c : std::string("ABC"))
        bytes += std::string(1024, c);
    bytes += std::string(100, 'D');
    write_file(path("USERS.DAT"), bytes);
    trap(open_file("USERS.DAT", MODE_RANDOM_READ_SHARED, 1, 1024));
    const unsigned char *r = nullptr;
    for (int k = 1; k <= 3; k++) {
        trap(read_record(1, k, r));
        ASSERT_NE(r, nullptr);
        EXPECT_FALSE(at_end(1));
        EXPECT_EQ(r[0], "ABC"[k - 1]);
        EXPECT_EQ(r[1023], "ABC"[k - 1]);
    }
    trap(read_record(1, 4, r));
    EXPECT_TRUE(at_end(1));
    EXPECT_EQ(r[99], 'D');
    EXPECT_EQ(r[100], 0);
    EXPECT_EQ(r[1023], 0);
    trap(read_record(1, 5, r));
    EXPECT_TRUE(at_end(1));
    EXPECT_EQ(file_length(1), 3 * 1024 + 100);
    EXPECT_FALSE(error_flag.is_set()) << "a short read is not a failure";
}

TEST_F(file_numbers, record_zero_is_a_failure)
{
    write_file(path("USERS.DAT"), std::string(1024, 'A'));
    trap(open_file("USERS.DAT", MODE_RANDOM_READ_SHARED, 1, 1024));
    const unsigned char *r;
    trap(read_record(1, 0, r));
    EXPECT_TRUE(error_flag.is_set());
}

TEST_F(file_numbers, record_file_that_grows_is_seen_growing)
{
    write_file(path("USERS.DAT"), std::string(1024, 'A'));
    trap(open_file("USERS.DAT", MODE_RANDOM_READ_SHARED, 1, 1024));
    const unsigned char *r;
    trap(read_record(1, 1, r));
    trap(read_record(1, 2, r));
    EXPECT_TRUE(at_end(1));
    write_file(path("USERS.DAT"), std::string(1024, 'A') + std::string(1024, 'B'));
    trap(read_record(1, 2, r));
    EXPECT_FALSE(at_end(1));
    EXPECT_EQ(r[0], 'B');
    EXPECT_EQ(file_length(1), 2048);
}

TEST_F(file_numbers, missing_record_file_is_created_empty)
{
    trap(open_file("NEW.DAT", MODE_RANDOM_READ_SHARED, 1, 1024));
    EXPECT_FALSE(error_flag.is_set());
    const unsigned char *r;
    trap(read_record(1, 1, r));
    EXPECT_TRUE(at_end(1));
    EXPECT_TRUE(file_exists(path("NEW.DAT")));
}

// ---------------------------------------------------------------------------
// A card appended to a screen, and the open modes.

struct AppendCase {
    const char *what;
    std::string before, after; // after appending "XY"
};

class appending : public DoorTest, public ::testing::WithParamInterface<AppendCase>
{
};

TEST_P(appending, append_starts_on_eof_mark)
{
    const AppendCase &c = GetParam();
    write_file(path("7.BBS"), c.before);
    EXPECT_TRUE(write_card_text("7.BBS", END_APPEND, "XY").ok()) << c.what;
    EXPECT_EQ(read_file(path("7.BBS")), c.after) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    append_rules, appending,
    ::testing::Values(
        AppendCase{"no mark", "ABC", "ABCXY"}, AppendCase{"mark last", "ABC\x1a", "ABCXY"},
        AppendCase{"first mark of the last 128 bytes", "AB\x1a\x1a", "ABXY"},
        AppendCase{"what follows the mark is gone",
                   "AB\x1a"
                   "CDEF",
                   "ABXY"},
        AppendCase{"mark farther back than 128 bytes is kept", "A\x1a" + std::string(200, 'B'),
                   "A\x1a" + std::string(200, 'B') + "XY"},
        AppendCase{"mark at exactly 128 from the end", "A\x1a" + std::string(127, 'B'), "AXY"},
        AppendCase{"empty file", "", "XY"}),
    NAMED_BY_WHAT);

TEST_F(file_numbers, append_creates_a_missing_file)
{
    EXPECT_TRUE(write_card_text("NEW.BBS", END_APPEND, "HI\r\n").ok());
    EXPECT_EQ(read_file(path("NEW.BBS")), "HI\r\n");
}

TEST_F(file_numbers, read_only_file_cannot_be_appended_or_deleted)
{
    write_file(path("7.BBS"), "OLD");
    chmod(path("7.BBS").c_str(), 0444);
    trap(write_card_text("7.BBS", END_APPEND, "X"));
    EXPECT_TRUE(error_flag.is_set());
    error_flag = ErrorFlag();
    trap(delete_file("7.BBS"));
    EXPECT_TRUE(error_flag.is_set());
    EXPECT_EQ(read_file(path("7.BBS")), "OLD");
}

TEST_F(file_numbers, every_mode_fails_in_a_missing_directory)
{
    for (OpenMode m : {MODE_READ_SHARED, MODE_READ, MODE_RANDOM_READ_SHARED, MODE_WRITE}) {
        error_flag = ErrorFlag();
        trap(open_file("NODIR\\X.BBS", m, 1, 1024));
        EXPECT_TRUE(error_flag.is_set()) << m;
        trap(close_file(1));
    }
    EXPECT_FALSE(file_exists(path("NODIR")));
}

TEST_F(file_numbers, reading_modes_fail_on_a_missing_file_others_create_it)
{
    trap(open_file("A.TXT", MODE_READ_SHARED, 1));
    EXPECT_TRUE(error_flag.is_set());
    error_flag = ErrorFlag();
    trap(open_file("B.TXT", MODE_READ, 1));
    EXPECT_TRUE(error_flag.is_set());
    error_flag = ErrorFlag();
    trap(open_file("C.TXT", MODE_RANDOM_READ_SHARED, 1, 1024));
    EXPECT_FALSE(error_flag.is_set());
    EXPECT_TRUE(file_exists(path("C.TXT")));
}

TEST_F(file_numbers, write_mode_cuts_the_file)
{
    write_file(path("W.TXT"), "ABCDEF");
    trap(open_file("W.TXT", MODE_WRITE, 1));
    trap(write_text(1, "xy"));
    close_all_files();
    EXPECT_EQ(read_file(path("W.TXT")), "xy");
}

TEST_F(file_numbers, null_device_swallows_writes_and_reads_empty)
{
    trap(open_file("NUL", MODE_WRITE, 1));
    trap(write_line(1, "gone"));
    trap(open_file("C:\\ANY\\nul.txt", MODE_READ_SHARED, 2));
    EXPECT_FALSE(error_flag.is_set());
    std::string s = "kept";
    trap(read_line(2, s));
    EXPECT_TRUE(error_flag.is_set());
    EXPECT_EQ(s, "kept");
}

TEST_F(file_numbers, free_file_number_is_the_lowest_unused)
{
    write_file(path("A"), "a");
    EXPECT_EQ(free_file_number(), 1);
    trap(open_file("A", MODE_READ_SHARED, 1));
    trap(open_file("A", MODE_READ_SHARED, 3));
    EXPECT_EQ(free_file_number(), 2);
    trap(close_file(1));
    EXPECT_EQ(free_file_number(), 1);
    trap(close_file(7));
    EXPECT_FALSE(error_flag.is_set()) << "closing a number that is not open does nothing";
}

TEST_F(file_numbers, failures_carry_their_error_numbers)
{
    EXPECT_EQ(open_file("MISSING.TXT", MODE_READ, 1).error, ERR_NOT_FOUND);
    write_file(path("E.TXT"), "");
    ASSERT_TRUE(open_file("E.TXT", MODE_READ, 1).ok());
    std::string s;
    EXPECT_EQ(read_field(1, s).error, ERR_PAST_END);
}
