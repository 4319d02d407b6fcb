// wishly: the birthday-card generator. Walks the host's user file and, for
// every user born on today's month and day, appends a birthday card to that
// user's three display screens, named after the user's record number. With
// --catch-up it cards every day since the last run that completed, each
// card once, and keeps the days it carded in WISHLY.DAY (days.h).

#include "banner.h"
#include "card_landing.h"
#include "card_writer.h"
#include "config.h"
#include "console.h"
#include "days.h"
#include "files.h"
#include "host_files.h"
#include "kept_cards.h"
#include "platform.h"
#include "program.h"
#include "progress_line.h"
#include "replacement.h"
#include "run_record.h"
#include "screen_rows.h"
#include "screens.h"
#include "text.h"
#include "today.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <vector>

// The two fields of a user record that the scan reads.
struct UserRecord {
    static const int length = 1024;
    static const size_t name_offset = 0, name_width = 61;
    static const size_t birth_offset = 355, birth_width = 9;
};

static const ProgramOption wishly_options[] = {
    {.name = "catch-up", .help = "card each day since the last completed run (WISHLY.DAY)"},
    {.name = "keep",
     .value = "DAYS",
     .max = MAX_KEEP_DAYS,
     .help = "take a card out again once older than DAYS (with --catch-up)"},
    {}, // the end of the table
};

static const ProgramDescription wishly_program = {
    .name = "wishly",
    .version = "10.00b",
    .summary = "writes a birthday card into the screens of every user born today",
    .usage = "Run it in the directory that holds WISHLY.CFG (and WISHLY.BBS, the card\n"
             "template, if you have one).\n",
    .exit_text = "Exiting...",
    .exit_colour_first = false,
    .banner_alias = "Festoria",
    .banner_gap_colour = 15,
    .own_options = wishly_options,
};

static std::string build_birthday_screen(const std::string &selector);

static const CardDescription birthday_card = {
    .template_name = "WISHLY.BBS",
    .template_for = "Happy Birthday Screen",
    .builtin_notice = "Using Internal Screen For Happy Birthday Screen",
    .notice_per_join = false,
    .builtin_screen = build_birthday_screen,
    .credit_line = "@X0FT@X07his @X0FS@X07creen @X0FG@X07enerated @X0FB@X07y @X0FW@X07ishly "
                   "@X0B10@X09.@X0B0 @X0FF@X07or @X0FK@X07estro @X0B10@X09.@X0B0",
    .credit_after_template = true,
    .credit_in_every_flavour = true,
};

// Blocks of records in a row that could not be read, after which the scan
// ends: a file system that has gone away fails every read.
static const int MAX_FAILED_BLOCKS = 16;

// The unread records of the blocks that failed one after another.
struct UnreadRecords {
    long long first = 0, last = 0;
    int blocks = 0;
    bool any = false; // a block of the user file was passed over
    void add(long long from, long long to);
    // Reports the run of failed blocks that has ended, if any: asked after
    // every record, so the common case costs one test.
    void report(const RunOptions &options)
    {
        if (blocks > 0)
            report_blocks(options);
    }
    void report_blocks(const RunOptions &options);
};

// One run of wishly: what its options and WISHLY.CFG ask for, built by
// main and handed to every step.
struct WishlyRun {
    RunOptions options;
    std::string host_dir;
    std::string greeting_selector;
    std::string today_date; // MM/DD/YY
    // In a common year, the month and day --catch-up cards a user born on
    // 29 February on: 28 February, or 1 March; month 0 for none (only on a
    // 29 February).
    int leap_month = 2, leap_day = 28;
    CardCache cards;        // what the run's cards share
    DirectoryLock run_lock; // with --catch-up, the whole run's, on WISHLY.CFG
};

// What the scan hands each full record to: a routine and the state of the
// caller it works on (the run, or a --catch-up run's days), handed back to
// it with every record. A plain pointer, not a std::function, as the scan
// meets every record.
struct RecordExaminer {
    void (*examine)(void *state, long long record_no, const unsigned char *record);
    void *state;
};

// What the scan of the user file came to.
struct ScanOutcome {
    bool records_unread = false; // a block of the user file was passed over
};

static void read_wishly_config(WishlyRun &run);
static void read_leap_setting(WishlyRun &run, const std::string &line);
static std::string user_file_name(const WishlyRun &run);
static int open_user_file(const WishlyRun &run);
static std::string build_today_date();
static void catch_up(WishlyRun &run, int users);
static void flush_cards_written(WishlyRun &run);
static ScanOutcome scan_user_file(const WishlyRun &run, int file_number, RecordExaminer examiner);
static void card_if_born_today(void *run, long long record_no, const unsigned char *record);
static void report_unread_records(const RunOptions &options, long long first, long long last);
static void write_birthday_card(WishlyRun &run, long long record_no, const unsigned char *record);

int main(int argc, char **argv)
{
    WishlyRun run;
    run.options = start_program(wishly_program, argc, argv);
    if (run.options.given("keep") && !run.options.given("catch-up"))
        show_error({{"ERROR: --keep takes cards out again by WISHLY.DAY, which only --catch-up"},
                    {"       keeps. Give both."}});
    print_door_banner();
    read_wishly_config(run);
    set_colour(15);
    int users = open_user_file(run);
    run.today_date = build_today_date();
    if (run.options.given("catch-up"))
        catch_up(run, users);
    else {
        scan_user_file(run, users, RecordExaminer{card_if_born_today, &run});
        flush_cards_written(run);
    }
    exit_sequence();
}

static void read_wishly_config(WishlyRun &run)
{
    // The third line, optional, is only for --catch-up (read_leap_setting).
    std::vector<std::string> values;
    bool leap = run.options.given("catch-up");
    switch (read_config_file("WISHLY.CFG", 2, values, leap ? 1 : 0)) {
    case CONFIG_MISSING:
        show_error({{"ERROR: WISHLY.CFG is missing. Check your setup and make sure this file is"},
                    {"       in ", searched_directory(), " when Wishly loads."}});
    case CONFIG_SHORT:
        show_error({{"ERROR: WISHLY.CFG does not have enough lines. Check your setup and make"},
                    {"       sure this file is set up correctly."}});
    case CONFIG_READ:
        break;
    }
    run.host_dir = host_directory_value(values[0]);
    run.greeting_selector = values[1];
    read_leap_setting(run, leap ? values[2] : "");
}

// WISHLY.CFG's optional third line LEAPDAY=MM/DD (spaces around "=" are
// no matter): a line that does not begin with the word LEAPDAY is no
// setting, as a file of two lines may hold anything after them; one that
// does, with any other value, ends the run before any card.
static void read_leap_setting(WishlyRun &run, const std::string &line)
{
    static const std::string KEY = "LEAPDAY";
    if (line.compare(0, KEY.size(), KEY) != 0 ||
        (line.size() > KEY.size() && line[KEY.size()] != ' ' && line[KEY.size()] != '='))
        return;
    std::string rest = trim_spaces(line.substr(KEY.size()));
    std::string value = rest.empty() || rest[0] != '=' ? "" : trim_spaces(rest.substr(1));
    if (value == "02/28" || value == "03/01" || value == "02/29") {
        run.leap_month = value == "02/29" ? 0 : value[1] - '0';
        run.leap_day = value == "03/01" ? 1 : 28;
        return;
    }
    show_error(
        {{"ERROR: WISHLY.CFG holds a leap-day setting Wishly does not know: ", from_file(line)},
         {"       Line 3 may be LEAPDAY=02/28, LEAPDAY=03/01 or LEAPDAY=02/29."}});
}

// The user file's DOS name.
static std::string user_file_name(const WishlyRun &run)
{
    return run.host_dir + "\\MWORK\\USERS.DAT";
}

// Tests that the user file exists, then opens it for fixed records.
static int open_user_file(const WishlyRun &run)
{
    std::string path = user_file_name(run);
    Status probed = probe_file(path, MODE_READ_SHARED);
    if (probed.error == ERR_DRIVE_NOT_MAPPED)
        show_unmapped_drive(path, 1, "WISHLY.CFG");
    if (probed.failed())
        show_not_found({{"ERROR: ", from_file(run.host_dir),
                         "\\MWORK\\USERS.DAT was not found. Check line 1 in your"},
                        {"       WISHLY.CFG file."}},
                       path);
    int n = free_file_number();
    ignore_result(open_file(path, MODE_RANDOM_READ_SHARED, n, UserRecord::length),
                  "a user file that does not open reads no record: the scan ends at once");
    return n;
}

// Today as MM/DD/YY.
static std::string build_today_date()
{
    return dos_date(today_number());
}

// Examines every full record, rewriting one progress line, and hands each
// to the examiner with its state; the progress line ends in " - DONE". A block of records that
// cannot be read even the second time is passed over; each run of such blocks is reported when it
// ends, as far as the file reaches (the longer of its length at the start
// and at the last good read), and after MAX_FAILED_BLOCKS of them in a row
// the disk is taken for gone. Returns whether any records were passed
// over.
static ScanOutcome scan_user_file(const WishlyRun &run, int file_number, RecordExaminer examiner)
{
    long long record_no = 0, length = -1;
    long long start_length = file_length(file_number);
    ProgressLine progress_line("Examining User Record Number", "of", " Total User Records");
    UnreadRecords unread;
    while (!stop_requested()) {
        record_no++;
        const unsigned char *record;
        Status read = read_record(file_number, record_no, record);
        if (read.failed() && read.error != ERR_BAD_CALL && read.error != ERR_BAD_FILE_NUMBER) {
            long long whole = std::max(start_length, file_length(file_number)) / UserRecord::length;
            if (record_no > whole)
                break; // past the file's end: no records there
            long long last = std::min(failed_records_end(file_number), whole);
            unread.add(record_no, last);
            record_no = last;
            if (unread.blocks == MAX_FAILED_BLOCKS) {
                unread.report(run.options);
                show_error(
                    {{"ERROR: ", from_file(run.host_dir), "\\MWORK\\USERS.DAT cannot be read: ",
                      failure_reason(read, user_file_name(run)) + "."},
                     {"       The scan stopped after " +
                      std::to_string(unread.last - unread.first + 1) +
                      " records in a row could not be read."}});
            }
            continue;
        }
        unread.report(run.options);
        if (read.failed() || at_end(file_number))
            break;
        long long now = file_length(file_number);
        if (now != length) {
            length = now;
            progress_line.set_total(real_text((double)length / UserRecord::length));
        }
        progress_line.show(record_no); // rewritten from column 1
        examiner.examine(examiner.state, record_no, record);
    }
    unread.report(run.options);
    print_line(" - DONE");
    print_line("");
    return ScanOutcome{.records_unread = unread.any};
}

// Whether two texts begin with the same five bytes: as memcmp, in two
// loads that the compiler keeps in the scan, which meets every record.
static inline bool same_five_bytes(const char *a, const unsigned char *b)
{
    uint32_t a4, b4;
    memcpy(&a4, a, 4);
    memcpy(&b4, b, 4);
    return a4 == b4 && (unsigned char)a[4] == b[4];
}

// A user born on today's month and day gets a card (state: the run); the
// screens' lock kept from the last card is let go once the cards pause.
static void card_if_born_today(void *state, long long record_no, const unsigned char *record)
{
    WishlyRun &run = *static_cast<WishlyRun *>(state);
    let_go_idle_screens_lock(run.cards);
    if (same_five_bytes(run.today_date.data(), record + UserRecord::birth_offset))
        write_birthday_card(run, record_no, record);
}

// A run of blocks the disk would not give: noted block by block, reported
// once when it ends.
void UnreadRecords::add(long long from, long long to)
{
    if (blocks == 0)
        first = from;
    last = to;
    blocks++;
}

void UnreadRecords::report_blocks(const RunOptions &options)
{
    report_unread_records(options, first, last);
    any = true;
    blocks = 0;
}

// The records of blocks the disk would not give, on a line of their own,
// shown by a quiet run too; the run ends with exit status 1.
static void report_unread_records(const RunOptions &options, long long first, long long last)
{
    print_line("");
    mute_console(false);
    set_colour(12);
    begin_priority_rows(4);
    print_text("Could Not Read User Records");
    print_number(first);
    print_text("To");
    print_number(last);
    print_line("Of USERS.DAT");
    end_priority_rows();
    mute_console(options.quiet);
    set_colour(15);
    note_incomplete_run();
}

static unsigned card_user(WishlyRun &run, long long record_no, const std::string &name,
                          const std::string &day, unsigned flavours,
                          std::vector<KeptCard> *kept = nullptr);

// Appends one user's card to the three screen files named after the
// record number, on the rows after the progress line.
static void write_birthday_card(WishlyRun &run, long long record_no, const unsigned char *record)
{
    print_line("");
    card_user(run, record_no,
              fixed_field_text(record + UserRecord::name_offset, UserRecord::name_width),
              run.today_date, ALL_FLAVOURS);
}

static CardKeeping card_keeping(const WishlyRun &run);

// One user's card for a day (MM/DD/YY), into the flavours asked for: its
// rows, and the screens it could not write named. Returns the flavours it
// wrote; with --keep, those join the kept cards (`kept`, where given).
static unsigned card_user(WishlyRun &run, long long record_no, const std::string &name,
                          const std::string &day, unsigned flavours, std::vector<KeptCard> *kept)
{
    static const std::string creating = "Creating Birthday Card For "; // made once
    print_text(creating);
    print_data(name);
    end_line();
    // Where each flavour landed is asked only of a card that is kept.
    bool keeping = kept != nullptr && run.options.given("keep") && !run.options.dry_run;
    CardPlace places[SCREEN_FLAVOURS];
    std::vector<UnwrittenScreen> unwritten =
        write_card(run.cards, birthday_card, run.host_dir, trim_spaces(number_text(record_no)),
                   run.greeting_selector, flavours, keeping ? places : nullptr);
    if (!unwritten.empty()) // the line that names whose card it was, built for a loss only
        name_lost_card({"Could Not Card ", from_file(name), " For " + day + ":"}, unwritten);
    report_unwritten_screens(unwritten);
    unsigned written = flavours & ~unwritten_flavours(unwritten);
    if (keeping)
        keep_written_cards(card_keeping(run), *kept, today_number(), record_no, places, written);
    print_line("");
    return written;
}

// ---------------------------------------------------------------------------
// --catch-up: the cards of every day since the last run that completed,
// found in one scan of the user file and written day by day, oldest
// first, each in the flavours it still lacks; WISHLY.DAY keeps what was
// written.

// The days one run cards at most; a longer gap loses its first days.
static const int MAX_CATCH_UP_DAYS = 31;

// The users born on each of the days being carded (by the day's index,
// from 0), by record number in rising order, as the scan finds them: four
// bytes a birthday (eight for a record number past 2^32 - 1, which comes
// after all others), however many days the run cards. Names are read again
// from the user file when a card needs them.
struct DayBirthdays {
    std::deque<uint32_t> records;
    std::deque<long long> far_records; // past UINT32_MAX
    size_t size() const { return records.size() + far_records.size(); }
    long long operator[](size_t i) const
    {
        return i < records.size() ? (long long)records[i] : far_records[i - records.size()];
    }
};

// A card of one day still due, in the flavours it lacks.
struct DueCard {
    long long record_no;
    unsigned flavours;
};

// The days a --catch-up run cards and the birthdays its scan found on
// them, with the user file opened again for the cards' names: built by
// catch_up and handed to each of its steps.
struct CatchUpRun {
    explicit CatchUpRun(WishlyRun &of) : run(of) {}
    WishlyRun &run;
    DayNumber first_day = 0; // the first day being carded
    int day_count = 0;
    int day_of_birth_date[13][32] = {}; // by month and day: the day's index + 1, or 0
    DayBirthdays birthdays[MAX_CATCH_UP_DAYS];
    PlatHandle names_file = NO_HANDLE; // the user file again, for the cards' names
    bool records_unread = false;       // the scan passed a block of the user file over
};

static CardedDays read_days_record(const WishlyRun &run, DayNumber today, bool &had_plan);
static void report_days_lost(DayNumber first, DayNumber last);
static void save_days_record(const CardedDays &days, const char *then);
static bool remove_kept_cards(WishlyRun &run, CardedDays &days);
static void note_days_to_card(CatchUpRun &days);
static void note_birthday(void *days, long long record_no, const unsigned char *record);
static bool any_card_due(CatchUpRun &days, const CardedDays &before);
static void save_planned_record(CatchUpRun &days, const CardedDays &before);
static CardedDays card_days(CatchUpRun &days, const CardedDays &before);

// The days since the last one carded in full, up to today, at most
// MAX_CATCH_UP_DAYS of them; none when today's cards are all written. The
// record is replaced before the first card with the plan of the cards
// about to be written, and after the last, once the cards are on the
// disk, or when a stop signal ends the run. A plan left by a run that did
// not end is gone by then: each of its cards that reached its screen
// counts as written.
static void catch_up(WishlyRun &run, int users)
{
    // Two runs with --catch-up take turns for the whole run, on WISHLY.CFG:
    // the second reads WISHLY.DAY only when the first has written it, so no
    // card is written twice.
    take_run_lock(run.run_lock, "WISHLY.CFG", LOCK_BYTE_WISHLY_RUN,
                  {{"ERROR: Another run of Wishly kept WISHLY.CFG for 30 seconds. No card was"},
                   {"       written: that run cards the days it finds."}});
    sweep_stale_temporaries_beside(DAYS_FILE);
    DayNumber today = today_number();
    bool had_plan = false;
    CardedDays before = read_days_record(run, today, had_plan);
    bool removed = remove_kept_cards(run, before);
    CatchUpRun days(run);
    days.first_day = before.completed + 1;
    if (days.first_day <= today - MAX_CATCH_UP_DAYS) {
        report_days_lost(days.first_day, today - MAX_CATCH_UP_DAYS);
        days.first_day = today - MAX_CATCH_UP_DAYS + 1;
    }
    if (days.first_day > today) {
        if (had_plan || removed) {
            flush_cards_written(run);
            save_days_record(before, "The next run may write the cards of this run again.");
        }
        print_line("Birthdays Of " + dos_date(today) + ": Carded Already");
        print_line("");
        return;
    }
    days.day_count = (int)(today - days.first_day + 1);
    note_days_to_card(days);
    days.records_unread =
        scan_user_file(run, users, RecordExaminer{note_birthday, &days}).records_unread;
    if (!run.options.dry_run && any_card_due(days, before))
        save_planned_record(days, before);
    CardedDays after = card_days(days, before);
    plat_close(days.names_file);
    days.names_file = NO_HANDLE;
    flush_cards_written(run);
    save_days_record(after, "The next run may write the cards of this run again.");
}

// The cards of the drops a run that did not end left settled, and with
// --keep each kept card older than DAYS taken out of its screen, the
// record taking the drops about to be made first. Whether the kept cards
// changed, so that the record is to be written again.
static bool remove_kept_cards(WishlyRun &run, CardedDays &days)
{
    CardKeeping keeping = card_keeping(run);
    keeping.save_record = [&](const std::vector<DroppedCard> &drops) {
        if (run.options.dry_run)
            return;
        CardedDays dropping = days;
        dropping.drops = drops;
        flush_cards_written(run);
        save_days_record(dropping, "No card was taken out of its screen.");
    };
    return settle_and_remove_cards(keeping, days.kept, days.drops,
                                   run.options.given("keep") ? run.options.value("keep") : -1,
                                   card_texts(run.cards, birthday_card, run.greeting_selector));
}

// What the removals of kept cards need of wishly: its screens, and that
// its cards are cards.
static CardKeeping card_keeping(const WishlyRun &run)
{
    return CardKeeping{run.host_dir, "Card", nullptr};
}

// WISHLY.DAY as the last run left it; without one, the last day carded is
// yesterday, so that a first run cards today. A record that cannot be
// read, that is damaged or that holds a day after today ends the run
// before any card: it is never a reason to card every user again.
static unsigned landed_flavours(const WishlyRun &run, const PlannedCard &card, const CardPlan &plan,
                                std::vector<KeptCard> &kept);

// "at line 3", or of a record too long to be read "by its length".
static std::string damaged_where(int line)
{
    return line == 0 ? "by its length" : "at line " + std::to_string(line);
}

static CardedDays read_days_record(const WishlyRun &run, DayNumber today, bool &had_plan)
{
    CardedDays days;
    Status status;
    int line = 0;
    std::vector<KeptCard> landed_kept; // with --keep, the planned cards that landed
    auto landed = [&](const PlannedCard &card, const CardPlan &plan) {
        return landed_flavours(run, card, plan, landed_kept);
    };
    switch (read_carded_days(days, landed, had_plan, status, line)) {
    case RECORD_MISSING:
        days = CardedDays();
        days.completed = today - 1;
        return days;
    case RECORD_UNREADABLE:
        show_error(
            {{"ERROR: WISHLY.DAY could not be read: ", failure_reason(status, DAYS_FILE) + "."},
             {"       No card was written. Check the file and its permissions."}});
    case RECORD_DAMAGED:
        show_error({{"ERROR: WISHLY.DAY is damaged " + damaged_where(line) +
                     ". No card was written: mend the file,"},
                    {"       or remove it to card today's birthdays only."}});
    case RECORD_READ:
        break;
    }
    days.kept.insert(days.kept.end(), landed_kept.begin(), landed_kept.end());
    DayNumber last = days.partly.empty() ? days.completed : days.partly.rbegin()->first;
    if (last > today)
        show_error({{"ERROR: WISHLY.DAY holds the cards of " + dos_date(last) + ", after today, " +
                     dos_date(today) + "."},
                    {"       No card was written. Set the clock right, or remove the file to"},
                    {"       card today's birthdays only."}});
    return days;
}

// The flavours of a card that a run which did not end set out to write
// and that reached their screens; a screen that changed since without
// ending in the card is named (this run writes it). With --keep, those
// that landed join the kept cards.
static unsigned landed_flavours(const WishlyRun &run, const PlannedCard &card, const CardPlan &plan,
                                std::vector<KeptCard> &kept)
{
    CardPlace places[SCREEN_FLAVOURS];
    unsigned landed =
        planned_flavours_landed(run.host_dir, trim_spaces(number_text(card.record)), card.flavours,
                                plan.texts, card.screens, "Card", places);
    if (run.options.given("keep") && !run.options.dry_run)
        keep_written_cards(card_keeping(run), kept, today_number(), card.record, places, landed);
    return landed;
}

// The days a gap longer than MAX_CATCH_UP_DAYS loses, on a line of their
// own, shown by a quiet run too; the run ends with exit status 1.
static void report_days_lost(DayNumber first, DayNumber last)
{
    std::string days = dos_date(first) + (first == last ? "" : " To " + dos_date(last));
    report_failure(failure(ERR_PAST_END), {"Could Not Card Birthdays Of " + days + ": More Than " +
                                           std::to_string(MAX_CATCH_UP_DAYS) + " Days Ago"});
    set_colour(15);
}

// Replaces WISHLY.DAY; a record that cannot be written ends the run, with
// what that means for the cards on the message's second line.
static void save_days_record(const CardedDays &days, const char *then)
{
    Status saved = write_carded_days(days);
    if (saved.failed())
        show_error(
            {{"ERROR: WISHLY.DAY could not be written: ", failure_reason(saved, DAYS_FILE) + "."},
             {"       ", then}});
}

static std::string user_name(CatchUpRun &days, long long record_no);

// The cards of day k (from 0) still to be written, in the order of their
// records: the flavours a card of the record's number written before
// lacks, unless it was written under another name (another user's card).
static std::vector<DueCard> cards_due(CatchUpRun &days, int k, const CardedRecords &cards)
{
    std::vector<DueCard> due;
    const DayBirthdays &day = days.birthdays[k];
    for (size_t i = 0; i < day.size(); i++) {
        long long record_no = day[i];
        unsigned flavours = ALL_FLAVOURS;
        auto done = cards.find(record_no);
        if (done != cards.end() && done->second.name == user_name(days, record_no))
            flavours &= ~done->second.flavours;
        if (flavours != 0)
            due.push_back({record_no, flavours});
    }
    return due;
}

static const CardedRecords &cards_of_day(const CardedDays &days, DayNumber day)
{
    static const CardedRecords none;
    auto known = days.partly.find(day);
    return known == days.partly.end() ? none : known->second;
}

// Whether any card of the days being carded is still to be written.
static bool any_card_due(CatchUpRun &days, const CardedDays &before)
{
    for (int k = 0; k < days.day_count; k++)
        if (!cards_due(days, k, cards_of_day(before, days.first_day + k)).empty())
            return true;
    return false;
}

// The user's name of a record, read again from the user file ("" where it
// cannot be read now), by a read of its own field alone.
static std::string user_name(CatchUpRun &days, long long record_no)
{
    if (days.names_file == NO_HANDLE) {
        PlatStat st;
        if (open_to_read(user_file_name(days.run), days.names_file, st).failed())
            return "";
    }
    unsigned char name[UserRecord::name_width] = {};
    size_t got = 0;
    if (plat_read_at(days.names_file, (record_no - 1) * UserRecord::length, name, sizeof name, got)
            .failed() ||
        got != sizeof name)
        return "";
    return fixed_field_text(name, UserRecord::name_width);
}

// WISHLY.DAY with the plan of the cards about to be written, day by day,
// oldest first, with the sizes of their screens now and the texts they may
// be, before the first of them; a record that cannot be written ends the
// run before any card.
static void save_planned_record(CatchUpRun &days, const CardedDays &before)
{
    WishlyRun &run = days.run;
    flush_cards_written(run); // the cards of the plan before, counted as written
    std::vector<DueCard> due;
    size_t at = 0;
    int k = -1;
    auto next_card = [&](PlannedCard &card) {
        while (at == due.size()) {
            if (++k == days.day_count)
                return false;
            due = cards_due(days, k, cards_of_day(before, days.first_day + k));
            at = 0;
        }
        const DueCard &user = due[at++];
        card = PlannedCard{
            days.first_day + k, user.record_no, user.flavours, user_name(days, user.record_no), {}};
        plan_screens(run.cards, birthday_card, run.host_dir,
                     trim_spaces(number_text(user.record_no)), user.flavours, card.screens);
        return true;
    };
    Status saved = write_planned_days(
        before, card_text_sums(run.cards, birthday_card, run.greeting_selector), next_card);
    if (saved.failed())
        show_error(
            {{"ERROR: WISHLY.DAY could not be written: ", failure_reason(saved, DAYS_FILE) + "."},
             {"       No card was written, as the run could not keep the days it carded."}});
}

// The screens written put on the disk, the screens' lock let go first: at
// the end of every run, so that a power cut after it loses no card, and
// with --catch-up before the record says they are written; where that fails, the record stays as it
// was (with the plan, which the next run judges by the screens).
static void flush_cards_written(WishlyRun &run)
{
    let_go_screens_lock(run.cards); // the flush may wait on the disk
    if (run.options.given("catch-up"))
        flush_screens_written(
            run.host_dir,
            {{"       WISHLY.DAY stays as it was: the next run tells by the screens which"},
             {"       cards they got."}});
    else
        flush_screens_written(
            run.host_dir,
            {{"       A power cut before the system writes them may lose this run's cards."}});
}

// The month and day of each day being carded, for the scan to look up.
// In a common year, the leap rule's day takes the birth date 02/29 too.
static void note_days_to_card(CatchUpRun &days)
{
    for (int k = 0; k < days.day_count; k++) {
        int month, day;
        month_and_day(days.first_day + k, month, day);
        days.day_of_birth_date[month][day] = k + 1;
        if (month == days.run.leap_month && day == days.run.leap_day &&
            !in_leap_year(days.first_day + k))
            days.day_of_birth_date[2][29] = k + 1;
    }
}

// A user born on the month and day of one of the days being carded (the
// birth date's first five bytes are that day's MM/DD) joins the birthdays
// (state: the --catch-up run's days).
static void note_birthday(void *state, long long record_no, const unsigned char *record)
{
    CatchUpRun &days = *static_cast<CatchUpRun *>(state);
    std::string_view date((const char *)record + UserRecord::birth_offset, 5);
    long long month, day;
    if (!whole_decimal(date.substr(0, 2), 12, month) || date[2] != '/' ||
        !whole_decimal(date.substr(3, 2), 31, day) || days.day_of_birth_date[month][day] == 0)
        return;
    DayBirthdays &born = days.birthdays[days.day_of_birth_date[month][day] - 1];
    if (record_no <= (long long)UINT32_MAX)
        born.records.push_back((uint32_t)record_no);
    else
        born.far_records.push_back(record_no);
}

static bool card_day(CatchUpRun &days, int k, CardedRecords &cards, bool &blank,
                     std::vector<KeptCard> &kept);

// Cards each day's birthdays, oldest day first, and returns the record
// after them: the last day up to which every day got all its cards (none
// can while records were left unread, or after a stop signal), and the
// cards written on each later day.
static CardedDays card_days(CatchUpRun &days, const CardedDays &before)
{
    CardedDays after;
    after.completed = days.first_day - 1;
    after.kept = before.kept;
    for (const auto &day : before.partly)
        if (day.first >= days.first_day)
            after.partly[day.first] = day.second;
    bool whole = !days.records_unread, blank = true;
    for (int k = 0; k < days.day_count; k++) {
        DayNumber day = days.first_day + k;
        bool carded = !stop_requested() && card_day(days, k, after.partly[day], blank, after.kept);
        whole = whole && carded;
        if (whole)
            after.completed = day;
    }
    if (!blank)
        print_line("");
    for (auto day = after.partly.begin(); day != after.partly.end();)
        day = day->first <= after.completed || day->second.empty() ? after.partly.erase(day)
                                                                   : std::next(day);
    return after;
}

static void note_cards_written(CatchUpRun &days, const std::vector<DueCard> &due,
                               const std::vector<unsigned char> &written, CardedRecords &cards);

// One day's row (day k from 0), then the card of each user born that day
// in the flavours it lacks; whether the day has all its cards now. The
// cards written join the day's cards only where the day did not get them
// all, so that a day carded in full holds none of them. blank tells
// whether the rows end in an empty one.
static bool card_day(CatchUpRun &days, int k, CardedRecords &cards, bool &blank,
                     std::vector<KeptCard> &kept)
{
    DayNumber day = days.first_day + k;
    std::vector<DueCard> due = cards_due(days, k, cards);
    std::string row = "Birthdays Of " + dos_date(day);
    blank = false;
    if (due.empty()) {
        print_line(row + (days.birthdays[k].size() == 0 ? ": None" : ": Carded Already"));
        return true;
    }
    print_line(row);
    bool whole = true;
    std::vector<unsigned char> written(due.size(), 0);
    for (size_t i = 0; i < due.size(); i++) {
        if (stop_requested()) {
            whole = false;
            break;
        }
        written[i] =
            (unsigned char)card_user(days.run, due[i].record_no, user_name(days, due[i].record_no),
                                     dos_date(day), due[i].flavours, &kept);
        blank = true;
        whole = whole && written[i] == due[i].flavours;
    }
    if (!whole)
        note_cards_written(days, due, written, cards);
    return whole;
}

// The cards of a day that did not get them all, as written (a card of the
// record's number under another name was another user's).
static void note_cards_written(CatchUpRun &days, const std::vector<DueCard> &due,
                               const std::vector<unsigned char> &written, CardedRecords &cards)
{
    for (size_t i = 0; i < due.size(); i++) {
        auto known = cards.find(due[i].record_no);
        if (written[i] == 0 && known == cards.end())
            continue;
        std::string name = user_name(days, due[i].record_no);
        CardedUser &carded = cards[due[i].record_no];
        if (carded.name != name)
            carded = CardedUser{name, 0};
        carded.flavours |= written[i];
        if (carded.flavours == 0)
            cards.erase(due[i].record_no);
    }
}

// The built-in birthday screen: a greeting, a framed banner that spells
// Happy B-Day in half-block letters, and three lines of wishes. The
// decorative run of the bottom border is a sun and a wish, 19 cells. It is
// made where the program is compiled.
static constexpr std::string birthday_screen(bool by_alias)
{
    return screen_text({
        by_alias ? "@CLS@@X0B@ALIAS@@X09," : "@CLS@@X0B@FIRST@@X09,",
        screen_row("@X0D <@X05(=*61)@X0D>"),
        screen_row("@X0D{ @X3B[@X0F  @X3B]@X0F( *27)@X3B[@X0B^^@X3B]@X0F( *8)@X3B[@X0B^^_( *15)"
                   "@X0D{"),
        screen_row("@X05| @X3B[@X0F  @X3B]@X0F  @X3B[@X0B^^@X3B]@X0F  @X3B[@X0B^]@X3B]@X0F  "
                   "@X3B[@X0B^]@X3B]@X0F  @X3B[@X0F  @X3B]@X0F   @X3B[@X0B__^( *8)@X3B[@X0F  "
                   "@X3B]@X0F  @X3B[@X0B^^@X3B]@X0F  @X3B[@X0F  @X3B]@X09   @X05|"),
        screen_row("@X05| @X3B[@X0B^^@X3B](@X0F  @X3B[@X0F  @X3B]*4)@X0F   @X3B[@X0F  @X3B]@X0F  "
                   "@X0B^^^^  @X3B[@X0F  @X3B](@X0F  @X3B[@X0F  @X3B]*2)@X09   @X05|"),
        screen_row("@X05| @X3B[@X0F  @X3B]@X0F  @X3B[@X0B_]@X3B](@X0F  @X3B[@X0B__@X3B]*3)@X0F   "
                   "@X3B[@X0B__@X3B]@X0F( *8)@X3B[@X0B__^  @X3B[@X0B_]@X3B]@X0F  @X3B[@X0B__@X3B]"
                   "@X09   @X05|"),
        screen_row("@X0D}( *13)@X3B[@X0F( *5)@X3B[@X0F( *5)@X0B___@X3B]@X0F( *27)@X0B___@X3B]@X09"
                   "   @X0D}"),
        screen_row("@X0D <@X05(=*34) @X0D*@X0BMany Happy Returns @X05(=*6)@X0D>"),
        "@X0D  @X0B@BOARDNAME@@X09's Records show that @X0B@BIRTHDATE@ @X09is your",
        "@X09  Birthday. We here at @X0B@BOARDNAME@ @X09wish to extend to you",
        "@X09  a Happy Birthday wish, and thank you for calling.",
    });
}

static constexpr std::string birthday_by_alias()
{
    return birthday_screen(true);
}

static constexpr std::string birthday_by_first_name()
{
    return birthday_screen(false);
}

// The birthday screen for the greeting selector: by alias for A.
static std::string build_birthday_screen(const std::string &selector)
{
    return selector == "A" ? compiled_text<birthday_by_alias>()
                           : compiled_text<birthday_by_first_name>();
}
