// rotavia: the display-screen rotator. Replaces each configured destination
// screen in the host's DISPLAY directory with a screen picked at random from
// that destination's source directory, in each flavour the source has.

#include "door.h"

#include "pick.h"

#include <algorithm>

// What reading the master file or a destination file came to.
enum ReadOutcome { READ_DONE, READ_MISSING, READ_SHORT };

// Why the destination loop ended before its count.
enum StopReason {
    STOP_NONE,
    STOP_CONFIG_MISSING,
    STOP_CONFIG_SHORT,
    STOP_FIRST_SOURCE_MISSING,
};

// The three values of one destination file <k>.CFG.
struct DestinationConfig {
    std::string screen_name;   // base name in the host's DISPLAY directory
    std::string source_dir;    // holds 1.BBS, 2.BBS, ...
    std::string source_count;  // number text
};

static const ProgramInfo rotavia_info = {
    PROGRAM_ROTAVIA, "rotavia", "10.0c",
    "replaces display screens with screens picked at random from source directories",
    "Run it with no arguments in the directory that holds ROTAVIA.MAS and the\n"
    "destination files 1.CFG, 2.CFG, ...\n",
};

// The configuration files, the probes and the console device use file 1.
static const int CONFIG_FILE = 1;
// What error_flag holds after a master file with too few values.
static const int MASTER_SHORT = 2;
static const long long CHUNK_SIZE = 32767;

static const char *const MIDDLE_DOT = "\xFA";
static const char UP_GLYPH = 30, DOWN_GLYPH = 31;

static std::string host_dir;
static std::string destination_count;
static StopReason stop_reason = STOP_NONE;
static std::string config_name;
static DestinationConfig destination;

[[noreturn]] static void run_rotation();
static void reset_terminal();
static void show_banner();
static ReadOutcome read_master_file();
static bool rotate_destination(long long k);
static ReadOutcome read_destination_config(long long k);
static void replace_destination_screen(const std::string &host,
                                       const std::string &screen_name,
                                       const SourceScreen &source);
static bool may_be_same_file(const std::string &a, const std::string &b);
static void print_report_line(const std::string &source, const std::string &target);
static void copy_screen_file(const std::string &source, const std::string &target);
static bool copy_chunks(int from, int to);
[[noreturn]] static void report_stop_reason();

int main(int argc, char **argv)
{
    start_door(rotavia_info, argc, argv);
    run_rotation();
}

// The whole run: banner, master file, one rotation per destination file,
// and the exit sequence on every path.
static void run_rotation()
{
    stop_reason = STOP_NONE;
    reset_terminal();
    show_banner();
    print_line("");

    ReadOutcome master = read_master_file();
    if (master == READ_SHORT)
        show_error({{"ERROR: ROTAVIA.MAS does not have enough lines. Check your setup and make"},
                    {"       sure this file is set up correctly."}});
    if (master == READ_MISSING)
        show_error({{"ERROR: ROTAVIA.MAS is missing. This file must be in the current"},
                    {"       directory when Rotavia runs."}});

    double count = number_value(destination_count);
    for (long long k = 1; (double)k <= count; k++)
        if (!rotate_destination(k))
            break;
    report_stop_reason();
}

// Writes the attribute reset to the console device, beside the colour
// console, after one empty line.
static void reset_terminal()
{
    print_line("");
    open_file("CON", MODE_WRITE, CONFIG_FILE);
    write_line(CONFIG_FILE, "\x1b[0;1;37m");
    close_file(CONFIG_FILE);
}

// Writes a glyph that the colour console would act on through the console
// device, then steps the console's cursor over it.
static void write_raw_glyph(char glyph)
{
    open_file("CON", MODE_WRITE, CONFIG_FILE);
    write_line(CONFIG_FILE, std::string(1, glyph));
    close_file(CONFIG_FILE);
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
    print_pieces({{"     R", 15}, {"otavia ", 7}, {"V", 15}, {"er", 7}, {". ", 15},
                  {"10", 11}, {".", 9}, {"0", 11}, {"c ", 9}, {"D", 15},
                  {"isplay ", 7}, {"S", 15}, {"creen ", 7}, {"R", 15},
                  {"otater", 7}});
    end_line();

    print_pieces({{"O", 15}, {"   \xDA", 15}});
    write_raw_glyph(UP_GLYPH);
    print_pieces({{"\xBF", 15}, {"   O", 12}});
    print_pieces({{"     F", 15}, {"or ", 7}, {"K", 15}, {"estro", 7}, {" or K", 15},
                  {"estro", 7}, {" P", 15}, {"ro ", 7}, {"V", 15}, {"ersion ", 7},
                  {"10", 11}, {".", 9}, {"0", 11}, {"+", 9}});
    end_line();

    print_pieces({{"T", 4}, {"  <", 15}, {"\xC4", 12}, {"\xC5", 4}, {"\xC4", 12},
                  {">", 15}, {"  D", 4}});
    print_text("     ");
    print_suite_credit();
    end_line();

    print_pieces({{"O", 4}, {"   \xC0", 15}});
    write_raw_glyph(DOWN_GLYPH);
    print_pieces({{"\xD9", 15}, {"   E", 4}});
    end_line();

    print_pieces({{"R  SP\xFA" "IN  R", 12}});
    end_line();

    print_dotted_row("SCREEN");
    end_line();
}

// Reads the host directory and the destination count from ROTAVIA.MAS;
// a short file leaves MASTER_SHORT in error_flag.
static ReadOutcome read_master_file()
{
    open_file("ROTAVIA.MAS", MODE_READ, CONFIG_FILE);
    if (error_flag > 0)
        return READ_MISSING;
    read_field(CONFIG_FILE, host_dir);
    read_field(CONFIG_FILE, destination_count);
    bool short_file = error_flag > 0;
    close_file(CONFIG_FILE);
    if (short_file) {
        error_flag = MASTER_SHORT;
        return READ_SHORT;
    }
    return READ_DONE;
}

// One destination: its file, its pick, its replaced screens and an empty
// line. False when the loop has to stop (stop_reason says why).
static bool rotate_destination(long long k)
{
    ReadOutcome outcome = read_destination_config(k);
    if (outcome == READ_MISSING) {
        stop_reason = STOP_CONFIG_MISSING;
        return false;
    }
    if (outcome == READ_SHORT) {
        stop_reason = STOP_CONFIG_SHORT;
        return false;
    }
    SourceScreen source;
    if (pick_source_screen(destination.source_dir, destination.source_count,
                           source) == PICK_FIRST_MISSING) {
        stop_reason = STOP_FIRST_SOURCE_MISSING;
        return false;
    }
    replace_destination_screen(host_dir, destination.screen_name, source);
    print_line("");
    error_flag = 0;
    return true;
}

// Reads the three values of <k>.CFG. A short file is left open: the run
// ends right after.
static ReadOutcome read_destination_config(long long k)
{
    config_name = trim_spaces(number_text(k)) + ".CFG";
    open_file(config_name, MODE_READ, CONFIG_FILE);
    if (error_flag > 0) {
        error_flag = 0;
        return READ_MISSING;
    }
    std::string *values[3] = {&destination.screen_name, &destination.source_dir,
                              &destination.source_count};
    for (std::string *value : values) {
        read_field(CONFIG_FILE, *value);
        if (error_flag > 0) {
            error_flag = 0;
            return READ_SHORT;
        }
    }
    close_file(CONFIG_FILE);
    return READ_DONE;
}

// Puts each flavour of the picked source in place of the destination's:
// the .BBS always, .ANS and .RIP when the source has them; a flavour the
// source lacks is removed from the destination. A destination that is the
// source itself, or that may not be written, is left as it is.
static void replace_destination_screen(const std::string &host,
                                       const std::string &screen_name,
                                       const SourceScreen &source)
{
    for (int i = 0; i < 3; i++) {
        const std::string &from = source.names[i];
        std::string to = screen_path(host, screen_name, screen_extensions[i]);
        bool present = i == 0 || probe_file(from, MODE_READ);
        error_flag = 0;
        if (!present) {
            delete_file(to);
            error_flag = 0;
            continue;
        }
        print_report_line(from, to);
        if (may_be_same_file(from, to) && same_file(from, to))
            continue;
        if (is_read_only(to))
            continue;
        copy_screen_file(from, to);
    }
}

// Whether two names end in the same file name, letters in either case:
// the source directory is then perhaps the DISPLAY directory itself, and
// only then is it worth asking the disk. A source that reaches the
// destination's file under another name (a link) is copied onto it
// through the temporary file, which leaves the same bytes.
static bool may_be_same_file(const std::string &a, const std::string &b)
{
    size_t cut_a = a.find_last_of("\\/:"), cut_b = b.find_last_of("\\/:");
    std::string name_a = cut_a == std::string::npos ? a : a.substr(cut_a + 1);
    std::string name_b = cut_b == std::string::npos ? b : b.substr(cut_b + 1);
    if (name_a.size() != name_b.size())
        return false;
    for (size_t i = 0; i < name_a.size(); i++) {
        char x = name_a[i], y = name_b[i];
        if (x >= 'a' && x <= 'z')
            x = (char)(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = (char)(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// "<source> -=> <destination>", the names in magenta, the arrow in blues
// and white; the colour stays magenta.
static void print_report_line(const std::string &source, const std::string &target)
{
    print_pieces({{source.c_str(), 5}, {" -", 1}, {"=", 9}, {"> ", 15}, {target.c_str(), 5}});
    end_line();
}

// Copies the source's bytes into a fresh file beside the destination and
// puts it in place only when every chunk went through, so that a failed
// copy leaves the destination as it was. All failures are silent. The
// caller has just probed the source (the pick its .BBS, the flavour step
// the others), so a binary open cannot create it.
static void copy_screen_file(const std::string &source, const std::string &target)
{
    int from = free_file_number();
    open_file(source, MODE_BINARY_READ, from);
    int to = free_file_number();
    std::string temp = open_temporary_file(target, to);
    bool copied = error_flag == 0 && copy_chunks(from, to);
    close_file(to);
    close_file(from);
    error_flag = 0;
    if (copied) {
        rename_file(temp, target);
        copied = error_flag == 0;
    }
    if (!copied && !temp.empty())
        delete_file(temp);
    error_flag = 0;
}

// Moves the whole file in chunks of 32767 bytes, each read into a buffer
// of spaces and written at the same position; false at the first chunk
// that fails.
static bool copy_chunks(int from, int to)
{
    long long remaining = file_length(from);
    long long chunks = remaining / CHUNK_SIZE + 1;
    std::string buffer;
    for (long long i = 1; i <= chunks; i++) {
        long long size = std::min(remaining, CHUNK_SIZE);
        long long position = (i - 1) * CHUNK_SIZE + 1;
        buffer.assign((size_t)size, ' ');
        read_bytes(from, position, buffer);
        write_bytes(to, position, buffer);
        remaining -= size;
        if (error_flag > 0)
            return false;
    }
    return true;
}

// The error that ended the loop early, if any, then the exit sequence.
static void report_stop_reason()
{
    switch (stop_reason) {
    case STOP_NONE:
        break;
    case STOP_CONFIG_MISSING:
        show_error({{"ERROR: ", config_name, " is missing. Check your setup and make sure this file is"},
                    {"       in your current directory when Rotavia loads."}});
    case STOP_CONFIG_SHORT:
        show_error({{"ERROR: ", config_name, " does not have enough lines. Check your setup and make"},
                    {"       sure this file is set up correctly."}});
    case STOP_FIRST_SOURCE_MISSING:
        show_error({{"ERROR: The display screen ", destination.source_dir, "\\1.BBS"},
                    {"       is missing. This File MUST exist for Rotavia to run correctly."},
                    {"       If you have another n.BBS (and optionaly n.ANS and n.RIP) file"},
                    {"       in your ", destination.source_dir, " dir, you should rename"},
                    {"       them to 1.BBS, 1.ANS, and 1.RIP."}});
    }
    exit_sequence();
}
