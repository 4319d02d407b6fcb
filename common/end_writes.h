#pragma once

// Writing at a screen file's end: the text that an append gathered, and a
// template joined to a screen as the DOS copy joins them. Where the text
// goes is planned by screen_end.h from the file's last bytes as they are
// at that moment; the text then goes out in one write at the file's end,
// so that what other writers added meanwhile stays in front of it, and a
// write that fails leaves the file as it was. A dry run gets the same plan
// on its view of the file. What belongs here: every write that lands at a
// screen's end; reading and writing by position stay in files.h.

#include "errors.h"
#include "platform.h"

#include <string>

// The gathered text at the end of an open screen: over an end-of-file mark
// in the last 128 bytes of its content, in front of a SAUCE record.
Status append_at_end(PlatHandle h, const std::string &text);
// The same on the bytes of a dry run's view of a screen.
void append_at_end(std::string &bytes, const std::string &text);

// Joins the text of `second` to the text of `first` in place, as the DOS
// copy "COPY first + second first" does in text mode, keeping a SAUCE
// record of `first` at its end. If it cannot be completed, `first` is
// put back as it was.
Status join_files(const std::string &first, const std::string &second);
