// Fuzzes the previewer's --fix: whatever a screen file holds, the mended
// copy is made without reading out of bounds, the check finds none of the
// kinds it mends in it (bare LFs, a record without its mark, a wrong file
// size), and mending the copy again changes nothing.

#include "check.h"
#include "mend.h"
#include "screen_end.h"

#include <cstdlib>
#include <string>

// Whether the check finds a kind that the fix mends.
static bool has_mended_kind(const std::string &bytes)
{
    for (const Finding &f : check_screen(bytes, read_sauce(bytes), Samples()))
        if (f.kind == FindingKind::bare_lf || f.kind == FindingKind::sauce_no_mark ||
            f.kind == FindingKind::sauce_size)
            return true;
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string bytes((const char *)data, size);
    MendedScreen once = mend_screen(bytes);
    if (has_mended_kind(once.bytes))
        abort();
    MendedScreen twice = mend_screen(once.bytes);
    if (twice.bytes != once.bytes || !twice.changes.empty())
        abort();
    if (once.changes.empty() && once.bytes != bytes)
        abort();
    return 0;
}
