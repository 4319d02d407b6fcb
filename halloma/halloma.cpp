// halloma: the new-user welcome generator. Reads the host's drop file for
// the caller of the current call and appends a welcome screen to that
// caller's three display screens, named after the caller's number. With
// --wait it waits for a drop file the host is still writing; with --once
// it welcomes a drop file once only, and keeps the last one welcomed in
// HALLOMA.DAY.

#include "banner.h"
#include "card_landing.h"
#include "card_writer.h"
#include "config.h"
#include "console.h"
#include "files.h"
#include "kept_cards.h"
#include "platform.h"
#include "program.h"
#include "replacement.h"
#include "run_record.h"
#include "screen_rows.h"
#include "screens.h"
#include "text.h"
#include "today.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

static const ProgramOption halloma_options[] = {
    {.name = "once", .help = "welcome a drop file's caller once only (HALLOMA.DAY)"},
    {.name = "wait",
     .value = "SECONDS",
     .max = 3600,
     .help = "wait up to SECONDS for a drop file still being written"},
    {.name = "keep",
     .value = "DAYS",
     .max = MAX_KEEP_DAYS,
     .help = "take a welcome out again once older than DAYS (with --once)"},
    {}, // the end of the table
};

static const ProgramDescription halloma_program = {
    .name = "halloma",
    .version = "10.00b",
    .summary = "writes a welcome into the display screens of the current caller",
    .usage = "Run it in the directory that holds HALLOMA.CFG (and HALLOMA.BBS, the\n"
             "welcome template, if you have one).\n",
    .exit_text = "Exiting...",
    .exit_colour_first = false,
    .banner_alias = "Ambrelay",
    .banner_gap_colour = 11,
    .own_options = halloma_options,
};

static std::string build_welcome_screen(const std::string &selector);

static const CardDescription welcome_card = {
    .template_name = "HALLOMA.BBS",
    .template_for = "Welcome Screen",
    .builtin_notice = "Using Internal Screen For Welcome Screen",
    .notice_per_join = true,
    .builtin_screen = build_welcome_screen,
    .credit_line = "@X0FT@X07his @X0FS@X07creen @X0FG@X07enerated @X0FB@X07y @X0FH@X07alloma "
                   "@X0B10@X09.@X0B0 @X0FF@X07or @X0FK@X07estro @X0B10@X09.@X0B0",
    .credit_after_template = false,
    .credit_in_every_flavour = false,
};

// A welcome, as HALLOMA.DAY keeps it.
struct Welcome {
    bool any = false; // a caller was welcomed
    int16_t number = 0;
    unsigned flavours = 0;
    std::string hash;        // 16 hexadecimal digits
    bool whole_file = false; // the hash is of the drop file's bytes (the old format)
    // Of a welcome about to be written: each flavour's screen then.
    PlannedScreen screens[SCREEN_FLAVOURS];
};

// One run of halloma: what its options, HALLOMA.CFG and the drop file
// say, and with --once the welcome HALLOMA.DAY held and this one; built by
// main and handed to every step.
struct HallomaRun {
    RunOptions options;
    std::string host_dir;
    std::string drop_dir;
    std::string greeting_selector;
    int16_t caller_number = 0;
    std::string caller_name;
    Welcome last_welcome, this_welcome; // with --once
    CardCache cards;                    // what the run's card keeps of its sources
    DirectoryLock run_lock;             // with --once, the whole run's, on HALLOMA.CFG
    // With --keep, the welcomes kept to leave again (HALLOMA.DAY's KEEP
    // lines), those a run was about to take out when it ended (DROP lines
    // read), and those this run is about to (DROP lines written).
    std::vector<KeptCard> kept_welcomes;
    std::vector<DroppedCard> drops_read, drops_written;
};

static void read_halloma_config(HallomaRun &run);
static void await_drop_file(const HallomaRun &run, long seconds);
static void read_drop_file(HallomaRun &run);
static unsigned flavours_not_welcomed(HallomaRun &run);
static unsigned write_welcome_screens(HallomaRun &run, unsigned flavours, CardPlace *places);
static void record_welcome(HallomaRun &run, unsigned written, const CardPlace *places);
static void flush_welcome_written(const HallomaRun &run);

int main(int argc, char **argv)
{
    HallomaRun run;
    run.options = start_program(halloma_program, argc, argv);
    if (run.options.given("keep") && !run.options.given("once"))
        show_error({{"ERROR: --keep takes welcomes out again by HALLOMA.DAY, which only --once"},
                    {"       keeps. Give both."}});
    print_door_banner();
    read_halloma_config(run);
    set_colour(15);
    if (run.options.given("wait"))
        await_drop_file(run, run.options.value("wait"));
    read_drop_file(run);
    unsigned flavours = run.options.given("once") ? flavours_not_welcomed(run) : ALL_FLAVOURS;
    print_text("Creating Welcome File For ");
    print_data(run.caller_name);
    end_line();
    if (!stop_requested()) {
        // Where each flavour landed goes into HALLOMA.DAY: asked with --once.
        CardPlace places[SCREEN_FLAVOURS];
        unsigned written =
            write_welcome_screens(run, flavours, run.options.given("once") ? places : nullptr);
        if (run.options.given("once"))
            record_welcome(run, written, places);
        else
            flush_welcome_written(run);
    }
    print_line("");
    exit_sequence();
}

// The three lines of HALLOMA.CFG: host directory, drop-file directory and
// greeting selector, each normalised.
static void read_halloma_config(HallomaRun &run)
{
    std::vector<std::string> values;
    switch (read_config_file("HALLOMA.CFG", 3, values)) {
    case CONFIG_MISSING:
        show_error({{"ERROR: HALLOMA.CFG is missing. Check your setup and make sure this file is"},
                    {"       in ", searched_directory(), " when Halloma loads."}});
    case CONFIG_SHORT:
        show_error({{"ERROR: HALLOMA.CFG does not have enough lines. Check your setup and make"},
                    {"       sure this file is set up correctly."}});
    case CONFIG_READ:
        break;
    }
    run.host_dir = host_directory_value(values[0]);
    run.drop_dir = host_directory_value(values[1]);
    run.greeting_selector = values[2];
}

// The drop file's DOS name.
static std::string drop_file_name(const HallomaRun &run)
{
    return run.drop_dir + "\\KESTRO.SYS";
}

static bool first_line_pending(const std::string &bytes);
static bool lines_pending(const std::string &bytes);
static void show_unreadable_drop_file(const HallomaRun &run);

// How often a drop file is read again while it is waited for.
static const int DROP_FILE_POLL_MS = 100;

// With --wait: a drop file that is empty, or whose first line the host is
// still writing, is read again every DROP_FILE_POLL_MS until that line is
// whole or `seconds` have passed, and is then read as always. A stop
// signal ends the wait, and the run, at once.
static void await_drop_file(const HallomaRun &run, long seconds)
{
    long long deadline = plat_monotonic_ns() + seconds * 1000000000LL;
    for (bool shown = false;; shown = true) {
        std::string bytes;
        if (read_whole_file(drop_file_name(run), bytes).failed() || !lines_pending(bytes) ||
            plat_monotonic_ns() >= deadline)
            return;
        if (!shown) {
            print_text("Waiting Up To " + std::to_string(seconds) +
                       (seconds == 1 ? " Second For " : " Seconds For "));
            print_data(run.drop_dir);
            print_line("\\KESTRO.SYS");
        }
        plat_sleep_ms(DROP_FILE_POLL_MS);
        if (stop_requested())
            exit_sequence();
    }
}

// Whether a drop file's bytes may be the two lines the run reads (the
// caller's number, the caller's name) still being written: the first line
// as below, or a first line that names a caller and a second line that
// has no line end or end-of-file mark yet. What --once keys a welcome on
// is then what was waited for.
static bool lines_pending(const std::string &bytes)
{
    if (first_line_pending(bytes))
        return true;
    size_t end = bytes.find_first_of("\r\n\x1a");
    if (end == std::string::npos || bytes[end] == '\x1a')
        return false;
    std::string first;
    for (size_t i = 0; i < end; i++)
        if (bytes[i] != 0)
            first += bytes[i];
    first = trim_spaces(first);
    size_t digits = !first.empty() && (first[0] == '+' || first[0] == '-') ? 1 : 0;
    if (first.size() == digits ||
        first.find_first_not_of("0123456789", digits) != std::string::npos)
        return false; // no caller's number: refused without waiting
    size_t next = end + 1;
    if (bytes[end] == '\r' && next < bytes.size() && bytes[next] == '\n')
        next++;
    return bytes.find_first_of("\r\n\x1a", next) == std::string::npos;
}

// Whether a drop file's bytes may be a first line the host is still
// writing: no line end or end-of-file mark yet, and nothing but what a
// caller's number begins with (spaces, a sign, digits up to 32768, spaces
// after digits). Junk, and a first line that is whole, are read at once.
static bool first_line_pending(const std::string &bytes)
{
    std::string text;
    for (char c : bytes)
        if (c != 0) // as the reading of a field drops them
            text += c;
    if (text.find_first_of("\r\n\x1a") != std::string::npos)
        return false;
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos)
        return true;
    if (text[i] == '+' || text[i] == '-')
        i++;
    long long value;
    size_t digits = i;
    if (!parse_decimal(text, i, 32768, value))
        return false;
    return i == text.size() || (i > digits && text.find_first_not_of(' ', i) == std::string::npos);
}

// The caller's number and name from the first two lines of KESTRO.SYS. A
// first line that holds no caller's number (an empty or half-written drop
// file, junk) ends the run: the welcome would go into no caller's screens,
// or into another caller's. The name line is not tested: a name that
// cannot be read stays empty, and the welcome is written as always.
static void read_drop_file(HallomaRun &run)
{
    std::string path = drop_file_name(run);
    int n = free_file_number();
    Status opened = open_file(path, MODE_READ_SHARED, n);
    if (opened.error == ERR_DRIVE_NOT_MAPPED)
        show_unmapped_drive(path, 2, "HALLOMA.CFG");
    if (opened.failed())
        show_not_found({{"ERROR: ", from_file(run.drop_dir),
                         "\\KESTRO.SYS was not found. Check line 2 in your"},
                        {"       HALLOMA.CFG file."}},
                       path);
    Status number = read_field(n, run.caller_number);
    if (number.error == ERR_DEVICE_IO)
        show_unreadable_drop_file(run);
    if (number.error == ERR_PAST_END)
        show_error({{"ERROR: ", from_file(run.drop_dir),
                     "\\KESTRO.SYS is empty. It must name the caller on its"},
                    {"       first line, a whole number from -32768 to 32767."}});
    if (number.failed())
        show_error({{"ERROR: ", from_file(run.drop_dir),
                     "\\KESTRO.SYS does not name a caller. Its first line must"},
                    {"       be a whole number from -32768 to 32767."}});
    ignore_result(read_line(n, run.caller_name), "a drop file without its name line names no one");
    ignore_result(close_file(n), "the drop file is only read");
}

// The error of a drop file the disk would not give.
static void show_unreadable_drop_file(const HallomaRun &run)
{
    show_error({{"ERROR: ", from_file(run.drop_dir),
                 "\\KESTRO.SYS could not be read. Check line 2 in your"},
                {"       HALLOMA.CFG file."}});
}

// Appends the caller's welcome to the screen files of the flavours asked
// for, named after the caller's number: the template HALLOMA.BBS when it
// can be opened, else the built-in welcome screen with the credit footer
// in the .BBS file and the pause line alone in the others. Returns the
// flavours written; places, where given, takes where each landed.
static unsigned write_welcome_screens(HallomaRun &run, unsigned flavours, CardPlace *places)
{
    std::vector<UnwrittenScreen> unwritten = write_card(run.cards, welcome_card, run.host_dir,
                                                        trim_spaces(number_text(run.caller_number)),
                                                        run.greeting_selector, flavours, places);
    let_go_screens_lock(run.cards); // a run writes one welcome
    // The line that names whose welcome it was, built for a loss only.
    if (!unwritten.empty() && run.caller_name.empty())
        name_lost_card({"Could Not Welcome Caller " + std::to_string(run.caller_number) + ":"},
                       unwritten);
    else if (!unwritten.empty())
        name_lost_card({"Could Not Welcome ", from_file(run.caller_name), ":"}, unwritten);
    report_unwritten_screens(unwritten);
    return flavours & ~unwritten_flavours(unwritten);
}

// ---------------------------------------------------------------------------
// --once: HALLOMA.DAY holds the caller last welcomed, what the drop file
// named then (a hash of the caller's name line: the host writes the same
// lines several times over, each time with a new time stamp, and in steps
// that --wait waits out) and the flavours that got the welcome. Before a
// welcome is written, the record says which one is about to be (a plan),
// so that the run after one that was killed or lost its power tells by
// the screens whether it landed.

static const char *const WELCOME_FILE = "HALLOMA.DAY";
static const char *const WELCOME_FORMAT = "HALLOMA.DAY 2";
// The format before plans, whose hash is that of the drop file's bytes.
static const char *const OLD_WELCOME_FORMAT = "HALLOMA.DAY 1";

static Welcome read_welcome_record(HallomaRun &run, bool &had_plan);
static bool remove_kept_welcomes(HallomaRun &run);
static std::string caller_hash(const HallomaRun &run, bool whole_file);
static void save_welcome_record(HallomaRun &run, const Welcome &welcome, const Welcome *plan,
                                const char *then);

// The flavours of this drop file's welcome that are still to be written:
// all, unless HALLOMA.DAY names this caller and this name; when none is
// left, the run ends here. Before any screen is touched, the record takes
// the plan of this welcome, which tells that it can be written.
static unsigned flavours_not_welcomed(HallomaRun &run)
{
    // Two runs with --once take turns for the whole run, on HALLOMA.CFG:
    // the second reads HALLOMA.DAY only when the first has written it, so
    // no welcome is written twice.
    take_run_lock(run.run_lock, "HALLOMA.CFG", LOCK_BYTE_HALLOMA_RUN,
                  {{"ERROR: Another run of Halloma kept HALLOMA.CFG for 30 seconds. No welcome"},
                   {"       was written: that run welcomes the caller."}});
    sweep_stale_temporaries_beside(WELCOME_FILE);
    bool had_plan = false;
    Welcome &last_welcome = run.last_welcome, &this_welcome = run.this_welcome;
    last_welcome = read_welcome_record(run, had_plan);
    bool removed = remove_kept_welcomes(run);
    this_welcome.any = true;
    this_welcome.number = run.caller_number;
    this_welcome.hash = caller_hash(run, false);
    bool same = last_welcome.any && last_welcome.number == this_welcome.number &&
                last_welcome.hash == caller_hash(run, last_welcome.whole_file);
    this_welcome.flavours = same ? last_welcome.flavours : 0;
    if (this_welcome.flavours == ALL_FLAVOURS) {
        if (had_plan || removed) {
            flush_welcome_written(run);
            save_welcome_record(run, last_welcome, nullptr,
                                "The next run may write this welcome again.");
        }
        print_text("Welcome File For ");
        print_data(run.caller_name);
        print_line(" Was Written Already");
        print_line("");
        exit_sequence();
    }
    Welcome plan = this_welcome;
    plan.flavours = ALL_FLAVOURS & ~this_welcome.flavours;
    if (!run.options.dry_run) {
        plan_screens(run.cards, welcome_card, run.host_dir,
                     trim_spaces(number_text(run.caller_number)), plan.flavours, plan.screens);
        flush_welcome_written(run);
        save_welcome_record(run, last_welcome, &plan,
                            "No welcome was written: the run could not keep whom it welcomed.");
    }
    return plan.flavours;
}

static bool read_welcome_line(const std::string &line, const char *word, Welcome &welcome);
static unsigned landed_flavours(HallomaRun &run, const Welcome &plan,
                                const std::vector<CardTextSum> &texts);

// HALLOMA.DAY as the last run left it; none is no welcome yet. A plan
// left by a run that did not end counts for the flavours whose screens
// got its welcome. One that cannot be read or is damaged ends the run
// before any screen is touched.
static Welcome read_welcome_record(HallomaRun &run, bool &had_plan)
{
    Status status;
    int line = 0, taken = 0;
    size_t format = 0;
    Welcome welcome, plan;
    std::vector<CardTextSum> texts;
    bool planned = false, writes = false;
    auto take = [&](const std::string &text) {
        taken++;
        CardTextSum sum;
        if (!planned && !welcome.any && taken == 1 && read_welcome_line(text, "CALLER", welcome))
            return true;
        KeptCard kept;
        DroppedCard drop;
        if (!planned && run.drops_read.empty() && text.compare(0, 5, "KEEP ") == 0)
            return read_keep_line(text, kept) && (run.kept_welcomes.push_back(kept), true);
        if (!planned && text.compare(0, 5, "DROP ") == 0)
            return read_drop_line(text, drop) && (run.drops_read.push_back(drop), true);
        if (!planned)
            return planned = text == "PLAN";
        if (!writes && read_text_sum_line(text, sum)) {
            texts.push_back(sum);
            return true;
        }
        return !writes && (writes = read_welcome_line(text, "WRITE", plan));
    };
    RecordOutcome outcome = read_run_record(WELCOME_FILE, {WELCOME_FORMAT, OLD_WELCOME_FORMAT},
                                            format, take, status, line);
    switch (outcome) {
    case RECORD_MISSING:
        return Welcome();
    case RECORD_UNREADABLE:
        show_error(
            {{"ERROR: HALLOMA.DAY could not be read: ", failure_reason(status, WELCOME_FILE) + "."},
             {"       No welcome was written. Check the file and its permissions."}});
    case RECORD_DAMAGED:
    case RECORD_READ:
        break;
    }
    if (outcome == RECORD_READ && (format == 1 ? planned : planned != writes))
        line = taken + 2; // where its WRITE line should be
    if (outcome == RECORD_DAMAGED || line != 0)
        show_error(
            {{"ERROR: HALLOMA.DAY is damaged " +
              (line == 0 ? std::string("by its length") : "at line " + std::to_string(line)) +
              ". No welcome was written: mend the"},
             {"       file, or remove it to welcome this caller."}});
    welcome.whole_file = format == 1;
    had_plan = writes;
    if (writes) {
        unsigned landed = landed_flavours(run, plan, texts);
        if (landed != 0 && !(welcome.any && welcome.number == plan.number &&
                             welcome.hash == plan.hash && !welcome.whole_file))
            welcome = Welcome{true, plan.number, 0, plan.hash, false, {}};
        welcome.flavours |= landed;
    }
    return welcome;
}

// "CALLER <number> <flavours> <hash>", one space between each; or "WRITE",
// the welcome a run set out to write, the same and its flavours' screens
// then (sizes_text: each size, with what its write replaces where it
// replaces anything, "-" for one missing, joined by commas).
static bool read_welcome_line(const std::string &line, const char *word, Welcome &welcome)
{
    std::vector<std::string> words;
    for (size_t at = 0, space; at <= line.size(); at = space + 1) {
        space = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, space - at));
    }
    size_t count = std::string(word) == "WRITE" ? 5 : 4;
    long long value;
    if (words.size() != count || words[0] != word ||
        !whole_number(words[1], -32768, 32767, value) || std::to_string(value) != words[1] ||
        !read_flavours_text(words[2], welcome.flavours) || welcome.flavours == 0 ||
        words[3].size() != 16 ||
        words[3].find_first_not_of("0123456789ABCDEF") != std::string::npos ||
        (count == 5 && !read_sizes_text(words[4], welcome.flavours, welcome.screens)))
        return false;
    welcome.any = true;
    welcome.number = (int16_t)value;
    welcome.hash = words[3];
    return true;
}

static CardKeeping welcome_keeping(const HallomaRun &run);

// The flavours of the planned welcome whose screens got it; a screen that
// changed since without ending in it is named (this run writes it). With
// --keep, those that landed join the kept welcomes.
static unsigned landed_flavours(HallomaRun &run, const Welcome &plan,
                                const std::vector<CardTextSum> &texts)
{
    CardPlace places[SCREEN_FLAVOURS];
    unsigned landed =
        planned_flavours_landed(run.host_dir, trim_spaces(number_text(plan.number)), plan.flavours,
                                texts, plan.screens, "Welcome", places);
    if (run.options.given("keep") && !run.options.dry_run)
        keep_written_cards(welcome_keeping(run), run.kept_welcomes, today_number(), plan.number,
                           places, landed);
    return landed;
}

// What the removals of kept welcomes need of halloma: its screens, and
// that its cards are welcomes.
static CardKeeping welcome_keeping(const HallomaRun &run)
{
    return CardKeeping{run.host_dir, "Welcome", nullptr};
}

// The welcomes of the drops a run that did not end left settled, and with
// --keep each kept welcome older than DAYS taken out of its screen, the
// record taking the drops about to be made first. Whether the kept
// welcomes changed, so that the record is to be written again.
static bool remove_kept_welcomes(HallomaRun &run)
{
    CardKeeping keeping = welcome_keeping(run);
    keeping.save_record = [&run](const std::vector<DroppedCard> &drops) {
        if (run.options.dry_run)
            return;
        run.drops_written = drops;
        flush_welcome_written(run);
        save_welcome_record(run, run.last_welcome, nullptr,
                            "No welcome was taken out of its screen.");
        run.drops_written.clear();
    };
    return settle_and_remove_cards(keeping, run.kept_welcomes, run.drops_read,
                                   run.options.given("keep") ? run.options.value("keep") : -1,
                                   card_texts(run.cards, welcome_card, run.greeting_selector));
}

// The 64-bit FNV-1a hash of the caller's name as the second line gave it
// (whole_file: of the drop file's bytes, as the old format kept it), in
// 16 hexadecimal digits.
static std::string caller_hash(const HallomaRun &run, bool whole_file)
{
    std::string bytes = run.caller_name;
    if (whole_file && read_whole_file(drop_file_name(run), bytes).failed())
        show_unreadable_drop_file(run);
    uint64_t hash = fnv1a(FNV_START, bytes.data(), bytes.size());
    char text[20];
    snprintf(text, sizeof text, "%016llX", (unsigned long long)hash);
    return text;
}

// This welcome joins the record with the flavours it wrote, once they are
// on the disk (with --keep, each flavour written is kept to leave again);
// a welcome that wrote none leaves the record as it was but for its plan.
static void record_welcome(HallomaRun &run, unsigned written, const CardPlace *places)
{
    flush_welcome_written(run);
    run.this_welcome.flavours |= written;
    if (run.options.given("keep") && !run.options.dry_run)
        keep_written_cards(welcome_keeping(run), run.kept_welcomes, today_number(),
                           run.caller_number, places, written);
    save_welcome_record(run, written != 0 ? run.this_welcome : run.last_welcome, nullptr,
                        "The next run may write this welcome again.");
}

// The screens written put on the disk: at the end of every run, so that a
// power cut after it loses no welcome, and with --once before the record
// says so; where that fails, the record stays with its plan, which the
// next run judges.
static void flush_welcome_written(const HallomaRun &run)
{
    if (run.options.given("once"))
        flush_screens_written(
            run.host_dir,
            {{"       HALLOMA.DAY stays as it was: the next run tells by the screens"},
             {"       whether they got the welcome."}});
    else
        flush_screens_written(
            run.host_dir,
            {{"       A power cut before the system writes it may lose this welcome."}});
}

static std::string welcome_line(const char *word, const Welcome &welcome)
{
    return std::string(word) + " " + std::to_string(welcome.number) + " " +
           flavours_text(welcome.flavours) + " " + welcome.hash;
}

// Replaces HALLOMA.DAY, with the plan of a welcome about to be written
// where one is given; a record that cannot be written ends the run, with
// what that means for the welcome on the message's second line.
static void save_welcome_record(HallomaRun &run, const Welcome &welcome, const Welcome *plan,
                                const char *then)
{
    RecordWriter record;
    Status saved = record.begin(WELCOME_FILE, WELCOME_FORMAT);
    if (saved.ok()) {
        if (welcome.any && !welcome.whole_file)
            record.line(welcome_line("CALLER", welcome));
        for (const KeptCard &card : run.kept_welcomes)
            record.line(keep_line(card));
        for (const DroppedCard &drop : run.drops_written)
            record.line(drop_line(drop));
        if (plan != nullptr) {
            record.line("PLAN");
            for (const CardTextSum &sum :
                 card_text_sums(run.cards, welcome_card, run.greeting_selector))
                record.line(text_sum_line(sum));
            record.line(welcome_line("WRITE", *plan) + " " +
                        sizes_text(plan->flavours, plan->screens));
        }
        saved = record.finish();
    }
    if (saved.failed())
        show_error({{"ERROR: HALLOMA.DAY could not be written: ",
                     failure_reason(saved, WELCOME_FILE) + "."},
                    {"       ", then}});
}

// The built-in welcome screen: a greeting, a framed banner that spells
// Welcome in half-block letters, and three lines of welcome that name the
// board. The decorative run of the bottom rule is a sun and a greeting,
// 19 cells. The caller is greeted by alias or by first name. It is made
// where the program is compiled.
static constexpr std::string welcome_screen(bool by_alias)
{
    return screen_text({
        by_alias ? "@CLS@@X0B@ALIAS@@X09," : "@CLS@@X0B@FIRST@@X09,",
        screen_row("@X09 @X0D<@X05(=*57)@X0D>"),
        screen_row("@X0D{( *6)@X3B[@X0F  @X3B]@X0F  @X3B]@X0F( *8)@X3B[@X0B^( *36)@X0D{"),
        screen_row("@X05|( *6)@X3B[@X0F  @X3B]@X0F  @X3B]@X0F  @X3B[@X0B^^@X3B]@X0F  @X3B[@X0F    "
                   "@X3B[@X0B^^@X3B]@X0F  @X3B[@X0B^]@X3B]@X0F  @X3B[@X0B[^@X3B]@X0B[^@X3B]@X0F  "
                   "@X3B[@X0B^^@X3B]@X0F( *8)@X05|"),
        screen_row("@X05|( *6)@X3B[@X0F  @X3B]@X0F  @X3B]@X0F  @X3B[@X0B[_@X3B]@X0F  @X3B[@X0F    "
                   "@X3B[@X0F( *5)@X3B[@X0F  @X3B]@X0F  @X3B[@X0F  @X3B]@X0F  @X3B]@X0F  "
                   "@X3B[@X0B[_@X3B]@X0F( *8)@X05|"),
        screen_row("@X05|( *6)@X3B[@X0B[_@X3B]@X0B[_@X3B]@X0F  @X3B[@X0B___  @X3B[@X0B_]  "
                   "@X3B[@X0B__@X3B]@X0F  @X3B[@X0B__@X3B]@X0F  @X3B[@X0F  @X3B]@X0F  @X3B]@X0F  "
                   "@X3B[@X0B___( *8)@X05|"),
        screen_row("@X0D}( *59)}"),
        screen_row("@X0D <@X05(=*30) @X0D*@X0BGlad You Found Us! @X05(=*6)@X0D>"),
        "@X0D  @X0B@BOARDNAME@@X09's Records show that you are a new user.",
        "@X09  We here at @X0B@BOARDNAME@ @X09wish to extend to you a warm",
        "@X09  welcome, and thank you for calling.",
    });
}

static constexpr std::string welcome_by_alias()
{
    return welcome_screen(true);
}

static constexpr std::string welcome_by_first_name()
{
    return welcome_screen(false);
}

// The welcome for the greeting selector: by alias for A.
static std::string build_welcome_screen(const std::string &selector)
{
    return selector == "A" ? compiled_text<welcome_by_alias>()
                           : compiled_text<welcome_by_first_name>();
}
