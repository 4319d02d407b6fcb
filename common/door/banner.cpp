// The banners: the suite's credit line, and the banner of wishly and
// halloma.

#include "banner.h"

#include "console.h"
#include "program.h"
#include "text.h"

// The host's version, as the banners name it.
static const char *const HOST_VERSION = "10.00";

// Who wrote the programs: initials bright white, the rest light grey.
void print_suite_credit()
{
    print_pieces({{"B", 15},
                  {"y ", 7},
                  {"T", 15},
                  {"he ", 7},
                  {"Q", 15},
                  {"uillmoor ", 7},
                  {"D", 15},
                  {"oor ", 7},
                  {"W", 15},
                  {"orks ", 7},
                  {"T", 15},
                  {"eam", 7}});
}

static void print_door_title(const ProgramDescription &p);

// The banner of the running program.
void print_door_banner()
{
    print_line("");
    print_door_title(running_program());
    end_line();
    print_suite_credit();
    end_line();
    print_line("");
}

static void print_word(const std::string &word);
static void print_version(const std::string &version);

// "<Name> (<alias>) <version> For Kestro/Pro 10.00": the initial of each
// word bright white and the rest light grey, the brackets and the slash
// bright white, each version light cyan with its point light blue.
static void print_door_title(const ProgramDescription &p)
{
    std::string name = p.name;
    print_word(ascii_capitals(name.substr(0, 1)) + name.substr(1));
    print_pieces({{" (", 15}});
    print_word(p.banner_alias);
    print_pieces({{") ", 15}});
    print_version(p.version);
    print_pieces({{" ", p.banner_gap_colour}});
    print_word("For ");
    print_word("Kestro");
    print_pieces({{"/", 15}});
    print_word("Pro ");
    print_version(HOST_VERSION);
}

// A word: its initial bright white, the rest light grey.
static void print_word(const std::string &word)
{
    set_colour(15);
    print_text(word.substr(0, 1));
    set_colour(7);
    print_text(word.substr(1));
}

// "10.00b": the digits and letters light cyan, the point light blue.
static void print_version(const std::string &version)
{
    size_t point = version.find('.');
    set_colour(11);
    print_text(version.substr(0, point));
    set_colour(9);
    print_text(".");
    set_colour(11);
    print_text(version.substr(point + 1));
}
