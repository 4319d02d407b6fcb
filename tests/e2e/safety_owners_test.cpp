// End-to-end tests of owners, groups and permission bits of the screens
// a run writes.

#include "safety.h"

using namespace safety;

namespace
{

// ===========================================================================
// Owners, groups and permission bits.

struct OwnerCase {
    const char *what;
    std::string program;
    bool existing; // the screen is there before the run, owned 1234:2345, mode 0640
    std::string screen;
};

TEST(screen_owner, replaced_screens_keep_theirs_and_new_ones_take_the_directory_s)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving files to other owners needs root";
    const OwnerCase cases[] = {
        {"rotavia replaces a screen", kRotavia, true, "LOGON.BBS"},
        {"rotavia puts a new screen", kRotavia, false, "LOGON.BBS"},
        {"halloma appends to a screen", kHalloma, true, "17.BBS"},
        {"halloma creates a screen", kHalloma, false, "17.BBS"},
        {"wishly creates a screen", kWishly, false, "1.BBS"},
    };
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    for (const OwnerCase &c : cases) {
        SCOPED_TRACE(c.what);
        HostTree t = door_tree("owner");
        const std::string path = screen_path(t, c.screen);
        if (c.existing) {
            write_file(path, "OLD SCREEN\r\n");
            ASSERT_EQ(chown(path.c_str(), 1234, 2345), 0);
            ASSERT_EQ(chmod(path.c_str(), 0604), 0);
        }
        // The host's account owns DISPLAY; the sysop's cron runs the
        // programs as root with a umask of its own.
        ASSERT_EQ(chown(t.display.c_str(), nobody, nogroup), 0);
        TermOptions o = tree_options(t);
        o.args = {"-c", "umask 027 && exec \"$0\"", c.program};
        TermResult r = run_in_terminal("/bin/sh", o);
        expect_exit(r, 0, exit_text_of(c.program));
        struct stat sb;
        ASSERT_EQ(stat(path.c_str(), &sb), 0);
        EXPECT_EQ(sb.st_uid, c.existing ? 1234u : nobody);
        EXPECT_EQ(sb.st_gid, c.existing ? 2345u : nogroup);
        EXPECT_EQ(sb.st_mode & 07777, c.existing ? 0604u : 0640u);
        EXPECT_NE(read_screen(t, c.screen), "OLD SCREEN\r\n");
    }
}

} // namespace
