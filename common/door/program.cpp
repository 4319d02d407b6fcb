// The start and the end of every run.

#include "program.h"

#include "console.h"
#include "directory_lock.h"
#include "dos_names.h"
#include "dry_run.h"
#include "files.h"
#include "flushes.h"
#include "platform.h"
#include "text.h"

#include <algorithm>
#include <getopt.h>

static const ProgramDescription *running = nullptr;
static RunOptions options;
static int exit_status = 0;
static std::string configuration_dir; // "" when it is where the program started

static void print_plain(const std::string &s)
{
    plat_write_stdout(s.data(), s.size());
}

[[noreturn]] static void refuse(const std::string &problem)
{
    std::string name = running->name;
    std::string text =
        name + ": " + problem + "\nTry '" + name + " --help' for more information.\n";
    plat_write_stderr(text.data(), text.size());
    plat_exit(2);
}

static std::string own_options_help(const ProgramDescription &p);

[[noreturn]] static void show_help()
{
    const ProgramDescription &p = *running;
    print_plain(std::string("Usage: ") + p.name + " [OPTION]...\n" + p.name + " " + p.version +
                " " + p.summary + ".\n\n" + p.usage +
                "\nOptions:\n"
                "  -n, --dry-run        do everything but change a file; list what would change\n"
                "  -q, --quiet          show nothing but error messages and a dry run's list\n"
                "  -C, --directory=DIR  run as if started in DIR\n" +
                own_options_help(p) +
                "  -h, --help           show this text\n"
                "  -V, --version        show the version and the licence\n"
                "\nExit status: 0 when the run did its job, 1 after an error message or when\n"
                "a screen could not be written as meant (or user records could not be read),\n"
                "2 for a command line it refused, 128+N when stopped by signal N.\n");
    plat_exit(0);
}

// The --help lines of the program's own options, in the column of the
// others.
static std::string own_options_help(const ProgramDescription &p)
{
    std::string text;
    for (const ProgramOption *o = p.own_options; o != nullptr && o->name != nullptr; o++) {
        std::string form = std::string("      --") + o->name;
        if (o->value != nullptr)
            form += std::string("=") + o->value;
        text += form + std::string(form.size() < 21 ? 23 - form.size() : 2, ' ') + o->help + "\n";
    }
    return text;
}

[[noreturn]] static void show_version()
{
    const ProgramDescription &p = *running;
    print_plain(std::string(p.name) + " " + p.version + "\nKestro door utilities " +
                DOOR_SUITE_VERSION +
                "\nCopyright (c) 2026 The Quillmoor Door Works Team\n"
                "MIT License: free to use, copy, change and share, without warranty.\n");
    plat_exit(0);
}

// A long option stands for its short one plus LONG_FORM, so that a refusal
// can tell "--quiet=1" from "-q"; a program's own option k is OWN_FORM + k.
static const int LONG_FORM = 0x100, OWN_FORM = 0x200;

static std::vector<struct option> long_options_of(const ProgramDescription &p);
static void take_own_option(const ProgramOption &o, const char *value);

// The options of every program and the program's own; arguments that do
// not begin with "-" are ignored, as a batch file may pass a node number.
static void read_command_line(int argc, char **argv)
{
    std::vector<struct option> long_options = long_options_of(*running);
    std::string directory;
    bool change_directory = false;
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, ":hVnqC:", long_options.data(), nullptr)) != -1;) {
        if (c >= (LONG_FORM | OWN_FORM)) {
            take_own_option(running->own_options[c - (LONG_FORM | OWN_FORM)], optarg);
            continue;
        }
        switch (c & ~LONG_FORM) {
        case 'h':
            show_help();
        case 'V':
            show_version();
        case 'n':
            options.dry_run = true;
            break;
        case 'q':
            options.quiet = true;
            break;
        case 'C':
            directory = optarg;
            change_directory = true;
            break;
        case ':':
            refuse("option '" + visible_text(argv[optind - 1]) + "' needs a value");
        default:
            if (optopt & LONG_FORM)
                refuse("option '" + visible_text(argv[optind - 1]) + "' takes no value");
            if (optopt != 0)
                refuse("unknown option '-" + visible_text(std::string(1, (char)optopt)) + "'");
            refuse("unknown option '" + visible_text(argv[optind - 1]) + "'");
        }
    }
    if (change_directory && directory.empty())
        refuse("option '--directory' needs a value");
    // A relative DOS_DRIVE_X names a directory from where the program was
    // started, not from the directory of -C.
    anchor_drive_map();
    std::string started_in = plat_cwd();
    Status entered = change_directory ? plat_chdir(directory) : success();
    if (entered.error == ERR_NOT_FOUND)
        entered = failure(ERR_PATH_NOT_FOUND); // "The Directory Does Not Exist"
    if (entered.failed())
        refuse("cannot enter the directory '" + visible_text(directory) +
               "': " + status_reason(entered));
    if (change_directory && plat_cwd() != started_in)
        configuration_dir = plat_cwd();
}

// getopt_long's table: the options of every program, then the program's
// own.
static std::vector<struct option> long_options_of(const ProgramDescription &p)
{
    std::vector<struct option> table = {
        {"help", no_argument, nullptr, LONG_FORM + 'h'},
        {"version", no_argument, nullptr, LONG_FORM + 'V'},
        {"dry-run", no_argument, nullptr, LONG_FORM + 'n'},
        {"quiet", no_argument, nullptr, LONG_FORM + 'q'},
        {"directory", required_argument, nullptr, LONG_FORM + 'C'},
    };
    for (int k = 0; p.own_options != nullptr && p.own_options[k].name != nullptr; k++)
        table.push_back({p.own_options[k].name,
                         p.own_options[k].value != nullptr ? required_argument : no_argument,
                         nullptr, LONG_FORM | OWN_FORM | k});
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
}

// Notes one of the program's own options; a value must be a whole number
// from 0 to the option's highest.
static void take_own_option(const ProgramOption &o, const char *value)
{
    long long number = 0;
    if (o.value != nullptr) {
        std::string text = value;
        if (!whole_decimal(text, o.max, number))
            refuse("option '--" + std::string(o.name) + "' takes a whole number from 0 to " +
                   std::to_string(o.max) + ", not '" + visible_text(text) + "'");
    }
    options.own[o.name] = number;
}

RunOptions start_program(const ProgramDescription &program, int argc, char **argv)
{
    running = &program;
    plat_start();
    plat_utf8_arguments(argc, argv);
    read_command_line(argc, argv);
    start_console(options.quiet);
    dry_run().set_active(options.dry_run);
    plat_catch_stop_signals();
    return options;
}

const ProgramDescription &running_program()
{
    return *running;
}

std::string configuration_directory()
{
    return configuration_dir;
}

MessagePiece searched_directory()
{
    return configuration_dir.empty() ? MessagePiece("your current directory")
                                     : from_file(configuration_dir);
}

// One line of a message, its pieces as items, ended.
static void print_message_line(const MessageLine &line)
{
    for (const MessagePiece &piece : line) {
        if (piece.from_file)
            print_data(piece.text);
        else
            print_text(piece.text);
    }
    end_line();
}

void show_error(const std::vector<MessageLine> &lines)
{
    mute_console(false);
    set_colour(12);
    begin_priority_rows(3);
    for (const MessageLine &line : lines)
        print_message_line(line);
    end_priority_rows();
    mute_console(options.quiet);
    exit_status = 1;
    exit_sequence();
}

// A path with every backslash a slash: two spellings of one path that
// differ only in their separators are the same to a sysop.
static std::string with_slashes(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

void show_not_found(std::vector<MessageLine> lines, const std::string &dos_name)
{
    // A drive mapped to a directory that is not there: the mapping is the
    // mistake, not the line of the configuration.
    char drive = canonical_dos_name(dos_name).drive;
    std::string mapped;
    if (drive != 0 && missing_drive_directory(drive, mapped)) {
        std::string letter(1, drive);
        show_error({{"ERROR: DOS_DRIVE_" + letter + " names ", from_file(mapped), ","},
                    {"       which is not a directory. Set DOS_DRIVE_" + letter +
                     " to the directory of drive " + letter + ":."}});
    }
    std::string native = host_path_looked_for(dos_name);
    if (!native.empty() && with_slashes(native) != with_slashes(dos_name))
        lines.push_back({"       The file looked for is ", from_file(native), "."});
    show_error(lines);
}

void show_unmapped_drive(const std::string &dos_name, int config_line,
                         const std::string &config_file)
{
    std::string drive(1, canonical_dos_name(dos_name).drive);
    show_error({{"ERROR: Drive " + drive + ": is not mapped. Set DOS_DRIVE_" + drive +
                 " to the directory of drive " + drive + ":,"},
                {"       or check line " + std::to_string(config_line) + " in your ", config_file,
                 " file."}});
}

void flush_screens_written(const std::string &host_dir, const std::vector<MessageLine> &then)
{
    if (dry_run().active())
        return;
    Status flushed = flush_written();
    if (flushed.ok())
        return;
    std::vector<MessageLine> lines = {{"ERROR: The screens written could not be put on the disk: ",
                                       failure_reason(flushed, host_dir + "\\DISPLAY") + "."}};
    lines.insert(lines.end(), then.begin(), then.end());
    show_error(lines);
}

void note_incomplete_run()
{
    exit_status = 1;
}

std::string failure_reason(Status status, const std::string &dos_name)
{
    return status_reason(status, canonical_dos_name(dos_name).drive);
}

void report_failure(Status status, const MessageLine &line)
{
    if (status.error == ERR_STOPPED)
        return;
    mute_console(false);
    set_colour(12);
    begin_priority_rows(4);
    print_message_line(line);
    end_priority_rows();
    mute_console(options.quiet);
    note_incomplete_run();
}

void report_unwritten_screens(const std::vector<UnwrittenScreen> &unwritten)
{
    bool named = false;
    for (const UnwrittenScreen &screen : unwritten) {
        report_failure(screen.status, {"Could Not Write ", from_file(screen.name), ": ",
                                       failure_reason(screen.status, screen.name)});
        named = named || screen.status.error != ERR_STOPPED;
    }
    if (named)
        set_colour(15);
}

void name_lost_card(const MessageLine &whose, const std::vector<UnwrittenScreen> &unwritten)
{
    if (!options.quiet)
        return;
    for (const UnwrittenScreen &screen : unwritten)
        if (screen.status.error != ERR_STOPPED) {
            report_failure(screen.status, whose);
            return;
        }
}

void report_untold_screen(const std::string &screen, const std::string &what)
{
    report_notice(
        {"Could Not Tell Whether ", from_file(screen), " Got Its " + what + ": It Changed Since"});
}

void print_message(const MessageLine &line)
{
    set_colour(15);
    print_message_line(line);
}

void report_notice(const MessageLine &line)
{
    mute_console(false);
    set_colour(14);
    print_message_line(line);
    mute_console(options.quiet);
    set_colour(15);
}

unsigned planned_flavours_landed(const std::string &host_dir, const std::string &screen_number,
                                 unsigned flavours, const std::vector<CardTextSum> &texts,
                                 const PlannedScreen *screens, const std::string &what,
                                 CardPlace *places)
{
    unsigned landed = 0;
    for (const ScreenFlavour &flavour : screen_flavours) {
        unsigned bit = flavour_bit(flavour);
        if ((flavours & bit) == 0)
            continue;
        int i = (int)(&flavour - screen_flavours);
        CardLanded told = card_landed(host_dir, screen_number, bit, texts, screens[i],
                                      places != nullptr ? &places[i] : nullptr);
        if (told == CARD_LANDED)
            landed |= bit;
        else if (told == CARD_UNTOLD)
            report_untold_screen(screen_path(host_dir, screen_number, flavour.extension), what);
    }
    return landed;
}

bool stop_requested()
{
    return plat_stop_signal() != 0;
}

// What a dry run would have changed, one line per file.
static void list_dry_run_changes()
{
    std::vector<DryRunChange> changes = dry_run().changes();
    mute_console(false);
    set_colour(7);
    if (changes.empty()) {
        print_line("Dry run: nothing was changed, and no file would have been.");
        return;
    }
    print_line("Dry run: nothing was changed. These files would have been:");
    for (const DryRunChange &change : changes) {
        print_text("  ");
        print_data(change.name);
        print_text(": " + change.action);
        print_data(change.source);
        end_line();
    }
}

void take_run_lock(DirectoryLock &lock, const std::string &configuration_file, LockByte byte,
                   const std::vector<MessageLine> &refusal)
{
    Status locked = lock.take_run(configuration_file, byte);
    if (locked.error == ERR_STOPPED)
        exit_sequence();
    if (locked.error == ERR_LOCKED)
        show_error(refusal);
    if (locked.failed())
        show_error({{"ERROR: The lock file ", LOCK_FILE_NAME, " beside ", configuration_file,
                     " cannot be opened:"},
                    {"       ", failure_reason(locked, configuration_file), "."}});
}

void exit_sequence()
{
    if (running->exit_colour_first) {
        set_colour(9);
        print_line("");
    } else {
        print_line("");
        set_colour(9);
    }
    print_line(running->exit_text);
    close_all_files();
    if (options.dry_run)
        list_dry_run_changes();
    finish_console();
    int sig = plat_stop_signal();
    plat_exit(sig != 0 ? 128 + sig : exit_status);
}
