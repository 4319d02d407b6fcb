// End-to-end tests of bytes from files on the console: shown as their
// glyphs, never acted on.

#include "safety.h"

using namespace safety;

namespace
{

// ===========================================================================
// Bytes from files on the console: shown as their glyphs, never acted on.

// The control bytes that would ring, move the cursor back or down, clear
// the screen or start an escape or control sequence, and their glyphs.
const std::string kControlBytes = "\x07\x08\x0b\x0c\x1b[2J\x1e\x9b";
const std::string kControlGlyphs = "\u2022\u25d8\u2642\u2640\u2190[2J\u25b2\u00a2";

// The output holds no byte that a terminal acts on but line ends and the
// colour sequences of the console itself.
void expect_nothing_acted_on(const std::string &output)
{
    static const std::regex colour("\x1b\\[[0-9;]*m");
    std::string rest = std::regex_replace(output, colour, "");
    for (size_t i = 0; i < rest.size(); i++) {
        unsigned char b = (unsigned char)rest[i];
        EXPECT_TRUE(b >= 32 || b == '\r' || b == '\n') << "byte " << (int)b << " at " << i;
    }
}

TEST(halloma_data_bytes, drop_file_name_and_path_show_as_glyphs)
{
    {
        HostTree t = door_tree("name-bytes");
        write_drop_file(t, crlf({"17", "JOHN" + kControlBytes + "DOE"}));
        TermResult r = run_in_tree(t, kHalloma);
        expect_exit(r, 0, "Exiting...");
        EXPECT_NE(find_row(r, "Creating Welcome File For JOHN" + kControlGlyphs + "DOE"), -1)
            << dump_rows(r);
        expect_nothing_acted_on(r.output);
    }
    {
        HostTree t = door_tree("path-bytes");
        write_work_file(t, "HALLOMA.CFG", crlf({"C:\\BBS", "C:\\NO" + kControlBytes + "DE", "F"}));
        TermResult r = run_in_tree(t, kHalloma);
        expect_exit(r, 1, "Exiting...");
        EXPECT_NE(find_row(r, "ERROR: C:\\NO" + kControlGlyphs +
                                  "DE\\KESTRO.SYS was not found. Check line 2 in your"),
                  -1)
            << dump_rows(r);
        expect_nothing_acted_on(r.output);
    }
}

TEST(rotavia_data_bytes, configured_paths_show_as_glyphs_in_reports_and_errors)
{
    HostTree t = door_tree("rotavia-bytes");
    write_work_file(t, "ROTAVIA.MAS", crlf({"C:\\B" + kControlBytes, "2"}));
    write_work_file(t, "1.CFG", crlf({"LO" + kControlBytes, source_dir("A"), "1"}));
    write_work_file(t, "2.CFG", crlf({"NEWS", "C:\\S" + kControlBytes, "1"}));
    TermResult r = run_in_tree(t, kRotavia);
    expect_exit(r, 1, "Exiting....");
    const std::string host = "C:\\B" + kControlGlyphs + "\\DISPLAY\\LO" + kControlGlyphs;
    for (const std::string flavour : {".BBS", ".ANS"})
        EXPECT_NE(
            find_rows(r, fitted_rows({"Could Not Copy ", "C:\\SCREENS\\A\\1" + flavour, " To ",
                                      host + flavour, ": ", "The Directory Does Not Exist"})),
            -1)
            << flavour << "\n"
            << dump_rows(r);
    for (const std::string &row :
         {"ERROR: The display screen C:\\S" + kControlGlyphs + "\\1.BBS",
          "       in your C:\\S" + kControlGlyphs + " dir, you should rename"})
        EXPECT_NE(find_row(r, row), -1) << row << "\n" << dump_rows(r);
    expect_nothing_acted_on(r.output);

    // A dry run names the source each screen would be replaced by.
    write_work_file(t, "ROTAVIA.MAS", crlf({"C:\\BBS", "1"}));
    write_work_file(t, "1.CFG", crlf({"LOGON", "C:\\S" + kControlBytes, "1"}));
    write_file(t.root + "/S" + kControlBytes + "/1.BBS", "SOURCE BBS\r\n");
    TermOptions o = tree_options(t);
    o.args = {"-n"};
    TermResult dry = run_in_terminal(kRotavia, o);
    EXPECT_EQ(dry.exit_code, 0);
    EXPECT_NE(find_row(dry, "  C:\\BBS\\DISPLAY\\LOGON.BBS: created from C:\\S" + kControlGlyphs +
                                "\\1.BBS"),
              -1)
        << dump_rows(dry);
    expect_nothing_acted_on(dry.output);
}

} // namespace
