// Today's day number.

#include "today.h"

#include "platform.h"

#include <string>

// Today: the system's date or, for the tests alone, the day that
// DOOR_TEST_TODAY names (YYYY-MM-DD), a setting no sysop makes.
DayNumber today_number()
{
    std::string text;
    DayNumber day;
    if (plat_getenv("DOOR_TEST_TODAY", text) && read_record_date(text, day))
        return day;
    int year, month, day_of_month;
    plat_today(year, month, day_of_month);
    return day_number(year, month, day_of_month);
}
