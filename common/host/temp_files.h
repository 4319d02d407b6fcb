#pragma once

// Temporary files beside the files they stand in for: made only under a
// name that no entry has, held by this run from their creation, renamed
// into place or removed again.

#include "dos_names.h"
#include "errors.h"
#include "platform.h"

#include <string>

// Temporary files beside a screen, of the suite's pattern
// ~<process>_<n>.$$$. One is made only where no entry of its name exists,
// so that a name planted in the directory cannot redirect what is written,
// and this run holds it from its creation (plat_hold_temporary) until it
// is renamed or removed; replacement.h sweeps those that no run holds.
Status open_temporary(const HostFile &beside, HostFile &temp, PlatHandle &h, PlatStat &st);
// A fresh temporary name (a name in a directory, without letters).
std::string temporary_name();
// A temporary file whose bytes are all written (unless `written` failed)
// takes the owner, group and mode of the file it replaces (like, where
// that exists) where they differ from what it was made with (made), and
// is renamed over `to` in one step, held by this run until then; a
// failure removes it. tmp is closed either way.
Status put_temporary_in_place(Status written, PlatHandle tmp, const PlatStat &made,
                              const HostFile &temp, const HostFile &to, const PlatStat &like);
// Removes a temporary file that is not to be put in place.
void remove_temporary(const HostFile &temp);
