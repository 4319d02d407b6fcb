// Process services the programs ask for: the date, the clock, entropy.

#include "door.h"

#include "platform.h"

void system_date(int &year, int &month, int &day)
{
    plat_today(year, month, day);
}

double seconds_since_midnight()
{
    return plat_seconds_since_midnight();
}

void entropy_bytes(void *bytes, size_t count)
{
    plat_entropy(bytes, count);
}
