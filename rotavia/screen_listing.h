#pragma once

// The numbered screens of a source directory, as a listed set (SET LIST)
// picks among them.

#include "errors.h"

#include <map>
#include <string>
#include <vector>

// One numbered screen of a listed source directory.
struct ListedScreen {
    std::string number; // "4": digits, no sign, no leading zero
    unsigned flavours;  // the flavours found, as flavour_bit gives them
};

// The listings of the source directories, by host path: each made once in
// a run, kept by the run and handed to each listing.
using ListedDirectories = std::map<std::string, std::vector<ListedScreen>>;

// The numbered screens of a source directory, in the order of their
// numbers: every name <n>.BBS, <n>.ANS or <n>.RIP, found regardless of
// case, n from 1 up. The directory is listed once in a run; later calls
// for it, however it is spelt, give the first listing. `listed` says why
// a directory could not be listed.
std::vector<ListedScreen> listed_screens(ListedDirectories &listings, const std::string &source_dir,
                                         Status &listed);
