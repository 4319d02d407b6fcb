#pragma once

// What the console's rooms share, for the console's files alone: the
// writer (console.cpp), the console device (console_device.cpp) and the
// progress line (progress_line.cpp). The output buffer and where the
// writer left the terminal's cursor and colour are the writer's; each
// room keeps the rest of its state itself.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

const int CONSOLE_WIDTH = 80;

// The console's output as the writer keeps it.
struct ConsoleOutput {
    bool escapes_on = false;  // colour and cursor sequences allowed
    bool on_terminal = false; // flush once per message
    bool muted = false;
    int column = 1;
    bool row_clean = true; // nothing written on the current row yet
    int sgr_colour = -1;   // colour last sent, -1 unknown
    char out_buf[1 << 16];
    size_t out_len = 0;
};
extern ConsoleOutput console_output;

// Bytes written as they are: printable ASCII.
extern bool console_plain_byte[256];

// The writer's steps that the other rooms take.
void flush_console_buffer();
void emit_past_buffer(const char *bytes, size_t n);
void end_console_message();
// The glyph of a byte for the terminal's character set.
const std::string &console_glyph(unsigned char b);
// A new row: the line ended, the cursor at column 1.
void console_new_row();

// Bytes into the buffer; nothing while muted.
static inline void emit(const char *bytes, size_t n)
{
    if (console_output.muted)
        return;
    if (console_output.out_len + n > sizeof console_output.out_buf) {
        emit_past_buffer(bytes, n);
        return;
    }
    memcpy(console_output.out_buf + console_output.out_len, bytes, n);
    console_output.out_len += n;
}

// A text into the buffer.
static inline void emit(const std::string &s)
{
    emit(s.data(), s.size());
}

// Whether all eight bytes of a word are printable ASCII (32 to 126).
static inline bool plain_word(uint64_t w)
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
static inline bool plain_16(const unsigned char *p)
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
    while (j < n && console_plain_byte[p[j]])
        j++;
    return j;
}

// The console device's room (console_device.cpp).

// Before the console writes a character or ends a line: a line end that
// the device wrote stands, and the console's cursor adopts the device's.
void settle_device();
// Whether the device moved the terminal's cursor since the console's
// last console_output.
bool device_moved_cursor();
// The columns the device moved the cursor along its row, taken back from
// it with any line end it wrote: the console's cursor returns to its own
// row.
int take_device_advance();

// The progress line's room (progress_line.cpp).

// Before any other output: the latest progress state goes out.
void settle_progress();
// The row holds more than progress states from here on: the next state
// begins a row of its own.
void leave_progress_row();
