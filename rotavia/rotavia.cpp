// rotavia: the display-screen rotator. Replaces each configured destination
// screen in the host's DISPLAY directory with a screen picked at random from
// that destination's source directory, in each flavour the source has. A
// destination file's fourth value SET LIST has the source directory listed
// for its numbered screens instead of counted, and SET LIST NOREPEAT has
// the screen in place left out of the pick.

#include "banner.h"
#include "config.h"
#include "console.h"
#include "directory_lock.h"
#include "dos_names.h"
#include "files.h"
#include "pick.h"
#include "program.h"
#include "replacement.h"
#include "screens.h"
#include "text.h"

#include <algorithm>
#include <cstring>
#include <vector>

// What reading the master file or a destination file came to.
enum ReadOutcome { READ_DONE, READ_MISSING, READ_SHORT, READ_UNKNOWN_SETTING };

// Why the destination loop ended before its count: what a destination's
// rotation returns.
enum StopReason {
    STOP_NONE,
    STOP_SIGNALLED, // a stop signal came while a source was picked
    STOP_CONFIG_MISSING,
    STOP_CONFIG_SHORT,
    STOP_FIRST_SOURCE_MISSING,
    STOP_SOURCE_DRIVE_NOT_MAPPED,
    STOP_UNKNOWN_SETTING,
    STOP_EMPTY_SET,
    STOP_SOURCE_UNLISTED,
};

// The values of one destination file <k>.CFG: three, and a fourth that
// may set how the source is picked from.
struct DestinationConfig {
    std::string screen_name;  // base name in the host's DISPLAY directory
    std::string source_dir;   // holds 1.BBS, 2.BBS, ...
    std::string source_count; // number text; not used by a listed set
    std::string setting;      // the fourth value, "" for none
    bool listed = false;      // SET LIST: the source directory is listed
    bool no_repeat = false;   // NOREPEAT: the screen in place is left out
};

// What ended the destination loop before its count: the reason, and for a
// listed set's directory that could not be listed, why not.
struct RotationStop {
    StopReason reason = STOP_NONE;
    Status listing;
};

// One run of rotavia: ROTAVIA.MAS's values, the destination being rotated
// (its file's name and values) and what the picks share (the generator,
// the source directories listed); built by main and handed to every step.
struct RotaviaRun {
    std::string host_dir;
    std::string destination_count;
    std::string config_name; // <k>.CFG of the destination being rotated
    DestinationConfig destination;
    PickState picks;
};

static const ProgramDescription rotavia_program = {
    .name = "rotavia",
    .version = "10.0c",
    .summary = "replaces display screens with ones picked at random",
    .usage = "Run it in the directory that holds ROTAVIA.MAS and the destination files\n"
             "1.CFG, 2.CFG, ...\n",
    .exit_text = "Exiting....",
    .exit_colour_first = true,
};

// The configuration files, the probes and the console device use file 1.
static const int CONFIG_FILE = 1;

static const char *const MIDDLE_DOT = "\xFA";
static const char UP_GLYPH = 30, DOWN_GLYPH = 31;

// The directories found that a run keeps open from one destination to the
// next: those of DISPLAY's way and the last few sources.
static const size_t MOST_DIRECTORIES_HELD = 32;

static void reset_terminal();
static void show_banner();
static ReadOutcome read_master_file(RotaviaRun &run);
static RotationStop rotate_destination(RotaviaRun &run, long long k);
static ReadOutcome read_destination_config(RotaviaRun &run, long long k);
static void replace_destination_screen(const std::string &host, const std::string &screen_name,
                                       SourceScreen &source);
static void flush_rotated_directories();
[[noreturn]] static void report_stop_reason(const RotaviaRun &run, const RotationStop &stop);

// The whole run: banner, master file, one rotation per destination file,
// and the exit sequence on every path.
int main(int argc, char **argv)
{
    start_program(rotavia_program, argc, argv);
    reset_terminal();
    show_banner();
    print_line("");

    RotaviaRun run;
    ReadOutcome master = read_master_file(run);
    if (master == READ_SHORT)
        show_error({{"ERROR: ROTAVIA.MAS does not have enough lines. Check your setup and make"},
                    {"       sure this file is set up correctly."}});
    if (master == READ_MISSING && configuration_directory().empty())
        show_error({{"ERROR: ROTAVIA.MAS is missing. This file must be in the current"},
                    {"       directory when Rotavia runs."}});
    if (master == READ_MISSING)
        show_error({{"ERROR: ROTAVIA.MAS is missing. This file must be in the directory"},
                    {"       ", from_file(configuration_directory()), " when Rotavia runs."}});

    double count = number_value(run.destination_count);
    RotationStop stop;
    for (long long k = 1; (double)k <= count && !stop_requested(); k++) {
        stop = rotate_destination(run, k);
        if (stop.reason != STOP_NONE)
            break;
        dos_names().hold_at_most(MOST_DIRECTORIES_HELD);
    }
    flush_rotated_directories();
    report_stop_reason(run, stop);
}

// A line through the console device, beside the colour console, on file
// 1 and closed again; writing to the console does not fail.
static void write_console_device(const std::string &line)
{
    ignore_result(open_file("CON", MODE_WRITE, CONFIG_FILE), "the console device opens");
    ignore_result(write_line(CONFIG_FILE, line), "console output does not fail");
    ignore_result(close_file(CONFIG_FILE), "console output does not fail");
}

// Writes the attribute reset to the console device, beside the colour
// console, after one empty line.
static void reset_terminal()
{
    print_line("");
    write_console_device("\x1b[0;1;37m");
}

// Writes a glyph that the colour console would act on through the console
// device, then steps the console's cursor over it.
static void write_raw_glyph(char glyph)
{
    write_console_device(std::string(1, glyph));
    move_to_column(cursor_column() + 1);
}

// One row of letters with middle dots between them, as the logo's top and
// bottom rows.
static void print_dotted_row(const char *letters)
{
    static const int colours[6] = {15, 12, 4, 4, 12, 15};
    for (int i = 0; i < 6; i++) {
        const char letter[2] = {letters[i], 0};
        if (i > 0)
            print_pieces({{MIDDLE_DOT, 4}});
        print_pieces({{letter, colours[i]}});
    }
}

// Six rows: a compass in a frame of letters, with the title beside the
// first three.
static void show_banner()
{
    print_dotted_row("RANDOM");
    print_pieces({{"     R", 15},
                  {"otavia ", 7},
                  {"V", 15},
                  {"er", 7},
                  {". ", 15},
                  {"10", 11},
                  {".", 9},
                  {"0", 11},
                  {"c ", 9},
                  {"D", 15},
                  {"isplay ", 7},
                  {"S", 15},
                  {"creen ", 7},
                  {"R", 15},
                  {"otater", 7}});
    end_line();

    print_pieces({{"O", 15}, {"   \xDA", 15}});
    write_raw_glyph(UP_GLYPH);
    print_pieces({{"\xBF", 15}, {"   O", 12}});
    print_pieces({{"     F", 15},
                  {"or ", 7},
                  {"K", 15},
                  {"estro", 7},
                  {" or K", 15},
                  {"estro", 7},
                  {" P", 15},
                  {"ro ", 7},
                  {"V", 15},
                  {"ersion ", 7},
                  {"10", 11},
                  {".", 9},
                  {"0", 11},
                  {"+", 9}});
    end_line();

    print_pieces(
        {{"T", 4}, {"  <", 15}, {"\xC4", 12}, {"\xC5", 4}, {"\xC4", 12}, {">", 15}, {"  D", 4}});
    print_text("     ");
    print_suite_credit();
    end_line();

    print_pieces({{"O", 4}, {"   \xC0", 15}});
    write_raw_glyph(DOWN_GLYPH);
    print_pieces({{"\xD9", 15}, {"   E", 4}});
    end_line();

    print_pieces({{"R  SP\xFA"
                   "IN  R",
                   12}});
    end_line();

    print_dotted_row("SCREEN");
    end_line();
}

// Reads the host directory and the destination count from ROTAVIA.MAS,
// both before the test of either.
static ReadOutcome read_master_file(RotaviaRun &run)
{
    if (open_file("ROTAVIA.MAS", MODE_READ, CONFIG_FILE).failed())
        return READ_MISSING;
    ErrorFlag error_flag;
    error_flag.record(read_field(CONFIG_FILE, run.host_dir));
    error_flag.record(read_field(CONFIG_FILE, run.destination_count));
    run.host_dir = host_directory_value(run.host_dir);
    if (passed_byte_order_mark(CONFIG_FILE))
        note_byte_order_mark("ROTAVIA.MAS");
    ignore_result(close_file(CONFIG_FILE), "a configuration file is only read");
    return error_flag.is_set() ? READ_SHORT : READ_DONE;
}

static StopReason stop_of_read(ReadOutcome outcome);
static StopReason stop_of_pick(PickOutcome outcome);

// One destination: its file, its pick, its replaced screens and an empty
// line. Returns why the loop has to stop, STOP_NONE when it goes on.
static RotationStop rotate_destination(RotaviaRun &run, long long k)
{
    RotationStop stop;
    stop.reason = stop_of_read(read_destination_config(run, k));
    if (stop.reason != STOP_NONE)
        return stop;
    const DestinationConfig &destination = run.destination;
    SourceScreen source;
    PickOutcome picked = PICK_FOUND;
    if (destination.listed) {
        std::string now[SCREEN_FLAVOURS];
        for (int i = 0; i < SCREEN_FLAVOURS; i++)
            now[i] =
                screen_path(run.host_dir, destination.screen_name, screen_flavours[i].extension);
        picked = pick_listed_screen(run.picks, destination.source_dir, now, destination.no_repeat,
                                    source, stop.listing);
    } else {
        picked =
            pick_source_screen(run.picks, destination.source_dir, destination.source_count, source);
    }
    stop.reason = stop_of_pick(picked);
    if (stop.reason != STOP_NONE)
        return stop;
    replace_destination_screen(run.host_dir, destination.screen_name, source);
    print_line("");
    return stop;
}

// The reason a destination file that could not be read ends the loop.
static StopReason stop_of_read(ReadOutcome outcome)
{
    switch (outcome) {
    case READ_DONE:
        break;
    case READ_MISSING:
        return STOP_CONFIG_MISSING;
    case READ_SHORT:
        return STOP_CONFIG_SHORT;
    case READ_UNKNOWN_SETTING:
        return STOP_UNKNOWN_SETTING;
    }
    return STOP_NONE;
}

// The reason a pick that found no screen ends the loop.
static StopReason stop_of_pick(PickOutcome outcome)
{
    switch (outcome) {
    case PICK_FOUND:
        break;
    case PICK_FIRST_MISSING:
        return STOP_FIRST_SOURCE_MISSING;
    case PICK_DRIVE_NOT_MAPPED:
        return STOP_SOURCE_DRIVE_NOT_MAPPED;
    case PICK_STOPPED:
        return STOP_SIGNALLED;
    case PICK_EMPTY_SET:
        return STOP_EMPTY_SET;
    case PICK_UNLISTED:
        return STOP_SOURCE_UNLISTED;
    }
    return STOP_NONE;
}

static bool read_setting(const std::string &value, DestinationConfig &config);

// Reads the three values of <k>.CFG, and a fourth where the file has one.
// A short file is left open: the run ends right after.
static ReadOutcome read_destination_config(RotaviaRun &run, long long k)
{
    std::string &config_name = run.config_name;
    DestinationConfig &destination = run.destination;
    config_name = trim_spaces(number_text(k)) + ".CFG";
    if (open_file(config_name, MODE_READ, CONFIG_FILE).failed())
        return READ_MISSING;
    std::string *values[3] = {&destination.screen_name, &destination.source_dir,
                              &destination.source_count};
    for (std::string *value : values)
        if (read_field(CONFIG_FILE, *value).failed())
            return READ_SHORT;
    destination.source_dir = host_directory_value(destination.source_dir);
    if (passed_byte_order_mark(CONFIG_FILE))
        note_byte_order_mark(config_name);
    destination.setting.clear();
    ignore_result(read_field(CONFIG_FILE, destination.setting),
                  "a file of three values has no fourth");
    ignore_result(close_file(CONFIG_FILE), "a configuration file is only read");
    return read_setting(destination.setting, destination) ? READ_DONE : READ_UNKNOWN_SETTING;
}

// The fourth value: one whose first word is SET names how the source is
// picked from, SET LIST or SET LIST NOREPEAT, its words in any case and
// order between spaces; false for any other word after SET, a word twice,
// or no LIST. A value that does not begin with the word SET is ignored,
// as a file of three values may hold anything after them.
static bool read_setting(const std::string &value, DestinationConfig &config)
{
    config.listed = config.no_repeat = false;
    std::vector<std::string> words;
    for (size_t at = 0; at < value.size();) {
        size_t end = std::min(value.find(' ', at), value.size());
        if (end > at)
            words.push_back(ascii_capitals(value.substr(at, end - at)));
        at = end + 1;
    }
    if (words.empty() || words[0] != "SET")
        return true;
    for (size_t i = 1; i < words.size(); i++) {
        bool *set = words[i] == "LIST"       ? &config.listed
                    : words[i] == "NOREPEAT" ? &config.no_repeat
                                             : nullptr;
        if (set == nullptr || *set)
            return false;
        *set = true;
    }
    return config.listed;
}

// One flavour of a destination in a rotation: where it comes from and goes,
// and what became of it.
struct FlavourStep {
    std::string from, to;
    bool remove = false;   // the pick lacks this flavour: the destination's goes
    bool there = false;    // a flavour to remove that the destination has
    Status opened, copied; // for a flavour to remove, copied says whether it can go
    PreparedCopy copy;
};

static bool prepare_flavours(SourceScreen &source, const std::string &first, bool may_write,
                             Status locked, FlavourStep (&steps)[SCREEN_FLAVOURS]);
static void report_locked_flavours(const FlavourStep (&steps)[SCREEN_FLAVOURS], Status locked);
static bool report_unready_flavours(const FlavourStep (&steps)[SCREEN_FLAVOURS]);
static bool flush_flavours(FlavourStep (&steps)[SCREEN_FLAVOURS]);
static bool nothing_there(Status s);
static void put_flavours_in_place(FlavourStep (&steps)[SCREEN_FLAVOURS]);

// Puts each flavour of the picked source in place of the destination's:
// the .BBS always, .ANS and .RIP when the source has them; a flavour the
// source lacks is removed from the destination. A set is all or nothing:
// every flavour is first copied whole beside the destination, and every
// flavour to remove is looked at, while the run holds the lock of DISPLAY
// (so that another rotation's flavours never mix with these; when another
// run held it too long, the screen stays as it is and each flavour is
// reported). When any flavour cannot be made ready (a source that cannot
// be read, a full disk, a destination that may not be replaced or
// removed), each such flavour is named and the whole set stays as it was,
// since a mixed set is worse than an old one. Else the copies are flushed
// to the disk, and only then put in place one after another, a short step
// that no stop signal cuts; each copy put in place and each flavour
// removed has its line.
static void replace_destination_screen(const std::string &host, const std::string &screen_name,
                                       SourceScreen &source)
{
    DirectoryLock lock;
    std::string first = screen_path(host, screen_name, screen_flavours[0].extension);
    // Without the directory every copy below fails alone.
    Status locked = lock.take(first);
    bool may_write = !lock_keeps_screens(locked);
    if (locked.ok())
        sweep_stale_temporaries(first.substr(0, first.find_last_of("\\/")));
    FlavourStep steps[SCREEN_FLAVOURS];
    if (!prepare_flavours(source, first, may_write, locked, steps))
        return;
    if (!may_write)
        report_locked_flavours(steps, locked);
    else if (!report_unready_flavours(steps) && flush_flavours(steps))
        put_flavours_in_place(steps);
}

static std::string last_component(const std::string &name);

// Opens each flavour's source and copies it beside the destination (the
// .BBS named by `first`); a flavour that the pick lacks (one it may have
// and that is not there) is to be removed, and whether it can be is
// looked at. The directories of the source and of the destination are
// each found once for the three flavours (the source's by the pick, where
// it found it). False when a stop signal came: the copies made so far go
// again with the steps, and the set stays as it was.
static bool prepare_flavours(SourceScreen &source, const std::string &first, bool may_write,
                             Status locked, FlavourStep (&steps)[SCREEN_FLAVOURS])
{
    FoundDirectory &from_dir = source.dir, to_dir;
    if (!source.dir_found)
        find_file_directory(source.names[0], from_dir);
    find_file_directory(first, to_dir);
    const std::string base = first.substr(0, first.size() - strlen(screen_flavours[0].extension));
    for (int i = 0; i < SCREEN_FLAVOURS; i++) {
        if (stop_requested())
            return false;
        FlavourStep &step = steps[i];
        step.from = source.names[i];
        step.to = base + screen_flavours[i].extension;
        if (source.kinds[i] != SOURCE_ABSENT) {
            CopySource held;
            const CopySource &from = i == 0 && source.first.is_open() ? source.first : held;
            step.opened = &from == &held ? held.open(from_dir, last_component(step.from), step.from)
                                         : success();
            step.remove = step.opened.failed() && source.kinds[i] == SOURCE_IF_THERE &&
                          nothing_there(step.opened);
            if (!step.remove)
                step.copied =
                    !may_write ? locked
                    : step.opened.failed()
                        ? step.opened
                        : step.copy.prepare(from, to_dir, last_component(step.to), step.to);
        } else {
            step.remove = true;
        }
        if (step.remove) {
            step.opened = success();
            step.copied = may_write ? removable_file(step.to, step.there) : locked;
        }
    }
    return !stop_requested();
}

// The last component of a DOS name that ends in a flavour's extension:
// what follows its last separator.
static std::string last_component(const std::string &name)
{
    size_t separator = name.find_last_of("\\/");
    return separator == std::string::npos ? name : name.substr(separator + 1);
}

static void report_copy_failure(const FlavourStep &step, Status s);
static void report_removal_failure(const FlavourStep &step, Status s);

// Another run held the lock of DISPLAY: each flavour is named, a flavour
// to remove only where the destination has it; nothing changes.
static void report_locked_flavours(const FlavourStep (&steps)[SCREEN_FLAVOURS], Status locked)
{
    for (const FlavourStep &step : steps) {
        if (!step.remove)
            report_copy_failure(step, step.copied);
        else if (!nothing_there(probe_file(step.to, MODE_READ)))
            report_removal_failure(step, locked);
    }
}

// Names each flavour that could not be made ready, as a copy or a removal
// that failed, with its reason; whether there was one (then the whole set
// stays as it was).
static bool report_unready_flavours(const FlavourStep (&steps)[SCREEN_FLAVOURS])
{
    bool unready = false;
    for (const FlavourStep &step : steps) {
        if (step.copied.ok())
            continue;
        if (step.remove)
            report_removal_failure(step, step.copied);
        else
            report_copy_failure(step, step.copied);
        unready = true;
    }
    return unready;
}

// Flushes the set's copies before any is put in place; a flush that fails
// leaves the whole set as it was, each copy named with its reason.
static bool flush_flavours(FlavourStep (&steps)[SCREEN_FLAVOURS])
{
    PreparedCopy *copies[SCREEN_FLAVOURS];
    size_t count = 0;
    for (FlavourStep &step : steps)
        if (!step.remove)
            copies[count++] = &step.copy;
    Status flushed = flush_prepared_copies(copies, count);
    if (flushed.ok())
        return true;
    for (const FlavourStep &step : steps)
        if (!step.remove)
            report_copy_failure(step, flushed);
    return false;
}

// "Could Not Copy <source> To <destination>: <reason>", the reason of the
// source where it could not be opened, else of the destination.
static void report_copy_failure(const FlavourStep &step, Status s)
{
    report_failure(s, {"Could Not Copy ", from_file(step.from), " To ", from_file(step.to), ": ",
                       failure_reason(s, step.opened.failed() ? step.from : step.to)});
}

// "Could Not Remove <destination>: <reason>".
static void report_removal_failure(const FlavourStep &step, Status s)
{
    report_failure(s, {"Could Not Remove ", from_file(step.to), ": ", failure_reason(s, step.to)});
}

static void print_report_line(const std::string &source, const std::string &target);
static void print_removal_line(const std::string &source, const std::string &target);

// Puts the prepared copies in place and removes the flavours the pick
// lacks, in the flavours' order, without looking at a stop signal; reports
// each, and notes the directory for the flush at the run's end.
static void put_flavours_in_place(FlavourStep (&steps)[SCREEN_FLAVOURS])
{
    note_changed_directory(steps[0].to.substr(0, steps[0].to.find_last_of("\\/")));
    for (FlavourStep &step : steps) {
        if (step.remove && !step.there)
            continue;
        Status done = step.remove ? delete_file(step.to) : step.copy.put_in_place();
        if (done.ok() && step.remove)
            print_removal_line(step.from, step.to);
        else if (done.ok())
            print_report_line(step.from, step.to);
        else if (step.remove && !nothing_there(done))
            report_removal_failure(step, done);
        else if (!step.remove)
            report_copy_failure(step, done);
    }
}

// Whether a failure says that nothing is there: no file, no directory, no
// drive.
static bool nothing_there(Status s)
{
    return s.error == ERR_NOT_FOUND || s.error == ERR_PATH_NOT_FOUND ||
           s.error == ERR_DRIVE_NOT_MAPPED;
}

// "Removed <destination>: <source> Is Not There", in magenta: a flavour
// the pick lacks, taken out of the destination's set.
static void print_removal_line(const std::string &source, const std::string &target)
{
    set_colour(5);
    print_text("Removed ");
    print_data(target);
    print_text(": ");
    print_data(source);
    print_text(" Is Not There");
    end_line();
}

// "<source> -=> <destination>", the names in magenta, the arrow in blues
// and white; the colour stays magenta.
static void print_report_line(const std::string &source, const std::string &target)
{
    set_colour(5);
    print_data(source);
    print_pieces({{" -", 1}, {"=", 9}, {"> ", 15}});
    set_colour(5);
    print_data(target);
    end_line();
}

// Flushes each directory where screens were put in place or removed, once
// for the whole run after its last set, so that a run that ends with
// status 0 loses none of them to a power cut. A directory that cannot be
// flushed is named, and the run ends with exit status 1.
static void flush_rotated_directories()
{
    std::string directory;
    Status flushed = flush_changed_directories(directory);
    if (flushed.failed()) {
        report_failure(flushed, {"Could Not Flush ", from_file(directory), ": ",
                                 failure_reason(flushed, directory)});
        print_line("");
    }
}

// The error that ended the loop early, if any, then the exit sequence.
static void report_stop_reason(const RotaviaRun &run, const RotationStop &stop)
{
    const std::string &config_name = run.config_name;
    const DestinationConfig &destination = run.destination;
    switch (stop.reason) {
    case STOP_NONE:
    case STOP_SIGNALLED: // the exit sequence tells of the signal
        break;
    case STOP_CONFIG_MISSING:
        show_error(
            {{"ERROR: ", config_name, " is missing. Check your setup and make sure this file is"},
             {"       in ", searched_directory(), " when Rotavia loads."}});
    case STOP_CONFIG_SHORT:
        show_error(
            {{"ERROR: ", config_name, " does not have enough lines. Check your setup and make"},
             {"       sure this file is set up correctly."}});
    case STOP_FIRST_SOURCE_MISSING:
        show_not_found(
            {{"ERROR: The display screen ", from_file(destination.source_dir), "\\1.BBS"},
             {"       is missing. This File MUST exist for Rotavia to run correctly."},
             {"       If you have another n.BBS (and optionally n.ANS and n.RIP) file"},
             {"       in your ", from_file(destination.source_dir), " dir, you should rename"},
             {"       them to 1.BBS, 1.ANS, and 1.RIP."}},
            destination.source_dir + "\\1.BBS");
    case STOP_SOURCE_DRIVE_NOT_MAPPED:
        show_unmapped_drive(destination.source_dir, 2, config_name);
    case STOP_UNKNOWN_SETTING:
        show_error(
            {{"ERROR: ", config_name,
              " holds a setting Rotavia does not know: ", from_file(destination.setting)},
             {"       The fourth value may be SET LIST or SET LIST NOREPEAT (in any case)."}});
    case STOP_EMPTY_SET:
        show_error({{"ERROR: The source directory ", from_file(destination.source_dir),
                     " holds no numbered"},
                    {"       screen (1.BBS, 1.ANS, 1.RIP, 2.BBS, ...) for ", config_name,
                     " to pick from."}});
    case STOP_SOURCE_UNLISTED:
        show_error({{"ERROR: The source directory ", from_file(destination.source_dir),
                     " could not be listed:"},
                    {"       " + failure_reason(stop.listing, destination.source_dir) +
                         ". Check line 2 in your ",
                     config_name, " file."}});
    }
    exit_sequence();
}
