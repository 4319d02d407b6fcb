// Configuration lines, fixed fields, and the number forms.

#include "door_fixture.h"

#include <cmath>

TEST(config_lines, upper_cases_letters_and_trims_spaces_only)
{
    struct {
        std::string in, out;
    } cases[] = {
        {"  c:\\host\\dir  ", "C:\\HOST\\DIR"},
        {"a", "A"},
        {" A ", "A"},
        {"", ""},
        {"   ", ""},
        {"\tA\t", "\tA\t"},
        {"\x84"
         "b",
         "\x84"
         "B"},
        {"mixed Case 9", "MIXED CASE 9"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(normalise_config_line(c.in), c.out) << c.in;
}

TEST(config_lines, a_host_directory_loses_the_separators_after_its_last_name)
{
    struct {
        std::string in, out;
    } cases[] = {
        {"C:\\BBS\\", "C:\\BBS"},
        {"C:\\BBS\\\\/", "C:\\BBS"},
        {"C:\\BBS", "C:\\BBS"},
        {"C:\\", "C:\\"},
        {"C:\\\\", "C:\\"},
        {"C:", "C:"},
        {"\\", "\\"},
        {"\\BBS\\", "\\BBS"},
        {"/srv/dos/c/", "/srv/dos/c"},
        {"/", "/"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(host_directory_value(c.in), c.out) << c.in;
}

TEST(fixed_fields, text_ends_at_first_nul_or_fills_the_field)
{
    unsigned char field[61];
    memset(field, 0, sizeof field);
    memcpy(field, "JOHN DOE", 8);
    EXPECT_EQ(fixed_field_text(field, 61), "JOHN DOE");
    memset(field, 'x', sizeof field);
    field[59] = ' ';
    field[60] = ' ';
    EXPECT_EQ(fixed_field_text(field, 61), std::string(59, 'x') + "  ");
    field[0] = 0;
    EXPECT_EQ(fixed_field_text(field, 61), "");
}

TEST(number_forms, printed_and_text_forms_keep_the_sign_place)
{
    EXPECT_EQ(number_text(42), " 42");
    EXPECT_EQ(number_text(-42), "-42");
    EXPECT_EQ(number_text(0), " 0");
    EXPECT_EQ(trim_spaces(number_text(7)), "7");
    EXPECT_EQ(number_text(40000), " 40000");
    EXPECT_EQ(real_text(3 + 100 / 1024.0), " 3.09765625");
    EXPECT_EQ(real_text(120), " 120");
    EXPECT_EQ(real_text(120.5), " 120.5");
    EXPECT_EQ(real_text(0), " 0");
    EXPECT_EQ(real_text(-0.25), "-0.25");
    EXPECT_EQ(real_text(1048575 / 1024.0), " 1023.9990234375");
}

TEST(number_values, leading_decimal_number_only)
{
    struct {
        std::string text;
        double value;
    } cases[] = {
        {"5", 5},         {"2.5", 2.5},    {"-3", -3},  {"+4", 4},  {"1e3", 1000}, {"1E+2", 100},
        {"2.5e-1", 0.25}, {"  7", 7},      {".5", 0.5}, {"5.", 5},  {"12abc", 12}, {"1e", 1},
        {"3 4", 3},       {"abc", 0},      {"", 0},     {"-", 0},   {"0x10", 0},   {"inf", 0},
        {"nan", 0},       {"infinity", 0}, {"+.e5", 0}, {"\t5", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(number_value(c.text), c.value) << c.text;
    EXPECT_TRUE(std::isinf(number_value("1e999")));
}

TEST(trimming, spaces_on_both_sides_only)
{
    EXPECT_EQ(trim_spaces("  7 "), "7");
    EXPECT_EQ(trim_spaces(" \t7\t "), "\t7\t");
    EXPECT_EQ(trim_spaces(""), "");
}

// Reading a configuration file ends the run on its errors, so those paths
// are covered by the programs' own tests; here the sound path.
class config_files : public DoorTest
{
};

TEST_F(config_files, a_byte_order_mark_at_the_start_is_read_past_and_only_there)
{
    // The mark before the first line is no part of it; the same bytes
    // anywhere else are text.
    write_file(path("BOM.CFG"), "\xEF\xBB\xBF"
                                "c:\\bbs\r\n\xEF\xBB\xBF"
                                "a\r\n");
    write_file(path("PLAIN.CFG"), "c:\\bbs\r\n\xEF\xBB\xBF"
                                  "a\r\n");
    for (const char *name : {"BOM.CFG", "PLAIN.CFG"}) {
        std::vector<std::string> values;
        EXPECT_EQ(read_config_file(name, 2, values), CONFIG_READ) << name;
        EXPECT_EQ(values, (std::vector<std::string>{"C:\\BBS", "\xEF\xBB\xBF"
                                                               "A"}))
            << name;
    }
}

TEST_F(config_files, config_file_values_are_normalised)
{
    write_file(path("X.CFG"), "  c:\\bbs  \r\n a \r\nignored\r\n");
    std::vector<std::string> values;
    EXPECT_EQ(read_config_file("X.CFG", 2, values), CONFIG_READ);
    EXPECT_EQ(values, (std::vector<std::string>{"C:\\BBS", "A"}));
    EXPECT_EQ(free_file_number(), 1) << "the file is closed again";
}

TEST_F(config_files, probe_tells_existence_and_leaves_nothing_open)
{
    write_file(path("WISHLY.BBS"), "t");
    EXPECT_TRUE(probe_file("wishly.bbs", MODE_READ_SHARED).ok());
    EXPECT_EQ(probe_file("HALLOMA.BBS", MODE_READ_SHARED).error, ERR_NOT_FOUND);
    EXPECT_EQ(free_file_number(), 1);
}
