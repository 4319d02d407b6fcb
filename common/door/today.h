#pragma once

// Today, as the programs count days (calendar.h).

#include "calendar.h"

// Today's number: the system's date or, for the tests alone, the day that
// DOOR_TEST_TODAY names.
DayNumber today_number();
