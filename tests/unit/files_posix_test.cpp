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

// Whether a lock on byte 0 of the directory's lock file stands: a
// descriptor of its own cannot take one.
static bool locked_elsewhere(const std::string &dir)
{
    int fd = open((dir + "/kestro-doors.lock").c_str(), O_RDWR | O_CLOEXEC);
    struct flock range = {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_len = 1;
    bool locked = fd >= 0 && fcntl(fd, F_OFD_SETLK, &range) != 0 && errno == EAGAIN;
    if (fd >= 0)
        close(fd);
    return locked;
}

TEST_F(posix_locks, a_kept_lock_file_is_let_go_after_each_take_and_never_shared)
{
    mkdir(path("DISPLAY").c_str(), 0755);
    PlatDir held;
    ASSERT_TRUE(plat_open_dir(path("DISPLAY"), held).ok());
    PlatHandle first, second, again;
    ASSERT_TRUE(plat_kept_lock(held, "kestro-doors.lock", first).ok());
    ASSERT_TRUE(plat_try_lock(first, 0));
    EXPECT_TRUE(locked_elsewhere(path("DISPLAY")));
    // While it is out, another lock of the directory must open its own.
    EXPECT_EQ(plat_kept_lock(held, "kestro-doors.lock", second).error, ERR_UNSUPPORTED);
    plat_unlock(first, 0);
    plat_let_go_kept(first);
    EXPECT_FALSE(locked_elsewhere(path("DISPLAY")));

    ASSERT_TRUE(plat_kept_lock(held, "kestro-doors.lock", again).ok());
    EXPECT_EQ(again, first);
    ASSERT_TRUE(plat_try_lock(again, 0));
    // The directory let go while its lock is out: the lock stands until it
    // is let go in turn, and is closed then.
    plat_close_dir(held);
    EXPECT_TRUE(locked_elsewhere(path("DISPLAY")));
    plat_unlock(again, 0);
    plat_let_go_kept(again);
    EXPECT_FALSE(locked_elsewhere(path("DISPLAY")));
    EXPECT_EQ(fcntl((int)again, F_GETFD), -1);
}

// Each lock is one byte: the lock of a whole run and the lock of the
// screens of one directory do not wait for each other, and a second open
// of the file in the same process waits as another run does.
TEST_F(posix_locks, bytes_of_one_lock_file_are_locks_of_their_own)
{
    mkdir(path("DISPLAY").c_str(), 0755);
    PlatDir held;
    ASSERT_TRUE(plat_open_dir(path("DISPLAY"), held).ok());
    PlatHandle a, b;
    ASSERT_TRUE(plat_open_lock(held, "kestro-doors.lock", a).ok());
    ASSERT_TRUE(plat_open_lock(held, "kestro-doors.lock", b).ok());
    ASSERT_TRUE(plat_try_lock(a, 0));
    EXPECT_FALSE(plat_try_lock(b, 0));
    EXPECT_TRUE(plat_try_lock(b, 1));
    EXPECT_FALSE(plat_try_lock(a, 1));
    plat_unlock(a, 0);
    EXPECT_TRUE(plat_try_lock(b, 0));
    plat_close(a);
    plat_close(b);
    plat_close_dir(held);
}
