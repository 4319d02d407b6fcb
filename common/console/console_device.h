#pragma once

// The DOS console device, as a program's file writes reach it.

#include <string>

// The DOS console device "CON" opened as a file: its bytes reach the
// terminal beside the colour console (escape sequences only while colour
// is on, glyph codes as glyphs); a CR LF written to it is undone by the
// next move_to_column on the console's own row.
void console_device_write(const std::string &bytes);
