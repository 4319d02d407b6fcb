// The error trap: every failing operation records itself in error_flag and
// the run goes on with the next step.

#include "door.h"

int error_flag = 0;

static TrapStyle trap_style = TRAP_FLAG;

void install_error_trap(TrapStyle style)
{
    trap_style = style;
}

void raise_error(int number)
{
    error_flag = trap_style == TRAP_NUMBER ? number : 1;
}
