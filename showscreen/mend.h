#pragma once

// A mended copy of a screen file, for the sysop who has art to put right:
// lines that end in a bare LF end in CR LF, a SAUCE record that no end-of-
// file mark stands before gets one, and the record's file size is set to
// the size of the screen before its mark. Everything else is kept byte for
// byte: the screen's other bytes, what stands after its first end-of-file
// mark, the comment block and the record's other fields. The check
// (check.h) then finds none of these in the copy.

#include <string>
#include <vector>

struct MendedScreen {
    std::string bytes;                // the mended copy
    std::vector<std::string> changes; // what was changed, in words, in the file's order
};

// The mended copy of a screen file's bytes.
MendedScreen mend_screen(const std::string &bytes);
