// The colour console.
//
// Items are placed by the fitting rule, bytes are code page 437, and the
// program keeps the 80 columns itself whatever the terminal's width. Output
// is gathered in a buffer: on a terminal it goes out once per message or
// progress frame, elsewhere in large blocks.

#include "console.h"

#include "cp437.h"
#include "platform.h"
#include "text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

static const int CONSOLE_WIDTH = 80;
// A progress state is written at most once a frame on a terminal.
static const long long FRAME_NS = 1000000000LL / 60;

static bool escapes_on = false;  // colour and cursor sequences allowed
static bool on_terminal = false; // flush once per message
static bool muted = false;
static bool colour_shown = false; // a colour has reached the terminal
static int column = 1;
static bool row_clean = true;       // nothing written on the current row yet
static int sgr_colour = -1;         // colour last sent, -1 unknown
static int chosen_colour = 7;       // colour set last
static bool journal_stream = false; // stdout is the journal's stream
static int row_priority = 0;        // the priority of the rows begun, 0 none
static char out_buf[1 << 16];
static size_t out_len = 0;

// What each byte shows as when it is not acted on: its glyph in UTF-8, the
// raw byte, or a visible stand-in for a byte the terminal would act on.
static std::string glyph_text[256];

// Bytes written as they are: printable ASCII.
static bool plain_byte[256];

// What the console device left the terminal's cursor doing.
static bool device_line_pending = false;
static int device_advance = 0;
static int device_escape_state = 0; // 0 none, 1 after ESC, 2 in CSI

// The progress line: the latest state, and every state before it since
// the row began overlaid (together, what the row shows), and whether the
// latest is still unwritten. States stay shorter than a row.
static bool progress_active = false;
static bool progress_pending = false;
static bool progress_written = false; // some state of this row is on the terminal
static char progress_row[CONSOLE_WIDTH], progress_state[CONSOLE_WIDTH];
static size_t progress_row_length = 0, progress_state_length = 0;
static long long progress_written_ns = 0, progress_written_coarse_ns = 0;

static void settle_progress();
static void settle_device();
static bool progress_frame_open();
static void new_row();
// A progress line whose latest state is only noted yet.
static ProgressLine *noted_line = nullptr;

// ---------------------------------------------------------------------------
// The buffer.

static void flush_buffer()
{
    if (out_len > 0)
        plat_write_stdout(out_buf, out_len);
    out_len = 0;
}

// Past the buffer's end: the buffer goes out first.
static void emit_slow(const char *bytes, size_t n)
{
    flush_buffer();
    if (n > sizeof out_buf) {
        plat_write_stdout(bytes, n);
        return;
    }
    memcpy(out_buf, bytes, n);
    out_len = n;
}

static inline void emit(const char *bytes, size_t n)
{
    if (muted)
        return;
    if (out_len + n > sizeof out_buf) {
        emit_slow(bytes, n);
        return;
    }
    memcpy(out_buf + out_len, bytes, n);
    out_len += n;
}

static void emit(const std::string &s)
{
    emit(s.data(), s.size());
}

void finish_console()
{
    settle_progress();
    settle_device();
    // Also at the end of a muted run that showed a message in colour.
    if (escapes_on && (!muted || colour_shown)) {
        muted = false;
        emit("\x1b[0m", 4);
    }
    flush_buffer();
}

static void message_done()
{
    if (on_terminal)
        flush_buffer();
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
        plain_byte[b] = b >= 32 && b < 127;
        glyph_made[b] = false;
    }
}

// The glyph of a byte for the terminal's character set. Outside UTF-8 and
// the PC code pages, bytes 128 to 159 show as "?": 0x9B is CSI on an
// eight-bit terminal.
static const std::string &glyph(unsigned char b)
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
    on_terminal = plat_stdout_is_terminal();
    escapes_on = console_colour_wanted();
    journal_stream = plat_stdout_is_journal();
    settle_character_set();
    muted = start_muted;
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
            shown += plain_byte[p[i]] ? std::string(1, (char)p[i]) : glyph(p[i]);
            i++;
        }
    }
    return shown;
}

// Unmuted, the console starts afresh: nothing of what it did not show is
// on the terminal.
void mute_console(bool now_muted)
{
    if (muted == now_muted)
        return;
    settle_progress();
    muted = now_muted;
    if (!muted) {
        column = 1;
        row_clean = true;
        sgr_colour = -1;
        progress_active = false;
    }
}

// ---------------------------------------------------------------------------
// Keeping the console in step with the console device.

// Before the console writes a character or ends a line: a line end that
// the device wrote stands, and the console's cursor adopts the device's.
static void settle_device()
{
    if (device_line_pending) {
        emit("\n", 1);
        column = 1;
        row_clean = true;
    } else {
        column += device_advance;
        if (column > CONSOLE_WIDTH)
            column = CONSOLE_WIDTH;
    }
    device_line_pending = false;
    device_advance = 0;
}

void console_device_write(const std::string &bytes)
{
    settle_progress();
    progress_active = false;
    for (unsigned char b : bytes) {
        if (device_escape_state != 0) {
            // Inside an escape sequence: passed through while colour is on.
            if (escapes_on)
                emit((const char *)&b, 1);
            if (device_escape_state == 1)
                device_escape_state = b == '[' ? 2 : 0;
            else if (b >= 0x40 && b <= 0x7E)
                device_escape_state = 0;
            continue;
        }
        if (b == 27) {
            if (escapes_on)
                emit("\x1b", 1);
            device_escape_state = 1;
            sgr_colour = -1;
        } else if (b == 13) {
            // CR: column 1 of this row; the LF that follows makes the line end
        } else if (b == 10) {
            device_line_pending = true;
        } else {
            if (device_line_pending) {
                emit("\n", 1);
                column = 1;
                device_line_pending = false;
                device_advance = 0;
            }
            if (b == 30 && glyph(b) == "?")
                emit("^", 1);
            else if (b == 31 && glyph(b) == "?")
                emit("v", 1);
            else
                emit(glyph(b));
            device_advance++;
            row_clean = false;
        }
    }
    message_done();
}

// ---------------------------------------------------------------------------
// The writer.

void set_colour(int foreground)
{
    settle_progress();
    if (foreground < 0 || foreground > 31)
        foreground = 7;
    chosen_colour = foreground;
    if (!escapes_on || foreground == sgr_colour)
        return;
    char buf[24];
    int n = snprintf(buf, sizeof buf, "\x1b[0;%s%s%dm", (foreground & 8) ? "1;" : "",
                     (foreground & 16) ? "5;" : "", 30 + ansi_of_pc_colour[foreground & 7]);
    emit(buf, (size_t)n);
    sgr_colour = foreground;
    colour_shown = colour_shown || !muted;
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
    if (!journal_stream || muted)
        return;
    settle_progress();
    settle_device();
    if (column != 1)
        new_row();
    flush_buffer();
    row_priority = priority;
}

void end_priority_rows()
{
    if (row_priority == 0)
        return;
    settle_progress();
    std::string mark = "<" + std::to_string(row_priority) + ">", marked;
    row_priority = 0;
    for (size_t i = 0; i < out_len; i++) {
        if (i == 0 || out_buf[i - 1] == '\n')
            marked += mark;
        marked += out_buf[i];
    }
    out_len = 0;
    emit(marked);
}

static void new_row()
{
    emit("\n", 1);
    column = 1;
    row_clean = true;
    progress_active = false;
}

static void wrap_if_full()
{
    if (column > CONSOLE_WIDTH)
        new_row();
}

void end_line()
{
    settle_progress();
    settle_device();
    new_row();
    message_done();
}

// The codes the writer acts on instead of showing them.
static void act_on_code(unsigned char b)
{
    switch (b) {
    case 7:
        emit("\a", 1);
        break;
    case 8:
        if (column > 1) {
            emit("\b \b", 3);
            column--;
        }
        break;
    case 9: {
        int next = ((column - 1) / 8 + 1) * 8 + 1;
        if (next > CONSOLE_WIDTH) {
            new_row();
        } else {
            emit("\t", 1);
            column = next;
        }
        break;
    }
    case 10:
    case 13:
        new_row();
        break;
    case 11:
        emit(escapes_on ? "\x1b[H" : "\r");
        column = 1;
        break;
    case 12:
        emit(escapes_on ? "\x1b[2J\x1b[H" : "\n");
        column = 1;
        break;
    case 28:
        if (column < CONSOLE_WIDTH) {
            emit(escapes_on ? "\x1b[C" : " ");
            column++;
        }
        break;
    case 29:
        if (column > 1) {
            emit("\b", 1);
            column--;
        }
        break;
    case 30:
        if (escapes_on)
            emit("\x1b[A");
        break;
    case 31:
        if (escapes_on)
            emit("\x1b[B");
        break;
    }
}

static bool is_acted_on(unsigned char b)
{
    return b == 7 || b == 8 || b == 9 || b == 10 || b == 11 || b == 12 || b == 13 ||
           (b >= 28 && b <= 31);
}

// Whether all eight bytes of a word are printable ASCII (32 to 126).
static bool plain_word(uint64_t w)
{
    const uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    uint64_t below_space = (w - ones * 0x20) & ~w & highs;
    uint64_t del = w ^ (ones * 0x7F);
    uint64_t is_del = (del - ones) & ~del & highs;
    return ((w & highs) | below_space | is_del) == 0;
}

// Every item and every progress state is checked for plain ASCII before it
// goes out, and wishly shows a state for each record of its user file
// (100,000 and more): though a row holds only 80 bytes, the check is the
// console's hot loop. Sixteen bytes at a time with SSE2, which every
// x86-64 has; eight-byte words elsewhere and for the rest.
#ifdef __SSE2__
// Whether sixteen bytes are all printable: b - 32 is below 95.
static bool plain_16(const unsigned char *p)
{
    const __m128i space = _mm_set1_epi8(32), top = _mm_set1_epi8(94);
    __m128i t = _mm_sub_epi8(_mm_loadu_si128((const __m128i *)p), space);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(t, top), t)) == 0xFFFF;
}
#endif

// The length of the run of printable ASCII at the start of p[0..n).
static inline size_t plain_run(const unsigned char *p, size_t n)
{
    size_t j = 0;
#ifdef __SSE2__
    if (n >= 16) {
        while (j + 16 <= n && plain_16(p + j))
            j += 16;
        if (j + 16 > n && plain_16(p + n - 16))
            return n;
    }
#endif
    for (uint64_t w; j + 8 <= n; j += 8) {
        memcpy(&w, p + j, 8);
        if (!plain_word(w))
            break;
    }
    while (j < n && plain_byte[p[j]])
        j++;
    return j;
}

// Writes the bytes of one item at the cursor, wrapping at column 80; codes
// are acted on only in the programs' own texts.
static void write_cells(const char *p, size_t n, bool act)
{
    const unsigned char *u = (const unsigned char *)p;
    size_t i = 0;
    while (i < n) {
        // A run of plain ASCII up to the end of the row goes out at once.
        size_t room = (size_t)(CONSOLE_WIDTH - column + 1);
        size_t j = plain_run(u + i, n - i < room ? n - i : room);
        if (j > 0) {
            emit(p + i, j);
            column += (int)j;
            row_clean = false;
            i += j;
            wrap_if_full();
            continue;
        }
        unsigned char b = u[i++];
        if (act && is_acted_on(b)) {
            act_on_code(b);
        } else {
            emit(glyph(b));
            column++;
            row_clean = false;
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
    progress_active = false;
    settle_device();
    if (column != 1 && n > (size_t)(CONSOLE_WIDTH + 1 - column))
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
    if ((size_t)column + total <= (size_t)CONSOLE_WIDTH + 1 && total <= sizeof out_buf && !muted) {
        if (out_len + total > sizeof out_buf)
            flush_buffer();
        char *at = out_buf + out_len, *p = at;
        for (std::string_view item : items) {
            memcpy(p, item.data(), item.size());
            p += item.size();
        }
        if (plain_run((const unsigned char *)at, total) == total) {
            progress_active = false;
            out_len += total;
            column += (int)total;
            row_clean = row_clean && total == 0;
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
    progress_active = false;
    if (target == 1 && !device_line_pending && device_advance == 0) {
        if (column != 1)
            emit("\r", 1);
        column = 1;
        message_done();
        return;
    }
    if (target < 1)
        target = 1;
    if (target > CONSOLE_WIDTH)
        target = CONSOLE_WIDTH;
    int real = column + device_advance;
    device_line_pending = false;
    device_advance = 0;
    if (real > CONSOLE_WIDTH)
        real = CONSOLE_WIDTH;
    if (target < real) {
        emit("\r", 1);
        real = 1;
    }
    if (target > real) {
        if (escapes_on) {
            char buf[16];
            int n = snprintf(buf, sizeof buf, "\x1b[%dC", target - real);
            emit(buf, (size_t)n);
        } else {
            emit(std::string((size_t)(target - real), ' '));
        }
    }
    column = target;
    message_done();
}

int cursor_column()
{
    return column;
}

// ---------------------------------------------------------------------------
// The progress line.

// Writes the row as every state so far has left it: the latest state,
// then what earlier, longer ones left beyond it; then puts the cursor where
// the latest state left it.
static void write_progress_row()
{
    if (progress_written)
        emit("\r", 1);
    emit(progress_state, progress_state_length);
    if (progress_row_length > progress_state_length) {
        size_t back = progress_row_length - progress_state_length;
        emit(progress_row + progress_state_length, back);
        if (escapes_on) {
            char buf[16];
            int n = snprintf(buf, sizeof buf, "\x1b[%zuD", back);
            emit(buf, (size_t)n);
        } else {
            emit("\r", 1);
            emit(progress_state, progress_state_length);
        }
    }
    progress_written = true;
    progress_pending = false;
    column = (int)progress_state_length + 1;
    row_clean = false;
}

// Before any other output: the latest state goes out.
static void settle_progress()
{
    if (noted_line != nullptr) {
        ProgressLine *line = noted_line;
        noted_line = nullptr;
        line->settle();
    }
    if (!progress_pending)
        return;
    write_progress_row();
    message_done();
}

void print_progress(std::initializer_list<std::string_view> items)
{
    // Overlaid only while the row holds nothing but progress states, and
    // only a state that stays on its row as plain text.
    size_t length = 0;
    for (std::string_view item : items)
        length += item.size();
    bool overlaid = progress_active ||
                    (row_clean && column == 1 && !device_line_pending && device_advance == 0);
    char state[CONSOLE_WIDTH];
    bool fits = length < (size_t)CONSOLE_WIDTH && overlaid && !muted;
    if (fits) {
        char *p = state;
        for (std::string_view item : items) {
            memcpy(p, item.data(), item.size());
            p += item.size();
        }
        fits = plain_run((const unsigned char *)state, length) == length;
    }
    if (!fits) {
        move_to_column(1);
        print_items(items);
        return;
    }
    if (!progress_active) {
        progress_active = true;
        progress_written = false;
        progress_row_length = progress_state_length = 0;
    }
    // A shorter state leaves the latest one's tail: it joins the row.
    if (length < progress_state_length) {
        memcpy(progress_row, progress_state, progress_state_length);
        if (progress_state_length > progress_row_length)
            progress_row_length = progress_state_length;
    }
    memcpy(progress_state, state, length);
    progress_state_length = length;
    progress_pending = true;
    if (!progress_frame_open())
        return;
    progress_written_coarse_ns = plat_coarse_monotonic_ns();
    progress_written_ns = plat_monotonic_ns();
    write_progress_row();
    message_done();
}

// Whether a state may be written now: on a terminal once a frame; in a log
// only before what follows it. The coarse clock, cheap enough to read for
// every record, tells the most of them that the frame is not over (it lags
// the precise clock by less than its step); the precise clock decides the
// others.
static bool progress_frame_open()
{
    if (!on_terminal)
        return false;
    if (!progress_written)
        return true;
    static const long long step = plat_coarse_step_ns();
    if (plat_coarse_monotonic_ns() - progress_written_coarse_ns < FRAME_NS - step)
        return false;
    return plat_monotonic_ns() - progress_written_ns >= FRAME_NS;
}

// The noted state becomes a state of the progress line.
void ProgressLine::write_state()
{
    NumberItem number = printed_number(number_);
    noted_ = false;
    if (noted_line == this)
        noted_line = nullptr;
    print_progress({before_, number.view(), middle_, total_, after_});
}

// A new total may make the line shorter: the state before it is then
// written first, so that its tail stays on the row as it would have.
void ProgressLine::set_total(const std::string &total)
{
    if (total != total_) {
        settle();
        total_ = total;
    }
}

// A state is noted and written only when it could be seen.
void ProgressLine::show(long long number)
{
    number_ = number;
    noted_ = true;
    noted_line = this;
    if (progress_frame_open())
        write_state();
}

void ProgressLine::settle()
{
    if (noted_)
        write_state();
}

void print_number(long long value)
{
    NumberItem item = printed_number(value);
    print_item(item.text, item.length, true);
}
