// Fuzzes the run records (WISHLY.DAY, HALLOMA.DAY) a host tree may hold in
// any state: whatever the file holds, the record reader ends within its
// bounds, and each line that the readers of the plan's and the kept
// cards' lines take reads back alike once written again, so that a record
// a run writes from what it read says what it read.

#include "card_landing.h"
#include "kept_cards.h"
#include "run_record.h"
#include "work_dir.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// A line of a plan or of kept cards: each reader that takes it must write
// it again as a line it takes alike.
static bool take_line(const std::string &line)
{
    KeptCard kept;
    if (read_keep_line(line, kept)) {
        KeptCard again;
        if (!read_keep_line(keep_line(kept), again) || keep_line(again) != keep_line(kept))
            abort();
    }
    DroppedCard dropped;
    if (read_drop_line(line, dropped)) {
        DroppedCard again;
        if (!read_drop_line(drop_line(dropped), again) || drop_line(again) != drop_line(dropped))
            abort();
    }
    CardTextSum sum;
    if (read_text_sum_line(line, sum)) {
        CardTextSum again;
        if (!read_text_sum_line(text_sum_line(sum), again) ||
            text_sum_line(again) != text_sum_line(sum))
            abort();
    }
    // The screens of a WRITE line, for every set of flavours.
    for (unsigned flavours = 1; flavours < (1u << SCREEN_FLAVOURS); flavours++) {
        PlannedScreen screens[SCREEN_FLAVOURS], again[SCREEN_FLAVOURS];
        if (read_sizes_text(line, flavours, screens)) {
            std::string text = sizes_text(flavours, screens);
            if (!read_sizes_text(text, flavours, again) || sizes_text(flavours, again) != text)
                abort();
        }
    }
    if (line.size() > MAX_RECORD_LINE)
        abort(); // a longer line makes the record damaged, never a line
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    enter_work_dir();
    FILE *f = fopen("WISHLY.DAY", "wb");
    fwrite(data, 1, size, f);
    fclose(f);
    size_t format = 0;
    Status status;
    int damaged_line = 0;
    size_t lines = 0;
    RecordOutcome outcome = read_run_record(
        "WISHLY.DAY", {"WISHLY.DAY 2", "WISHLY.DAY 1"}, format,
        [&](const std::string &line) {
            if (++lines > size)
                abort(); // every line takes at least one byte
            return take_line(line);
        },
        status, damaged_line);
    if (outcome == RECORD_READ && format > 1)
        abort();
    return 0;
}
