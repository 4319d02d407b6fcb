#pragma once

// The progress line: one row of the console rewritten with each new state
// of a count, no more often than anyone could see.

#include <initializer_list>
#include <string>
#include <string_view>

// A new state of the progress line: the items written from column 1 of the
// current row, as move_to_column(1) and print_items would. States that a
// later one replaces before anyone could see them (within one frame on a
// terminal; all but the last before the next message in a log) are not
// written, but what the row shows afterwards is what writing every state
// would have left, the tail of a longer earlier state included.
void print_progress(std::initializer_list<std::string_view> items);

// A progress line that counts: "<before><number printed><middle><total>
// <after>", shown as print_progress shows its states. A state is only noted
// (its number and total) until it is written, so that a scan can show one
// for every record at next to no cost.
class ProgressLine
{
public:
    ProgressLine(const char *before, const char *middle, const char *after)
        : before_(before), middle_(middle), after_(after)
    {
    }

    // The total of the states that follow, until it is set again.
    void set_total(const std::string &total);
    // The state for number of the total set last.
    void show(long long number);
    // Writes the state noted last, if it is not written yet.
    void settle();

private:
    void write_state();

    const char *before_, *middle_, *after_;
    std::string total_;
    long long number_ = 0;
    bool noted_ = false;
};
