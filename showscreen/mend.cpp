// Mending a screen file: CR LF line ends, a mark before the SAUCE record,
// the record's file size.

#include "mend.h"

#include "check.h"
#include "parser.h"
#include "screen_end.h"

static const char END_MARK = 26;

static std::string with_cr_lf(const std::string &bytes, size_t end, int &added);

MendedScreen mend_screen(const std::string &bytes)
{
    MendedScreen mended;
    SauceFields sauce = read_sauce(bytes);
    size_t block = (size_t)sauce.block;
    int added = 0;
    std::string screen = with_cr_lf(bytes, block, added);
    if (added > 0)
        mended.changes.push_back(std::to_string(added) + (added == 1 ? " bare LF" : " bare LFs") +
                                 " made CR LF");
    bool needs_mark = sauce.present && mark_before_sauce(bytes, sauce) < 0;
    if (needs_mark) {
        screen += END_MARK;
        mended.changes.push_back("end-of-file mark put before the SAUCE record");
    }
    mended.bytes = screen + bytes.substr(block);
    if (!sauce.present)
        return mended;
    SauceFields now = read_sauce(mended.bytes);
    long long size = screen_size_for_sauce(mended.bytes, now);
    if ((long long)now.file_size != size) {
        EndPlan plan;
        plan.sauce = true;
        plan.kept = mended.bytes.substr((size_t)now.block);
        mended.bytes = mended.bytes.substr(0, (size_t)now.block) + sauce_with_size(plan, size);
        mended.changes.push_back("SAUCE size " + std::to_string(now.file_size) + " set to " +
                                 std::to_string(size));
    }
    return mended;
}

// The bytes [0, end) with a CR put before each LF that ends a line without
// one, as the check counts them: up to the first end-of-file mark, and not
// an LF that an escape sequence takes. What follows the mark is kept.
static std::string with_cr_lf(const std::string &bytes, size_t end, int &added)
{
    std::string out;
    out.reserve(end + end / 32);
    ScreenParser parser(bytes, end);
    Event event;
    bool after_cr = false;
    size_t at = 0;
    while (parser.next(event)) {
        if (event.kind == EventKind::line_feed && !after_cr) {
            out.append(bytes, at, event.offset - at);
            out += '\r';
            at = event.offset;
            added++;
        }
        after_cr = event.kind == EventKind::carriage_return;
    }
    out.append(bytes, at, end - at);
    return out;
}
