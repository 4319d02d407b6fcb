#pragma once

// Taking a run's cards out of a screen again. A card is found by the
// place and the bytes its run's record kept of it (its length and the
// FNV-1a hash of its bytes), and, where the run knows its bytes, at the
// nearest earlier place that holds them and that no card before it in
// the screen holds: another run's removal of a card before it moves it
// back, the host only adds after it. The screen is written anew into a
// temporary file beside it, held by this run: its bytes before each card
// and after it, a SAUCE record's size of the content set right where it
// counted the cards, flushed; the copy takes the screen's place in one
// rename (with the screen's owner, group and mode), unless the screen
// changed meanwhile. So a screen is either as it was or without the
// cards, and a copy's file identity, known before the rename, tells a
// later run which of the two a screen is. A dry run cuts its view of the
// screen instead, for its list. What belongs here: finding a run's cards
// in a screen and the rewrite without them; which cards are due, and
// their records, are the programs'.

#include "dos_names.h"
#include "errors.h"
#include "platform.h"

#include <memory>
#include <string>
#include <vector>

// A card of a run in a screen, as the run's record keeps it.
struct CardInScreen {
    long long offset = 0; // where it began when its run last knew
    long long length = 0;
    unsigned long long sum = 0; // the FNV-1a hash of its bytes
    // Its bytes where the run knows them (a text its card writer may
    // write), so that it is looked for before `offset` too; else only
    // `offset` is looked at.
    const std::string *text = nullptr;
    bool cut = false;     // to be taken out
    long long found = -1; // where the screen holds it now, -1 nowhere
};

// A file's identity within its file system (PlatStat's file: the inode,
// Windows' file index). The volume's number is left out: a file system
// mounted again, after a reboot or on another device, may get another.
struct FileIdentity {
    unsigned long long file = 0;
    bool operator==(const FileIdentity &other) const { return file == other.file; }
};
// The number in decimal, and that text read back.
std::string identity_text(const FileIdentity &id);
bool read_identity_text(const std::string &text, FileIdentity &id);

// The identity of a screen (a DOS name) as the host has it now;
// ERR_NOT_FOUND where it is missing.
Status screen_identity(const std::string &screen, FileIdentity &id);

// A screen's copy without some of its cards, made whole beside it first
// and put in its place later, so that a record can say which copy is
// about to take the place before it does.
class CardRemoval
{
public:
    CardRemoval();
    CardRemoval(const CardRemoval &) = delete;
    CardRemoval &operator=(const CardRemoval &) = delete;
    ~CardRemoval(); // a copy not put in place is removed

    // Opens the screen (a DOS name) for writing, never through a link,
    // finds each of its cards (their `found`), and writes the copy without
    // those to be cut that were found; none found makes no copy. Nothing
    // a reader of the screen sees changes.
    Status prepare(const std::string &screen, std::vector<CardInScreen> &cards);
    // Whether a copy is ready to take the screen's place.
    bool ready() const;
    // The screen's identity, and its copy's.
    FileIdentity screen() const;
    FileIdentity copy() const;
    // Puts the copy in place of the screen in one rename, or fails as it
    // was (ERR_CHANGED: another writer wrote the screen since it was read).
    Status put_in_place();
    void discard();

    struct Held; // the screen and its copy, open

private:
    std::unique_ptr<Held> held_;
};
