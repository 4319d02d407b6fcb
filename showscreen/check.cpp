// The check of a screen file for its designer.

#include "check.h"

#include "cp437.h"
#include "parser.h"

#include <algorithm>

static const char END_MARK = 26;
static const size_t NONE = std::string::npos;

// Where the scan of the lines stands. Lines are counted by their LFs. The
// cursor's column is followed as DOS's console moves it (a glyph in column
// 80 takes it to the next row); a stretch of one line between two places
// the cursor is set to (a CR, a move up, down or to a position, a clear)
// is measured in columns counted on from row to row, so that a stretch of
// exactly two rows reaches column 160.
struct LineScan {
    int line = 1;
    bool after_cr = false;
    int col = 0, saved_col = 0; // the cursor's column, 0 to 79
    long long run_row = 0;      // rows the stretch has run on to
    long long reach = 0;        // columns the stretch's glyphs reach
    size_t past_80_at = NONE;   // the stretch's first glyph past its 80th column
    long long carried_to = -1;  // the column a move asked for past 80, -1 for none
    size_t carried_at = 0;      // that move
    bool line_wide = false;     // the line has its finding of width already
    bool rows_of_80 = false;    // the SAUCE record says the art is 80 columns wide
    int bare_lfs = 0, first_bare_lf_line = 0;
    size_t first_bare_lf = 0;
};

static void check_start(const std::string &bytes, std::vector<Finding> &findings);
static void check_lines(const std::string &bytes, const SauceFields &sauce, const Samples &samples,
                        std::vector<Finding> &findings);
static void follow_cursor(LineScan &scan, const Event &event, const Samples &samples,
                          std::vector<Finding> &findings);
static void put_glyphs(LineScan &scan, size_t offset, int count, std::vector<Finding> &findings);
static void end_stretch(LineScan &scan, std::vector<Finding> &findings);
static void note_flaw(const LineScan &scan, const Event &event, std::vector<Finding> &findings);
static void note_bare_lfs(const LineScan &scan, std::vector<Finding> &findings);
static void check_sauce(const std::string &bytes, const SauceFields &sauce,
                        std::vector<Finding> &findings);
static std::string quoted(const std::string &bytes);

std::vector<Finding> check_screen(const std::string &bytes, const SauceFields &sauce,
                                  const Samples &samples)
{
    std::vector<Finding> findings;
    check_start(bytes, findings);
    check_lines(bytes, sauce, samples, findings);
    check_sauce(bytes, sauce, findings);
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding &a, const Finding &b) { return a.offset < b.offset; });
    return findings;
}

std::string check_summary(const std::vector<Finding> &findings)
{
    // Each kind's count, or its own words; width findings of both kinds
    // count together as lines.
    struct Part {
        FindingKind kind;
        const char *one, *many; // after the count
    };
    static const Part parts[] = {
        {FindingKind::byte_order_mark, "byte-order mark", "byte-order marks"},
        {FindingKind::bare_lf, "bare LF", "bare LF"},
        {FindingKind::wide_line, "line over 80 columns", "lines over 80 columns"},
        {FindingKind::sauce_width, nullptr, nullptr},
        {FindingKind::sauce_no_mark, "no mark before SAUCE", "no mark before SAUCE"},
        {FindingKind::sauce_size, nullptr, nullptr},
        {FindingKind::bad_colour_code, "bad @X code", "bad @X codes"},
        {FindingKind::unknown_macro, "unknown macro", "unknown macros"},
    };
    std::string summary;
    for (const Part &part : parts) {
        int count = 0;
        for (const Finding &f : findings) {
            bool same = f.kind == part.kind ||
                        (part.kind == FindingKind::wide_line && f.kind == FindingKind::wide_move);
            if (same && part.one == nullptr)
                summary += (summary.empty() ? "" : ", ") + f.brief;
            else if (same)
                count += f.count;
        }
        if (count == 0 || part.one == nullptr)
            continue;
        bool counted =
            part.kind != FindingKind::byte_order_mark && part.kind != FindingKind::sauce_no_mark;
        summary += (summary.empty() ? "" : ", ") +
                   (counted ? std::to_string(count) + " " : std::string()) +
                   (count == 1 ? part.one : part.many);
    }
    return summary.empty() ? "nothing to report" : summary;
}

long long mark_before_sauce(const std::string &bytes, const SauceFields &sauce)
{
    if (!sauce.present)
        return -1;
    if (sauce.end_mark)
        return sauce.block;
    long long at = sauce.block - 1;
    while (at >= 0 && bytes[(size_t)at] == '\0')
        at--;
    return at >= 0 && at < sauce.block - 1 && bytes[(size_t)at] == END_MARK ? at : -1;
}

long long screen_size_for_sauce(const std::string &bytes, const SauceFields &sauce)
{
    long long mark = mark_before_sauce(bytes, sauce);
    return mark >= 0 ? mark : sauce.block;
}

LineEnds count_line_ends(const std::string &bytes, size_t end)
{
    LineEnds ends;
    ScreenParser parser(bytes, end);
    Event event;
    bool after_cr = false;
    while (parser.next(event)) {
        if (event.kind == EventKind::line_feed)
            (after_cr ? ends.cr_lf : ends.bare_lf)++;
        else if (after_cr)
            ends.bare_cr++;
        after_cr = event.kind == EventKind::carriage_return;
    }
    if (after_cr)
        ends.bare_cr++;
    return ends;
}

// A UTF-8 byte-order mark, which an editor of Unicode text may put first:
// the caller sees it as three glyphs.
static void check_start(const std::string &bytes, std::vector<Finding> &findings)
{
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") != 0)
        return;
    findings.push_back({FindingKind::byte_order_mark, 1, 0,
                        "the file begins with a UTF-8 byte-order mark, which the caller sees as " +
                            quoted(bytes.substr(0, 3)) + " (save it without one)",
                        1, ""});
}

// Whether the SAUCE record gives character art (ASCII, ANSI, ANSI
// animation) a width, in TInfo1, and which.
static unsigned sauce_width(const SauceFields &sauce)
{
    return sauce.present && sauce.data_type == 1 && sauce.file_type <= 2 ? sauce.tinfo1 : 0;
}

// The screen's lines: bare LFs, widths, and codes that are text. Art whose
// SAUCE record says it is 80 columns wide was drawn for the caller's
// screen: its lines run on in rows of 80 as they were drawn, a last row
// shorter than the others ended by CR LF as most editors save it.
static void check_lines(const std::string &bytes, const SauceFields &sauce, const Samples &samples,
                        std::vector<Finding> &findings)
{
    ScreenParser parser(bytes, (size_t)sauce.block);
    Event event;
    LineScan scan;
    scan.rows_of_80 = sauce_width(sauce) == (unsigned)kColumns;
    while (parser.next(event)) {
        note_flaw(scan, event, findings);
        if (event.kind == EventKind::line_feed) {
            if (!scan.after_cr && scan.bare_lfs++ == 0) {
                scan.first_bare_lf = event.offset;
                scan.first_bare_lf_line = scan.line;
            }
            end_stretch(scan, findings);
            scan.line++;
            scan.line_wide = false;
        } else {
            follow_cursor(scan, event, samples, findings);
        }
        scan.after_cr = event.kind == EventKind::carriage_return;
    }
    end_stretch(scan, findings);
    note_bare_lfs(scan, findings);
}

// The cursor after an event within a line, and the glyphs it puts.
static void follow_cursor(LineScan &scan, const Event &event, const Samples &samples,
                          std::vector<Finding> &findings)
{
    const std::vector<int> &params = event.params;
    auto param = [&](size_t k) { return k < params.size() && params[k] > 0 ? params[k] : 1; };
    // A move that asks for a column past 80 stops in column 80; a glyph
    // after it is drawn there instead of where the art has it.
    auto move_to = [&](long long wanted) {
        if (wanted > kColumns - 1) {
            scan.carried_to = wanted + 1;
            scan.carried_at = event.offset;
        }
        scan.col = (int)std::min<long long>(wanted, kColumns - 1);
    };
    switch (event.kind) {
    case EventKind::glyph:
        put_glyphs(scan, event.offset, 1, findings);
        break;
    case EventKind::macro:
        put_glyphs(scan, event.offset, (int)macro_text(event.text, samples).size(), findings);
        break;
    case EventKind::tab:
        // Blanks up to the next multiple of eight, as DOS writes them.
        put_glyphs(scan, event.offset, 8 - scan.col % 8, findings);
        break;
    case EventKind::carriage_return:
    case EventKind::clear:
        end_stretch(scan, findings);
        scan.col = 0;
        break;
    case EventKind::backspace:
        scan.col = std::max(scan.col - 1, 0);
        break;
    case EventKind::csi:
        if (event.final == 'C') {
            move_to((long long)scan.col + param(0));
        } else if (event.final == 'D') {
            scan.col = std::max(scan.col - param(0), 0);
        } else if (event.final == 'A' || event.final == 'B') {
            end_stretch(scan, findings);
        } else if (event.final == 'H' || event.final == 'f') {
            end_stretch(scan, findings);
            move_to(param(1) - 1);
        } else if (event.final == 's') {
            scan.saved_col = scan.col;
        } else if (event.final == 'u') {
            end_stretch(scan, findings);
            scan.col = scan.saved_col;
        }
        break;
    default:
        break;
    }
}

// Glyphs put at the cursor: how far the stretch reaches, and a glyph that
// a move carried past column 80.
static void put_glyphs(LineScan &scan, size_t offset, int count, std::vector<Finding> &findings)
{
    if (count <= 0)
        return;
    if (scan.carried_to >= 0 && !scan.line_wide) {
        findings.push_back({FindingKind::wide_move, scan.line, scan.carried_at,
                            "a cursor move asks for column " + std::to_string(scan.carried_to) +
                                ": the caller's screen has 80, so what follows it is drawn in "
                                "column 80 instead",
                            1, ""});
        scan.line_wide = true;
    }
    scan.carried_to = -1;
    long long at = scan.run_row * kColumns + scan.col;
    if (at + count > kColumns && scan.past_80_at == NONE)
        scan.past_80_at = offset;
    scan.reach = std::max(scan.reach, at + count);
    at += count;
    scan.run_row = at / kColumns;
    scan.col = (int)(at % kColumns);
}

// The end of a stretch: glyphs past column 80 that do not fill whole rows
// of 80 are art drawn wider than the caller's screen (unless its record
// says it is 80 wide). The next stretch starts where the cursor is.
static void end_stretch(LineScan &scan, std::vector<Finding> &findings)
{
    if (scan.reach > kColumns && scan.reach % kColumns != 0 && !scan.line_wide &&
        !scan.rows_of_80) {
        findings.push_back({FindingKind::wide_line, scan.line, scan.past_80_at,
                            "this line is " + std::to_string(scan.reach) +
                                " columns wide: the caller's screen has 80, so it wraps at "
                                "column 80",
                            1, ""});
        scan.line_wide = true;
    }
    scan.run_row = 0;
    scan.reach = 0;
    scan.past_80_at = NONE;
    scan.carried_to = -1;
}

// An @X code that is none, or a word the host does not fill in.
static void note_flaw(const LineScan &scan, const Event &event, std::vector<Finding> &findings)
{
    if (event.flaw == Flaw::bad_colour_code)
        findings.push_back({FindingKind::bad_colour_code, scan.line, event.offset,
                            quoted(event.text) +
                                " is no colour code: @X takes two hexadecimal digits (0 to 9, "
                                "A to F), so the caller sees it as text",
                            1, ""});
    else if (event.flaw == Flaw::unknown_macro)
        findings.push_back(
            {FindingKind::unknown_macro, scan.line, event.offset,
             quoted(event.text) + " is no macro the host fills in, so the caller sees it as text",
             1, ""});
}

// The bare LFs, told once at the first of them.
static void note_bare_lfs(const LineScan &scan, std::vector<Finding> &findings)
{
    if (scan.bare_lfs == 0)
        return;
    std::string which = scan.bare_lfs == 1
                            ? "this line ends"
                            : "this line and " + std::to_string(scan.bare_lfs - 1) + " more end";
    findings.push_back({FindingKind::bare_lf, scan.first_bare_lf_line, scan.first_bare_lf,
                        which + " in a bare LF, without a CR: a caller's terminal goes down a row "
                                "but not back to column 1, so the lines after it step to the "
                                "right (end lines with CR LF)",
                        scan.bare_lfs, ""});
}

// The SAUCE record: a width the caller's screen has, an end-of-file mark
// before it (NUL padding between the two is none of the caller's
// business), and its file size.
static void check_sauce(const std::string &bytes, const SauceFields &sauce,
                        std::vector<Finding> &findings)
{
    if (!sauce.present)
        return;
    size_t at = (size_t)sauce.block;
    if (sauce_width(sauce) > (unsigned)kColumns)
        findings.push_back({FindingKind::sauce_width, 0, at,
                            "the SAUCE record gives the art's width as " +
                                std::to_string(sauce.tinfo1) +
                                " columns: the caller's screen has 80, so its lines wrap at "
                                "column 80",
                            1, "SAUCE width " + std::to_string(sauce.tinfo1)});
    long long mark = mark_before_sauce(bytes, sauce);
    if (mark < 0)
        findings.push_back({FindingKind::sauce_no_mark, 0, at,
                            "no end-of-file mark (byte 26) stands before the SAUCE record, so a "
                            "caller's screen may show the record as text",
                            1, ""});
    long long size = screen_size_for_sauce(bytes, sauce);
    if ((long long)sauce.file_size != size)
        findings.push_back({FindingKind::sauce_size, 0, at,
                            "the SAUCE record gives the file size as " +
                                std::to_string(sauce.file_size) + " bytes, but the screen before " +
                                (mark >= 0 ? "its end-of-file mark" : "it") + " is " +
                                std::to_string(size) + " bytes",
                            1,
                            "SAUCE size " + std::to_string(sauce.file_size) + " (file " +
                                std::to_string(size) + ")"});
}

// Bytes of the file in double quotes, as their glyphs.
static std::string quoted(const std::string &bytes)
{
    std::string text = "\"";
    for (unsigned char b : bytes)
        append_cp437_glyph(text, b);
    return text + "\"";
}
