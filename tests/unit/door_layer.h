#pragma once

// Every header of the door layer, for its tests.

#include "card_removal.h"
#include "config.h"
#include "console.h"
#include "directory_lock.h"
#include "dos_names.h"
#include "dry_run.h"
#include "end_writes.h"
#include "errors.h"
#include "files.h"
#include "host_files.h"
#include "kept_cards.h"
#include "platform.h"
#include "program.h"
#include "replacement.h"
#include "screen_end.h"
#include "screens.h"
#include "text.h"
