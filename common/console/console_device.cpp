// The DOS console device "CON" opened as a file, kept in step with the
// colour console.

#include "console_device.h"

#include "console_state.h"

// What the console device left the terminal's cursor doing.
static bool device_line_pending = false;
static int device_advance = 0;
static int device_escape_state = 0; // 0 none, 1 after ESC, 2 in CSI

// Before the console writes a character or ends a line: a line end that
// the device wrote stands, and the console's cursor adopts the device's.
void settle_device()
{
    if (device_line_pending) {
        emit("\n", 1);
        console_output.column = 1;
        console_output.row_clean = true;
    } else {
        console_output.column += device_advance;
        if (console_output.column > CONSOLE_WIDTH)
            console_output.column = CONSOLE_WIDTH;
    }
    device_line_pending = false;
    device_advance = 0;
}

// Bytes as glyphs, escape sequences passed through while colour is on, a
// line end noted until the console writes next.
void console_device_write(const std::string &bytes)
{
    settle_progress();
    leave_progress_row();
    for (unsigned char b : bytes) {
        if (device_escape_state != 0) {
            // Inside an escape sequence: passed through while colour is on.
            if (console_output.escapes_on)
                emit((const char *)&b, 1);
            if (device_escape_state == 1)
                device_escape_state = b == '[' ? 2 : 0;
            else if (b >= 0x40 && b <= 0x7E)
                device_escape_state = 0;
            continue;
        }
        if (b == 27) {
            if (console_output.escapes_on)
                emit("\x1b", 1);
            device_escape_state = 1;
            console_output.sgr_colour = -1;
        } else if (b == 13) {
            // CR: column 1 of this row; the LF that follows makes the line end
        } else if (b == 10) {
            device_line_pending = true;
        } else {
            if (device_line_pending) {
                emit("\n", 1);
                console_output.column = 1;
                device_line_pending = false;
                device_advance = 0;
            }
            if (b == 30 && console_glyph(b) == "?")
                emit("^", 1);
            else if (b == 31 && console_glyph(b) == "?")
                emit("v", 1);
            else
                emit(console_glyph(b));
            device_advance++;
            console_output.row_clean = false;
        }
    }
    end_console_message();
}

// A line end pending or columns moved.
bool device_moved_cursor()
{
    return device_line_pending || device_advance != 0;
}

// The device's moves forgotten once the console's cursor stands for them.
int take_device_advance()
{
    int advance = device_advance;
    device_line_pending = false;
    device_advance = 0;
    return advance;
}
