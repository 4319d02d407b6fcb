// The built-in interpreter's concatenating copy, and the append after it.

#include "door_fixture.h"
#include "resource_limit.h"

#include <sys/stat.h>

struct JoinCase {
    const char *what;
    bool screen_exists;
    std::string screen, templ, joined;
};

class joined_screens : public DoorTest, public ::testing::WithParamInterface<JoinCase>
{
};

TEST_P(joined_screens, each_source_up_to_its_end_mark_and_one_mark_after)
{
    const JoinCase &c = GetParam();
    mkdir(path("DISPLAY").c_str(), 0755);
    if (c.screen_exists)
        write_file(path("DISPLAY/12.BBS"), c.screen);
    write_file(path("WISHLY.BBS"), c.templ);
    trap(join_template(dir, "12", ".BBS", "WISHLY.BBS"));
    EXPECT_EQ(error_flag.value(), 0);
    EXPECT_EQ(read_file(path("DISPLAY/12.BBS")), c.joined) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    join_rules, joined_screens,
    ::testing::Values(JoinCase{"new screen", false, "", "HELLO\r\n", "HELLO\r\n\x1a"},
                      JoinCase{"existing screen", true, "OLD\r\n", "NEW", "OLD\r\nNEW\x1a"},
                      JoinCase{"marks in both", true, "OLD\x1a", "NEW\x1a junk", "OLDNEW\x1a"},
                      JoinCase{"after the first mark nothing counts", true, "OLD\x1aTAIL", "NEW",
                               "OLDNEW\x1a"},
                      JoinCase{"empty template", true, "OLD", "", "OLD\x1a"},
                      JoinCase{"large template", true, "OLD", std::string(200000, 'T'),
                               "OLD" + std::string(200000, 'T') + "\x1a"}),
    NAMED_BY_WHAT);

class command_joins : public DoorTest
{
};

TEST_F(command_joins, append_after_join_writes_over_the_mark)
{
    mkdir(path("DISPLAY").c_str(), 0755);
    write_file(path("DISPLAY/7.BBS"), "CARD1\r\n");
    write_file(path("WISHLY.BBS"), "TEMPLATE");
    trap(join_template(dir, "7", ".BBS", "WISHLY.BBS"));
    int n = free_file_number();
    trap(open_file(screen_path(dir, "7", ".BBS"), MODE_APPEND_SHARED, n));
    trap(write_line(n, ""));
    trap(write_line(n, "@X0F@PAUSE@@X07"));
    trap(close_file(n));
    EXPECT_EQ(read_file(path("DISPLAY/7.BBS")), "CARD1\r\nTEMPLATE\r\n@X0F@PAUSE@@X07\r\n");
}

TEST_F(command_joins, command_line_of_any_length_is_run)
{
    // The DOS interpreter's buffer held 124 characters; a long host path
    // made the join line longer and the card empty. The built-in one takes
    // any length.
    mkdir(path("D").c_str(), 0755);
    write_file(path("T"), "x");
    for (size_t length : {52u, 53u, 200u}) {
        std::string p(length, 'A');
        std::string line = "COPY D\\" + p + " + T D\\" + p + " > NUL";
        trap(run_command(line));
        EXPECT_EQ(error_flag.value(), 0) << line.size();
        EXPECT_EQ(read_file(path("D/" + p)), "x\x1a") << line.size();
    }
}

TEST_F(command_joins, failed_copy_inside_the_interpreter_is_not_a_failure_of_the_call)
{
    mkdir(path("DISPLAY").c_str(), 0755);
    write_file(path("DISPLAY/1.BBS"), "KEEP");
    chmod(path("DISPLAY/1.BBS").c_str(), 0444);
    write_file(path("T.BBS"), "NEW");
    trap(join_template(dir, "1", ".BBS", "T.BBS"));
    EXPECT_EQ(error_flag.value(), 0);
    EXPECT_EQ(read_file(path("DISPLAY/1.BBS")), "KEEP");
    trap(run_command("DIR > NUL"));
    EXPECT_EQ(error_flag.value(), 0);
}

TEST_F(command_joins, full_disk_during_join_keeps_the_screen_exactly)
{
    mkdir(path("DISPLAY").c_str(), 0755);
    std::string old = "OLD CARD\r\n" + std::string(400, 'o') +
                      "\x1a"
                      "tail";
    write_file(path("DISPLAY/3.BBS"), old);
    write_file(path("T.BBS"), std::string(5000, 'n'));
    {
        ResourceLimit full_disk(RLIMIT_FSIZE, 2048, SIGXFSZ);
        ASSERT_TRUE(full_disk.set());
        trap(join_template(dir, "3", ".BBS", "T.BBS"));
    }
    EXPECT_EQ(read_file(path("DISPLAY/3.BBS")), old);
}

TEST_F(command_joins, screen_path_keeps_a_doubled_backslash)
{
    EXPECT_EQ(screen_path("C:\\BBS", "12", ".ANS"), "C:\\BBS\\DISPLAY\\12.ANS");
    EXPECT_EQ(screen_path("C:\\BBS\\", "7", ".BBS"), "C:\\BBS\\\\DISPLAY\\7.BBS");
}

TEST_F(command_joins, failed_append_leaves_no_part_of_the_card)
{
    write_file(path("5.BBS"), std::string(1000, 'o'));
    Status closed;
    {
        ResourceLimit full_disk(RLIMIT_FSIZE, 1024, SIGXFSZ);
        ASSERT_TRUE(full_disk.set());
        trap(open_file("5.BBS", MODE_APPEND_SHARED, 1));
        trap(write_line(1, "short"));
        trap(write_line(1, std::string(40, 'x')));
        closed = close_file(1);
    }
    EXPECT_EQ(closed.error, ERR_DISK_FULL);
    EXPECT_EQ(read_file(path("5.BBS")), std::string(1000, 'o'));
}
