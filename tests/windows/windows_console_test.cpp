// The console on Windows when the output goes to a file, as a scheduled
// run's log: the bytes of code page 437 as DOS programs write them, a
// stand-in for each control byte, colour only when forced; the command
// line reaches the program in UTF-8.

#include "windows_fixture.h"

namespace
{

ProgramRun drive(const std::vector<std::wstring> &ops,
                 const std::vector<std::pair<std::wstring, std::wstring>> &env = {
                     {L"NO_COLOR", L""}, {L"CLICOLOR_FORCE", L""}})
{
    return run_program(helper_program(L"console_driver.exe"), ops, env);
}

} // namespace

TEST(windows_console, a_log_gets_code_page_437_bytes_and_stand_ins_for_control_bytes)
{
    // Bytes 128 to 159 are letters of code page 437, not controls, in a
    // file that holds that code page.
    ProgramRun r = drive({L"t:A\\x80\\x9b\\xb0\\xdb\\xe1", L"e", L"t:\\x01\\x1b[2J\\x7f\\x00Z"});
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.out, std::string("A\x80\x9b\xb0\xdb\xe1\n??[2J? Z"));
}

TEST(windows_console, a_log_has_colour_only_when_it_is_forced)
{
    ProgramRun plain = drive({L"c:12", L"t:RED", L"e"});
    EXPECT_EQ(plain.out, "RED\n");
    ProgramRun forced =
        drive({L"c:12", L"t:RED", L"e"}, {{L"CLICOLOR_FORCE", L"1"}, {L"NO_COLOR", L""}});
    // The console's end resets the attributes, as the end of every run does.
    EXPECT_EQ(forced.out, "\x1b[0;1;31mRED\n\x1b[0m");
    ProgramRun refused =
        drive({L"c:12", L"t:RED", L"e"}, {{L"CLICOLOR_FORCE", L"1"}, {L"NO_COLOR", L"1"}});
    EXPECT_EQ(refused.out, "RED\n");
}

TEST(windows_console, an_error_message_ends_the_run_with_status_1)
{
    ProgramRun r = drive({L"E:ERROR: BROKEN|       FIX IT"});
    EXPECT_EQ(r.exit_code, 1u);
    EXPECT_EQ(r.out, "ERROR: BROKEN\n       FIX IT\n\nExiting...\n");
}

TEST(windows_console, the_command_line_arrives_in_utf8)
{
    // The glyph texts of the arguments are bytes: the UTF-8 of "ü" goes to
    // the log as the two bytes it is, not as a letter of the ANSI page.
    ProgramRun r = drive({L"t:Z\u00fcrich \u2591"});
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.out, "Z\xc3\xbcrich \xe2\x96\x91");
}

TEST(windows_console, the_console_device_writes_into_the_same_log)
{
    ProgramRun r = drive({L"t:BEFORE", L"d:\\x1b[0;1;37m\\x0d\\x0a", L"l:AFTER"});
    EXPECT_EQ(r.exit_code, 0u);
    EXPECT_EQ(r.out, "BEFORE\nAFTER\n") << "no escape sequence in a log";
}
