// Names a POSIX system has and the door layer must never write through or
// into (named pipes and symbolic links), or take as a pattern ("*"); and
// the lock kept with a directory held open.

#include "door_fixture.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

class posix_names : public DoorTest
{
};

TEST_F(posix_names, directories_and_fifos_are_not_files)
{
    ASSERT_EQ(mkdir(path("D").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(path("P").c_str(), 0644), 0);
    for (const char *name : {"D", "P"}) {
        for (OpenMode m : {MODE_READ_SHARED, MODE_WRITE}) {
            error_flag = ErrorFlag();
            trap(open_file(name, m, 1));
            EXPECT_TRUE(error_flag.is_set()) << name;
            trap(close_file(1));
        }
        EXPECT_TRUE(write_card_text(name, END_APPEND, "X").failed()) << name;
    }
}

TEST_F(posix_names, copy_never_follows_a_name_planted_for_its_temporary_file)
{
    // Links planted under the names the temporary file would take first.
    mkdir(path("DISPLAY").c_str(), 0755);
    write_file(path("victim"), "KEEP");
    write_file(path("SOURCE.BBS"), "NEW");
    for (int n = 1; n <= 50; n++) {
        std::string planted =
            "DISPLAY/~" + std::to_string(getpid()) + "_" + std::to_string(n) + ".$$$";
        ASSERT_EQ(symlink(path("victim").c_str(), path(planted).c_str()), 0);
    }
    trap(copy_into_place("SOURCE.BBS", "DISPLAY\\7.BBS"));
    EXPECT_FALSE(error_flag.is_set());
    EXPECT_EQ(read_file(path("victim")), "KEEP");
    EXPECT_EQ(read_file(path("DISPLAY/7.BBS")), "NEW");
}

TEST_F(posix_names, delete_is_literal_and_a_missing_file_fails)
{
    write_file(path("A1.BBS"), "1");
    write_file(path("A*.BBS"), "*");
    trap(delete_file("A*.BBS"));
    EXPECT_FALSE(error_flag.is_set());
    EXPECT_TRUE(file_exists(path("A1.BBS")));
    EXPECT_FALSE(file_exists(path("A*.BBS")));
    trap(delete_file("A?.BBS"));
    EXPECT_TRUE(error_flag.is_set());
    EXPECT_TRUE(file_exists(path("A1.BBS")));
}

TEST_F(posix_names, chains_of_links_are_followed_to_their_end_and_a_loop_is_refused)
{
    // Relative targets, through directories, ".." and other links as the
    // kernel takes them; every link is this process's own.
    write_file(path("art/1.BBS"), "ART");
    mkdir(path("src").c_str(), 0755);
    ASSERT_EQ(symlink("two", path("src/one").c_str()), 0);
    ASSERT_EQ(symlink("../art/1.BBS", path("src/two").c_str()), 0);
    ASSERT_EQ(symlink("hop", path("shelf").c_str()), 0);
    ASSERT_EQ(symlink("src/../art", path("hop").c_str()), 0);
    ASSERT_EQ(symlink("shelf/1.BBS", path("via").c_str()), 0);
    ASSERT_EQ(symlink("loop2", path("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", path("loop2").c_str()), 0);
    ASSERT_EQ(symlink("loop1", path("looped").c_str()), 0);
    for (const char *name : {"SRC\\ONE", "SHELF\\1.BBS", "VIA"}) {
        std::string line;
        trap(open_file(name, MODE_READ_SHARED, 1));
        trap(read_line(1, line));
        trap(close_file(1));
        EXPECT_FALSE(error_flag.is_set()) << name;
        EXPECT_EQ(line, "ART") << name;
    }
    for (const char *name : {"LOOP1", "LOOPED\\1.BBS"})
        EXPECT_EQ(open_file(name, MODE_READ_SHARED, 1).error, ERR_NOT_REGULAR) << name;
    trap(close_file(1));
}

TEST_F(posix_names, a_directory_held_that_is_removed_and_made_again_is_found_anew)
{
    mkdir(path("DISPLAY").c_str(), 0755);
    trap(write_card_text("DISPLAY\\1.BBS", END_APPEND, "FIRST\r\n"));
    remove_tree(path("DISPLAY"));
    mkdir(path("DISPLAY").c_str(), 0755);
    trap(write_card_text("DISPLAY\\2.BBS", END_APPEND, "SECOND\r\n"));
    EXPECT_FALSE(error_flag.is_set());
    EXPECT_EQ(read_file(path("DISPLAY/2.BBS")), "SECOND\r\n");
}

class posix_locks : public DoorTest
{
};

// Whether a lock on the directory stands: a descriptor of its own cannot
// take one.
static bool locked_elsewhere(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (fd >= 0)
        close(fd);
    return locked;
}

TEST_F(posix_locks, a_kept_directory_lock_is_let_go_after_each_take_and_never_shared)
{
    mkdir(path("DISPLAY").c_str(), 0755);
    PlatDir held;
    ASSERT_TRUE(plat_open_dir(path("DISPLAY"), held).ok());
    PlatHandle first, second, again;
    ASSERT_TRUE(plat_kept_lock(held, first).ok());
    ASSERT_TRUE(plat_try_lock(first));
    EXPECT_TRUE(locked_elsewhere(path("DISPLAY")));
    // While it is out, another lock of the directory must open its own.
    EXPECT_EQ(plat_kept_lock(held, second).error, ERR_UNSUPPORTED);
    plat_unlock_kept(first);
    EXPECT_FALSE(locked_elsewhere(path("DISPLAY")));

    ASSERT_TRUE(plat_kept_lock(held, again).ok());
    EXPECT_EQ(again, first);
    ASSERT_TRUE(plat_try_lock(again));
    // The directory let go while its lock is out: the lock stands until it
    // is let go in turn, and is closed then.
    plat_close_dir(held);
    EXPECT_TRUE(locked_elsewhere(path("DISPLAY")));
    plat_unlock_kept(again);
    EXPECT_FALSE(locked_elsewhere(path("DISPLAY")));
    EXPECT_EQ(fcntl((int)again, F_GETFD), -1);
}
