#pragma once

// A working directory of its own for each test of the door layer, an
// error flag that records what the operations return (as a program's
// does), and no file left open afterwards.

#include "door_layer.h"
#include "fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

class DoorTest : public ::testing::Test
{
protected:
    std::string dir, old_cwd;
    ErrorFlag error_flag;

    // Records an operation's outcome, as a program does.
    void trap(Status s) { error_flag.record(s); }

    void SetUp() override
    {
        char buf[4096];
        old_cwd = getcwd(buf, sizeof buf) ? buf : "/";
        dir = make_temp_dir("door");
        ASSERT_EQ(chdir(dir.c_str()), 0);
        // The directories the program's DosNames holds are the last test's.
        dos_names().forget_directories();
    }

    void TearDown() override
    {
        close_all_files();
        if (chdir(old_cwd.c_str()) != 0)
            return;
        remove_tree(dir);
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }

    // A copy of `source` put in place of `destination` (DOS names), as
    // rotavia replaces a screen: the source held open, the copy prepared
    // beside the destination in its directory, then put in place.
    static Status copy_into_place(const std::string &source, const std::string &destination)
    {
        CopySource from;
        Status s = from.open(source);
        if (s.failed())
            return s;
        FoundDirectory found;
        find_file_directory(destination, found);
        PreparedCopy copy;
        s = copy.prepare(from, found, found.name.parts.empty() ? "" : found.name.parts.back(),
                         destination);
        return s.failed() ? s : copy.put_in_place();
    }

    // The host path of a DOS name, found by a DosNames of its own, which
    // reads the drive map as the test has set it.
    std::string host_of(const std::string &name, int expect_error = 0)
    {
        DosNames names;
        HostFile file;
        EXPECT_EQ(names.find_file(canonical_dos_name(name), file).error, expect_error) << name;
        return file.path;
    }
};
