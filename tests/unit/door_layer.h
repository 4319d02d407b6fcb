#pragma once

// Every header of the door layer, for its tests.

#include "command.h"
#include "config.h"
#include "console.h"
#include "dos_names.h"
#include "errors.h"
#include "files.h"
#include "platform.h"
#include "program.h"
#include "screen_end.h"
#include "screens.h"
