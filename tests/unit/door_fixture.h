#pragma once

// A working directory of its own for each test of the door layer, with the
// trap installed and no file left open afterwards.

#include "door.h"
#include "fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

class DoorTest : public ::testing::Test {
protected:
    std::string dir, old_cwd;

    void SetUp() override
    {
        char buf[4096];
        old_cwd = getcwd(buf, sizeof buf) ? buf : "/";
        dir = make_temp_dir("door");
        ASSERT_EQ(chdir(dir.c_str()), 0);
        error_flag = 0;
        install_error_trap(TRAP_FLAG);
    }

    void TearDown() override
    {
        close_all_files();
        if (chdir(old_cwd.c_str()) != 0)
            return;
        remove_tree(dir);
    }

    std::string path(const std::string &name) const { return dir + "/" + name; }
};
