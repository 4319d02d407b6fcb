#pragma once

// Writing at a screen file's end: a card, appended or joined to a screen as
// the DOS copy joins a template to it. Where
// the text goes is planned by screen_end.h from the file's last bytes as
// they are at that moment; the text then goes out in one write: at the
// file's end when nothing is taken away, so that what other writers added
// meanwhile stays in front of it, else over the old end in one positioned
// write (cut to length only where the new end is the shorter). A write
// that fails puts the file back as it was, or says that it could not. A
// dry run gets the same plan on its view of the file. What belongs here:
// every write that lands at a screen's end; reading and writing by
// position stay in files.h.

#include "dos_names.h"
#include "errors.h"
#include "platform.h"

#include <string>

// What goes at a screen's end.
enum EndKind {
    END_APPEND,    // over a mark in the last 128 bytes of the content, before a SAUCE block
    END_CARD_JOIN, // the DOS copy's join and the footer after it: the content up to
                   // its first mark, the text, and the SAUCE block if it had one
};

// The text a template brings to a join: its content without a SAUCE
// block, up to its first end-of-file mark; read through a link.
Status read_template_text(const std::string &name, std::string &text);

// A card at the end of a screen (a DOS name), in one write. Joined
// (END_CARD_JOIN), it follows the join's rules: the screen's content up to
// its first end-of-file mark, then `text` (the template's text and the
// footer), then the screen's SAUCE block if it had one; else (END_APPEND)
// it goes over an end-of-file mark in the last 128 bytes of the content,
// in front of a SAUCE record. A screen that does not exist takes its name only
// with the whole card in it (where the host has files without a name; else
// one whose card could not be written is removed again), so that a screen
// either is as it was or holds the whole card. landed_at, where asked,
// tells where the text begins in the screen once it is written: the
// plan's place, or for an append the place the file's end had at the
// write (-1 where another writer appended around it so that it cannot be
// told, and in a dry run).
Status write_card_text(const std::string &screen, EndKind kind, const std::string &text,
                       long long *landed_at = nullptr);

// What a card's write at the end of a screen (found on the disk) would
// replace if it were made now, by the plan write_card_text makes: the
// screen's size, and the bytes from the plan's cut to that size (an
// end-of-file mark, NUL padding, a SAUCE block, what follows a join's
// first mark), their count (0 where the write would only append) and
// their 64-bit FNV-1a hash. A write torn by a power cut may leave its
// first bytes over these and the size as it was.
Status replaced_end(const HostFile &screen, EndKind kind, long long &size, long long &length,
                    unsigned long long &sum);

// A screen whose end a power cut tore: the file system kept its new size
// but not the bytes a write put past its old one, which read as NUL bytes.
// When every byte past `old_size` is NUL, the screen is cut back to that
// size, as it was before the write (ERR_CHANGED when it is not torn so).
Status cut_torn_end(const HostFile &screen, long long old_size);
