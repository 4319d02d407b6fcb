// The progress line: states of one row, written at most once a frame on a
// terminal and only before what follows them in a log.

#include "progress_line.h"

#include "console.h"
#include "console_state.h"
#include "platform.h"
#include "text.h"

#include <cstdio>
#include <cstring>

// A progress state is written at most once a frame on a terminal.
static const long long FRAME_NS = 1000000000LL / 60;

// The progress line: the latest state, and every state before it since
// the row began overlaid (together, what the row shows), and whether the
// latest is still unwritten. States stay shorter than a row.
static bool progress_active = false;
static bool progress_pending = false;
static bool progress_written = false; // some state of this row is on the terminal
static char progress_row[CONSOLE_WIDTH], progress_state[CONSOLE_WIDTH];
static size_t progress_row_length = 0, progress_state_length = 0;
static long long progress_written_ns = 0, progress_written_coarse_ns = 0;

static bool progress_frame_open();
// A progress line whose latest state is only noted yet.
static ProgressLine *noted_line = nullptr;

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
        if (console_output.escapes_on) {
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
    console_output.column = (int)progress_state_length + 1;
    console_output.row_clean = false;
}

// Before any other output: the latest state goes out.
void settle_progress()
{
    if (noted_line != nullptr) {
        ProgressLine *line = noted_line;
        noted_line = nullptr;
        line->settle();
    }
    if (!progress_pending)
        return;
    write_progress_row();
    end_console_message();
}

// The state noted, and written where a frame is open.
void print_progress(std::initializer_list<std::string_view> items)
{
    // Overlaid only while the row holds nothing but progress states, and
    // only a state that stays on its row as plain text.
    size_t length = 0;
    for (std::string_view item : items)
        length += item.size();
    bool overlaid = progress_active || (console_output.row_clean && console_output.column == 1 &&
                                        !device_moved_cursor());
    char state[CONSOLE_WIDTH];
    bool fits = length < (size_t)CONSOLE_WIDTH && overlaid && !console_output.muted;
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
    end_console_message();
}

// Whether a state may be written now: on a terminal once a frame; in a log
// only before what follows it. The coarse clock, cheap enough to read for
// every record, tells the most of them that the frame is not over (it lags
// the precise clock by less than its step); the precise clock decides the
// others.
static bool progress_frame_open()
{
    if (!console_output.on_terminal)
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

// A state is noted and written only when it could be seen. Once the row
// shows one, the frame is looked at for numbers 1, 65, 129, ... only: a
// scan notes a state for every record, thousands of them a frame, and
// reading the clock for each cost it more than the records' examination.
// The first record of each block of the user file (256 records) is one of
// them, so a read that held the scan up is followed by its state at once;
// a record that takes long (a card) writes rows of its own, which write
// the noted state first.
static const long long FRAME_LOOK_EVERY = 64;

void ProgressLine::show(long long number)
{
    number_ = number;
    noted_ = true;
    noted_line = this;
    if (progress_written && number % FRAME_LOOK_EVERY != 1)
        return;
    if (progress_frame_open())
        write_state();
}

// The noted state, written once.
void ProgressLine::settle()
{
    if (noted_)
        write_state();
}

// The states written so far stay on their row as they are.
void leave_progress_row()
{
    progress_active = false;
}
