#pragma once

// The fuzzers that hand their input to readers by a file's name write it in
// a fresh directory of their own, made and entered once for the process.

#include "fixture.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

inline void enter_work_dir()
{
    static const std::string dir = [] {
        std::string made = make_temp_dir("door-fuzz");
        if (chdir(made.c_str()) != 0)
            abort();
        return made;
    }();
}
