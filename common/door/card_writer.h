#pragma once

// The card writer that wishly and halloma share: what a card is made of,
// and the card written into the screens of a screen number.

#include "directory_lock.h"
#include "errors.h"
#include "screens.h"

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

// What a program's card is made of and what the console says of it.
struct CardDescription {
    // "WISHLY.BBS", in the current directory. A flavour may have a template
    // of its own, the same name with the flavour's extension ("WISHLY.ANS").
    const char *template_name;
    // "Happy Birthday Screen": a template's row reads "Using WISHLY.BBS For
    // Happy Birthday Screen".
    const char *template_for;
    const char *builtin_notice;   // "Using Internal Screen For Happy Birthday Screen"
    bool notice_per_join = false; // the template's row before each join, not once
    std::string (*builtin_screen)(const std::string &greeting_selector);
    const char *credit_line;
    bool credit_after_template = false;   // an empty line and the credit line follow the template
    bool credit_in_every_flavour = false; // else only in the flavour that carries credit
};

// What the cards of one run share, kept by the program's run and handed to
// each card: each template's probe and its text as the cards join it, each
// asked once for the run (the sysop puts his templates in place before a
// run, and a run of many cards would otherwise ask the working directory
// for each of them at every card), and the built-in screens with their
// footers, built once for each greeting.
struct CardCache {
    struct TemplateText {
        Status read;
        std::string text;
    };
    struct BuiltScreen {
        const CardDescription *card;
        std::string greeting_selector, screen;
        std::string text[2]; // without and with the credit line
    };
    // What each flavour of a card is made from: the template it takes (its
    // own, or the card's), or "" for the built-in screen; chosen from the
    // probes once for each card and set of flavours.
    struct Sources {
        const CardDescription *card;
        unsigned flavours;
        bool builtin; // the card's template did not open
        std::string templates[SCREEN_FLAVOURS];
        bool any_own = false; // a flavour has a template of its own
        // The console's rows of what each flavour is made from, and the
        // card's one row where no flavour has a template of its own.
        std::string notices[SCREEN_FLAVOURS];
        std::string notice;
    };
    std::map<std::string, Status> probed;
    std::map<std::string, TemplateText> texts;
    std::deque<BuiltScreen> built;
    std::deque<Sources> sources;
    // The screens' lock of the directory the last card went to, kept for
    // the next card while cards follow each other closely, so that a run
    // of many cards takes it once rather than at every card.
    DirectoryLock screens_lock;
    bool screens_locked = false;
    std::string locked_dir;     // the host directory whose lock is kept
    long long last_card_ns = 0; // when the last card was written (monotonic)
};

// A screen file that did not get its card in whole, and why (the lock, or
// the failure of its one write).
// Where a card landed in a flavour's screen: the place its text begins
// (-1 where it was not written, or its place cannot be told), the text's
// length and its 64-bit FNV-1a hash.
struct CardPlace {
    long long offset = -1;
    long long length = 0;
    uint64_t sum = 0;
};

struct UnwrittenScreen {
    std::string name; // the DOS name as built
    Status status;
    unsigned flavour; // its flavour's bit
};

// Writes one card into the screen files of a screen number, those of the
// flavours asked for, in one write each: into each flavour its own
// template when it can be opened, else the template joined when it can
// be opened, else the built-in screen, then the footer lines; a screen
// that cannot get the whole card stays as it was. Which template a card
// takes is its own probes' choice alone: what an earlier card, or an
// earlier step of the run, failed at has no part in it. The console's rows
// name what each flavour got: one row per flavour where any has its own
// template, else the card's rows of old. Returns the screen files that did not get the
// card in whole, those a stop signal kept from it too (ERR_STOPPED).
// places, where given (one for each flavour, by index), takes where each
// flavour's card landed.
std::vector<UnwrittenScreen>
write_card(CardCache &cache, const CardDescription &card, const std::string &host_dir,
           const std::string &screen_number, const std::string &greeting_selector,
           unsigned flavours = ALL_FLAVOURS, CardPlace *places = nullptr);
// Lets go of the screens' lock kept from the last card, so that another
// run may write them: at the end of the run's cards, and before anything
// that may wait (a flush, another lock).
void let_go_screens_lock(CardCache &cache);
// The same once no card has been written for a short while (20 ms), so
// that a run waiting for the lock gets in while the cards pause: asked
// between cards.
void let_go_idle_screens_lock(CardCache &cache);
// Of the flavours asked for, those whose card write_card joins to a
// template (the DOS copy's join, END_CARD_JOIN); it appends the others'.
// The templates' probes are the run's, asked once, so that the answer is
// the one its cards go by.
unsigned joined_flavours(CardCache &cache, const CardDescription &card, unsigned flavours);
// The flavours of the screens that write_card names as not written.
unsigned unwritten_flavours(const std::vector<UnwrittenScreen> &unwritten);

// The lines after a template in every flavour: an empty line and the
// credit line where the card puts them, and the pause line.
std::string template_footer(const CardDescription &card);
// The built-in screen of a card in a flavour, with its footer (the credit
// line where the card puts one there, and the pause line).
const std::string &builtin_card_text(CardCache &cache, const CardDescription &card,
                                     const ScreenFlavour &flavour,
                                     const std::string &greeting_selector);
