// The colour console's writer.
//
// Items are placed by the fitting rule, bytes are code page 437, and the
// program keeps the 80 columns itself whatever the terminal's width. Output
// is gathered in a buffer: on a terminal it goes out once per message or
// progress frame, elsewhere in large blocks.

#include "console.h"

#include "console_state.h"
#include "cp437.h"
#include "platform.h"
#include "text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

ConsoleOutput console_output;
bool console_plain_byte[256];

static bool colour_shown = false;   // a colour has reached the terminal
static int chosen_colour = 7;       // colour set last
static bool journal_stream = false; // stdout is the journal's stream
static int row_priority = 0;        // the priority of the rows begun, 0 none

// What each byte shows as when it is not acted on: its glyph in UTF-8, the
// raw byte, or a visible stand-in for a byte the terminal would act on.
static std::string glyph_text[256];

// ---------------------------------------------------------------------------
// The buffer.

// What the buffer holds goes out.
void flush_console_buffer()
{
    if (console_output.out_len > 0)
        plat_write_stdout(console_output.out_buf, console_output.out_len);
    console_output.out_len = 0;
}

// Past the buffer's end: the buffer goes out first.
void emit_past_buffer(const char *bytes, size_t n)
{
    flush_console_buffer();
    if (n > sizeof console_output.out_buf) {
        plat_write_stdout(bytes, n);
        return;
    }
    memcpy(console_output.out_buf, bytes, n);
    console_output.out_len = n;
}

void finish_console()
{
    settle_progress();
    settle_device();
    // Also at the end of a muted run that showed a message in colour.
    if (console_output.escapes_on && (!console_output.muted || colour_shown)) {
        console_output.muted = false;
        emit("\x1b[0m", 4);
    }
    flush_console_buffer();
}

// On a terminal, each message goes out as it ends.
void end_console_message()
{
    if (console_output.on_terminal)
        flush_console_buffer();
}

// ---------------------------------------------------------------------------
// Start-up.

// The terminal's character set, as build_glyph_table settled it.
static bool glyphs_utf8 = false, glyphs_pc_codepage = false;
static bool glyph_made[256];

// Settles the glyph table for the terminal's character set: each byte's
// glyph is made at its first use (most runs show a few of the 256).
static void build_glyph_table(bool utf8, bool pc_codepage)
{
    glyphs_utf8 = utf8;
    glyphs_pc_codepage = pc_codepage;
    for (int b = 0; b < 256; b++) {
        console_plain_byte[b] = b >= 32 && b < 127;
        glyph_made[b] = false;
    }
}

// The glyph of a byte for the terminal's character set. Outside UTF-8 and
// the PC code pages, bytes 128 to 159 show as "?": 0x9B is CSI on an
// eight-bit terminal.
const std::string &console_glyph(unsigned char b)
{
    std::string &g = glyph_text[b];
    if (glyph_made[b])
        return g;
    glyph_made[b] = true;
    g.clear();
    if (glyphs_utf8)
        append_cp437_glyph(g, b);
    else if (b == 0)
        g = " ";
    else if (b < 32 || b == 127 || (b >= 128 && b < 160 && !glyphs_pc_codepage))
        g = "?";
    else
        g = std::string(1, (char)b);
    return g;
}

static bool env_set(const char *name)
{
    std::string v;
    return plat_getenv(name, v) && !v.empty() && v != "0";
}

static bool env_nonempty(const char *name)
{
    std::string v;
    return plat_getenv(name, v) && !v.empty();
}

bool console_colour_wanted()
{
    if (env_nonempty("NO_COLOR"))
        return false;
    if (env_set("CLICOLOR_FORCE"))
        return true;
    std::string term, clicolor;
    if ((plat_getenv("TERM", term) && term == "dumb") ||
        (plat_getenv("CLICOLOR", clicolor) && clicolor == "0"))
        return false;
    return plat_stdout_is_terminal() && plat_terminal_escapes();
}

static bool utf8_terminal = false;

// The glyphs for the terminal's character set, settled once.
static void settle_character_set()
{
    static bool settled = false;
    if (settled)
        return;
    settled = true;
    std::string cs = plat_codeset();
    bool pc = cs == "IBM437" || cs == "CP437" || cs == "IBM850" || cs == "CP850";
    utf8_terminal = cs == "UTF-8" || cs == "utf8";
    build_glyph_table(utf8_terminal, pc);
}

void start_console(bool start_muted)
{
    console_output.on_terminal = plat_stdout_is_terminal();
    console_output.escapes_on = console_colour_wanted();
    journal_stream = plat_stdout_is_journal();
    settle_character_set();
    console_output.muted = start_muted;
}

std::string visible_text(const std::string &bytes)
{
    settle_character_set();
    std::string shown;
    const unsigned char *p = (const unsigned char *)bytes.data();
    for (size_t i = 0, n = bytes.size(); i < n;) {
        char32_t code_point = 0;
        size_t length = utf8_terminal ? utf8_sequence(p + i, n - i, code_point) : 0;
        if (length > 1 && code_point >= 0xA0) {
            shown.append(bytes, i, length);
            i += length;
        } else {
            shown += console_plain_byte[p[i]] ? std::string(1, (char)p[i]) : console_glyph(p[i]);
            i++;
        }
    }
    return shown;
}

// Unmuted, the console starts afresh: nothing of what it did not show is
// on the terminal.
void mute_console(bool now_muted)
{
    if (console_output.muted == now_muted)
        return;
    settle_progress();
    console_output.muted = now_muted;
    if (!console_output.muted) {
        console_output.column = 1;
        console_output.row_clean = true;
        console_output.sgr_colour = -1;
        leave_progress_row();
    }
}

// ---------------------------------------------------------------------------
// The writer.

void set_colour(int foreground)
{
    settle_progress();
    if (foreground < 0 || foreground > 31)
        foreground = 7;
    chosen_colour = foreground;
    if (!console_output.escapes_on || foreground == console_output.sgr_colour)
        return;
    char buf[24];
    int n = snprintf(buf, sizeof buf, "\x1b[0;%s%s%dm", (foreground & 8) ? "1;" : "",
                     (foreground & 16) ? "5;" : "", 30 + ansi_of_pc_colour[foreground & 7]);
    emit(buf, (size_t)n);
    console_output.sgr_colour = foreground;
    colour_shown = colour_shown || !console_output.muted;
}

int console_colour()
{
    return chosen_colour;
}

// ---------------------------------------------------------------------------
// Priorities for the journal: the rows of a message are gathered in the
// buffer, emptied first, and each gets its mark when the message ends.

void begin_priority_rows(int priority)
{
    if (!journal_stream || console_output.muted)
        return;
    settle_progress();
    settle_device();
    if (console_output.column != 1)
        console_new_row();
    flush_console_buffer();
    row_priority = priority;
}

void end_priority_rows()
{
    if (row_priority == 0)
        return;
    settle_progress();
    std::string mark = "<" + std::to_string(row_priority) + ">", marked;
    row_priority = 0;
    for (size_t i = 0; i < console_output.out_len; i++) {
        if (i == 0 || console_output.out_buf[i - 1] == '\n')
            marked += mark;
        marked += console_output.out_buf[i];
    }
    console_output.out_len = 0;
    emit(marked);
}

void console_new_row()
{
    emit("\n", 1);
    console_output.column = 1;
    console_output.row_clean = true;
    leave_progress_row();
}

static void wrap_if_full()
{
    if (console_output.column > CONSOLE_WIDTH)
        console_new_row();
}

void end_line()
{
    settle_progress();
    settle_device();
    console_new_row();
    end_console_message();
}

// The codes the writer acts on instead of showing them.
static void act_on_code(unsigned char b)
{
    switch (b) {
    case 7:
        emit("\a", 1);
        break;
    case 8:
        if (console_output.column > 1) {
            emit("\b \b", 3);
            console_output.column--;
        }
        break;
    case 9: {
        int next = ((console_output.column - 1) / 8 + 1) * 8 + 1;
        if (next > CONSOLE_WIDTH) {
            console_new_row();
        } else {
            emit("\t", 1);
            console_output.column = next;
        }
        break;
    }
    case 10:
    case 13:
        console_new_row();
        break;
    case 11:
        emit(console_output.escapes_on ? "\x1b[H" : "\r");
        console_output.column = 1;
        break;
    case 12:
        emit(console_output.escapes_on ? "\x1b[2J\x1b[H" : "\n");
        console_output.column = 1;
        break;
    case 28:
        if (console_output.column < CONSOLE_WIDTH) {
            emit(console_output.escapes_on ? "\x1b[C" : " ");
            console_output.column++;
        }
        break;
    case 29:
        if (console_output.column > 1) {
            emit("\b", 1);
            console_output.column--;
        }
        break;
    case 30:
        if (console_output.escapes_on)
            emit("\x1b[A");
        break;
    case 31:
        if (console_output.escapes_on)
            emit("\x1b[B");
        break;
    }
}

static bool is_acted_on(unsigned char b)
{
    return b == 7 || b == 8 || b == 9 || b == 10 || b == 11 || b == 12 || b == 13 ||
           (b >= 28 && b <= 31);
}

// Writes the bytes of one item at the cursor, wrapping at column 80; codes
// are acted on only in the programs' own texts.
static void write_cells(const char *p, size_t n, bool act)
{
    const unsigned char *u = (const unsigned char *)p;
    size_t i = 0;
    while (i < n) {
        // A run of plain ASCII up to the end of the row goes out at once.
        size_t room = (size_t)(CONSOLE_WIDTH - console_output.column + 1);
        size_t j = plain_run(u + i, n - i < room ? n - i : room);
        if (j > 0) {
            emit(p + i, j);
            console_output.column += (int)j;
            console_output.row_clean = false;
            i += j;
            wrap_if_full();
            continue;
        }
        unsigned char b = u[i++];
        if (act && is_acted_on(b)) {
            act_on_code(b);
        } else {
            emit(console_glyph(b));
            console_output.column++;
            console_output.row_clean = false;
            wrap_if_full();
        }
    }
}

// One item: the fitting rule, then its cells.
static void print_item(const char *p, size_t n, bool act)
{
    if (n == 0)
        return;
    settle_progress();
    leave_progress_row();
    settle_device();
    if (console_output.column != 1 && n > (size_t)(CONSOLE_WIDTH + 1 - console_output.column))
        end_line();
    write_cells(p, n, act);
}

void print_text(const std::string &text)
{
    print_item(text.data(), text.size(), true);
}

void print_data(const std::string &text)
{
    print_item(text.data(), text.size(), false);
}

// Items that fit on the row together and hold only plain ASCII go out at
// once, which is what the fitting rule does with them one by one.
void print_items(std::initializer_list<std::string_view> items)
{
    settle_progress();
    size_t total = 0;
    for (std::string_view item : items)
        total += item.size();
    settle_device();
    if ((size_t)console_output.column + total <= (size_t)CONSOLE_WIDTH + 1 &&
        total <= sizeof console_output.out_buf && !console_output.muted) {
        if (console_output.out_len + total > sizeof console_output.out_buf)
            flush_console_buffer();
        char *at = console_output.out_buf + console_output.out_len, *p = at;
        for (std::string_view item : items) {
            memcpy(p, item.data(), item.size());
            p += item.size();
        }
        if (plain_run((const unsigned char *)at, total) == total) {
            leave_progress_row();
            console_output.out_len += total;
            console_output.column += (int)total;
            console_output.row_clean = console_output.row_clean && total == 0;
            wrap_if_full();
            return;
        }
    }
    for (std::string_view item : items)
        print_item(item.data(), item.size(), true);
}

void print_pieces(std::initializer_list<ColourPiece> pieces)
{
    for (const ColourPiece &piece : pieces) {
        set_colour(piece.colour);
        print_text(piece.text);
    }
}

void print_line(const std::string &text)
{
    print_text(text);
    end_line();
}

// Moves the cursor along its row; a line end written by the console device
// since the last console output is taken back, since the cursor returns to
// the console's own row.
void move_to_column(int target)
{
    settle_progress();
    leave_progress_row();
    if (target == 1 && !device_moved_cursor()) {
        if (console_output.column != 1)
            emit("\r", 1);
        console_output.column = 1;
        end_console_message();
        return;
    }
    if (target < 1)
        target = 1;
    if (target > CONSOLE_WIDTH)
        target = CONSOLE_WIDTH;
    int real = console_output.column + take_device_advance();
    if (real > CONSOLE_WIDTH)
        real = CONSOLE_WIDTH;
    if (target < real) {
        emit("\r", 1);
        real = 1;
    }
    if (target > real) {
        if (console_output.escapes_on) {
            char buf[16];
            int n = snprintf(buf, sizeof buf, "\x1b[%dC", target - real);
            emit(buf, (size_t)n);
        } else {
            emit(std::string((size_t)(target - real), ' '));
        }
    }
    console_output.column = target;
    end_console_message();
}

int cursor_column()
{
    return console_output.column;
}

void print_number(long long value)
{
    NumberItem item = printed_number(value);
    print_item(item.text, item.length, true);
}
