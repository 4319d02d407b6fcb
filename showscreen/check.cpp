// The check of a screen file for its designer.

#include "check.h"

#include "cp437.h"
#include "parser.h"

#include <algorithm>

// Where the scan of the lines stands: lines are counted by their LFs, the
// column as the caller's cursor goes from the line's start.
struct LineScan {
    int line = 1;
    int col = 0, width = 0;
    size_t wide_at = std::string::npos; // the first glyph past column 80
    bool after_cr = false;
    int bare_lfs = 0, first_bare_lf_line = 0;
    size_t first_bare_lf = 0;
};

static void check_lines(const std::string &bytes, size_t end, const Samples &samples,
                        std::vector<Finding> &findings);
static void follow_cursor(LineScan &scan, const Event &event, const Samples &samples);
static void note_flaw(const LineScan &scan, const Event &event, std::vector<Finding> &findings);
static void end_line(LineScan &scan, std::vector<Finding> &findings);
static void note_bare_lfs(const LineScan &scan, std::vector<Finding> &findings);
static void check_sauce(const SauceFields &sauce, std::vector<Finding> &findings);
static std::string quoted(const std::string &bytes);

std::vector<Finding> check_screen(const std::string &bytes, const SauceFields &sauce,
                                  const Samples &samples)
{
    std::vector<Finding> findings;
    check_lines(bytes, (size_t)sauce.block, samples, findings);
    check_sauce(sauce, findings);
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding &a, const Finding &b) { return a.offset < b.offset; });
    return findings;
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

// The screen's lines: bare LFs, widths, and codes that are text.
static void check_lines(const std::string &bytes, size_t end, const Samples &samples,
                        std::vector<Finding> &findings)
{
    ScreenParser parser(bytes, end);
    Event event;
    LineScan scan;
    while (parser.next(event)) {
        note_flaw(scan, event, findings);
        if (event.kind == EventKind::line_feed) {
            if (!scan.after_cr && scan.bare_lfs++ == 0) {
                scan.first_bare_lf = event.offset;
                scan.first_bare_lf_line = scan.line;
            }
            end_line(scan, findings);
        } else {
            follow_cursor(scan, event, samples);
        }
        scan.after_cr = event.kind == EventKind::carriage_return;
    }
    end_line(scan, findings);
    note_bare_lfs(scan, findings);
}

// The cursor's column after an event within a line, and how far right
// the line's glyphs have gone.
static void follow_cursor(LineScan &scan, const Event &event, const Samples &samples)
{
    int glyphs = 0;
    const std::vector<int> &params = event.params;
    auto param = [&](size_t k) { return k < params.size() && params[k] > 0 ? params[k] : 1; };
    switch (event.kind) {
    case EventKind::glyph:
        glyphs = 1;
        break;
    case EventKind::macro:
        glyphs = (int)macro_text(event.text, samples).size();
        break;
    case EventKind::carriage_return:
    case EventKind::clear:
        scan.col = 0;
        break;
    case EventKind::backspace:
        scan.col = std::max(scan.col - 1, 0);
        break;
    case EventKind::tab:
        scan.col = std::max(scan.col, std::min((scan.col / 8 + 1) * 8, kColumns - 1));
        break;
    case EventKind::csi:
        if (event.final == 'C')
            scan.col += param(0);
        else if (event.final == 'D')
            scan.col = std::max(scan.col - param(0), 0);
        else if (event.final == 'H' || event.final == 'f')
            scan.col = std::min(param(1), kColumns) - 1;
        break;
    default:
        break;
    }
    scan.col += glyphs;
    if (glyphs > 0 && scan.col > kColumns && scan.wide_at == std::string::npos)
        scan.wide_at = event.offset;
    if (glyphs > 0)
        scan.width = std::max(scan.width, scan.col);
}

// An @X code that is none, or a word the host does not fill in.
static void note_flaw(const LineScan &scan, const Event &event, std::vector<Finding> &findings)
{
    if (event.flaw == Flaw::bad_colour_code)
        findings.push_back({scan.line, event.offset,
                            quoted(event.text) +
                                " is no colour code: @X takes two hexadecimal digits (0 to 9, "
                                "A to F), so the caller sees it as text"});
    else if (event.flaw == Flaw::unknown_macro)
        findings.push_back(
            {scan.line, event.offset,
             quoted(event.text) + " is no macro the host fills in, so the caller sees it as text"});
}

// The end of a line: one wider than the caller's screen is a finding.
static void end_line(LineScan &scan, std::vector<Finding> &findings)
{
    if (scan.wide_at != std::string::npos)
        findings.push_back({scan.line, scan.wide_at,
                            "this line is " + std::to_string(scan.width) +
                                " columns wide: the caller's screen has 80, so it wraps at "
                                "column 80"});
    scan.line++;
    scan.col = scan.width = 0;
    scan.wide_at = std::string::npos;
}

// The bare LFs, told once at the first of them.
static void note_bare_lfs(const LineScan &scan, std::vector<Finding> &findings)
{
    if (scan.bare_lfs == 0)
        return;
    std::string which = scan.bare_lfs == 1
                            ? "this line ends"
                            : "this line and " + std::to_string(scan.bare_lfs - 1) + " more end";
    findings.push_back({scan.first_bare_lf_line, scan.first_bare_lf,
                        which + " in a bare LF, without a CR: a caller's terminal goes down a row "
                                "but not back to column 1, so the lines after it step to the "
                                "right (end lines with CR LF)"});
}

// The SAUCE record: an end-of-file mark before it, and its file size.
static void check_sauce(const SauceFields &sauce, std::vector<Finding> &findings)
{
    if (!sauce.present)
        return;
    size_t at = (size_t)sauce.block;
    if (!sauce.end_mark)
        findings.push_back({0, at,
                            "no end-of-file mark (byte 26) stands before the SAUCE record, so a "
                            "caller's screen may show the record as text"});
    if ((long long)sauce.file_size != sauce.block)
        findings.push_back({0, at,
                            "the SAUCE record gives the file size as " +
                                std::to_string(sauce.file_size) + " bytes, but the screen before " +
                                (sauce.end_mark ? "its end-of-file mark" : "it") + " is " +
                                std::to_string(sauce.block) + " bytes"});
}

// Bytes of the file in double quotes, as their glyphs.
static std::string quoted(const std::string &bytes)
{
    std::string text = "\"";
    for (unsigned char b : bytes)
        append_cp437_glyph(text, b);
    return text + "\"";
}
