// Taking a run's cards out of a screen: found by their bytes, the screen
// written anew beside itself without them and renamed into place.

#include "card_removal.h"

#include "dry_run.h"
#include "flushes.h"
#include "host_files.h"
#include "replacement.h"
#include "screen_end.h"
#include "temp_files.h"
#include "text.h"

#include <algorithm>
#include <new>
#include <string_view>

std::string identity_text(const FileIdentity &id)
{
    return std::to_string(id.file);
}

// Digits only, as identity_text writes them (no leading zero), up to the
// largest 64-bit number.
bool read_identity_text(const std::string &text, FileIdentity &id)
{
    if (text.empty() || text.size() > 20 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long long file = 0;
    for (char c : text) {
        unsigned digit = (unsigned)(c - '0');
        if (file > (~0ULL - digit) / 10)
            return false;
        file = file * 10 + digit;
    }
    id.file = file;
    return std::to_string(file) == text;
}

Status screen_identity(const std::string &screen, FileIdentity &id)
{
    HostFile file;
    PlatStat st;
    Status s = disk_file(screen, file, st);
    if (s.ok() && !st.exists)
        s = failure(ERR_NOT_FOUND);
    if (s.ok())
        id = FileIdentity{st.file};
    return s;
}

// The screen held open (or, in a dry run, its view), the cuts found, and
// the copy without them.
struct CardRemoval::Held {
    std::string dos_name;
    HostFile file;
    PlatHandle h = NO_HANDLE;
    PlatStat st; // the screen when it was opened
    bool view = false;
    std::vector<std::pair<long long, long long>> cuts; // offset and length, rising
    std::string tail;                                  // the screen's last bytes
    HostFile temp;
    PlatHandle tmp = NO_HANDLE;
    PlatStat made, copy;

    Status read_at(long long offset, void *bytes, size_t count, size_t &got) const
    {
        if (view)
            return dry_run().read_at(file.path, offset, bytes, count, got);
        return plat_read_at(h, offset, bytes, count, got);
    }
};

CardRemoval::CardRemoval() = default;

CardRemoval::~CardRemoval()
{
    discard();
}

bool CardRemoval::ready() const
{
    return held_ && !held_->cuts.empty();
}

FileIdentity CardRemoval::screen() const
{
    return held_ ? FileIdentity{held_->st.file} : FileIdentity();
}

FileIdentity CardRemoval::copy() const
{
    return held_ ? FileIdentity{held_->copy.file} : FileIdentity();
}

void CardRemoval::discard()
{
    if (!held_)
        return;
    if (held_->tmp != NO_HANDLE) {
        remove_temporary(held_->temp);
        plat_close(held_->tmp);
    }
    plat_close(held_->h);
    held_.reset();
}

static Status open_screen_to_cut(CardRemoval::Held &held, const std::string &screen);
static Status find_cards(const CardRemoval::Held &held, std::vector<CardInScreen> &cards);
static Status write_copy(CardRemoval::Held &held);

Status CardRemoval::prepare(const std::string &screen, std::vector<CardInScreen> &cards)
{
    discard();
    held_.reset(new (std::nothrow) Held);
    if (!held_)
        return failure(ERR_DEVICE_IO);
    Held &held = *held_;
    Status s = open_screen_to_cut(held, screen);
    if (s.ok())
        s = find_cards(held, cards);
    for (const CardInScreen &card : cards)
        if (s.ok() && card.cut && card.found >= 0)
            held.cuts.push_back({card.found, card.length});
    std::sort(held.cuts.begin(), held.cuts.end());
    if (s.ok() && !held.cuts.empty() && !held.view)
        s = write_copy(held);
    if (s.failed())
        discard();
    return s;
}

// The screen found by any spelling and opened for writing as a card's
// write opens it (never through a link, nor a file the owner rule keeps
// from this run); in a dry run, its view. Its last bytes are read.
static Status open_screen_to_cut(CardRemoval::Held &held, const std::string &screen)
{
    held.dos_name = screen;
    PlatStat st;
    Status s = disk_file(screen, held.file, st);
    if (s.ok() && !st.exists)
        s = failure(ERR_NOT_FOUND);
    if (s.failed())
        return s;
    if (dry_run().active()) {
        held.view = true;
        s = dry_run().open_for_write(held.file, screen, PLAT_EXISTING);
        held.st.size = dry_run().size(held.file.path);
    } else {
        bool created = false;
        s = plat_open_write_at(held.file.dir, held.file.name, PLAT_EXISTING, held.h, held.st,
                               created);
    }
    if (s.failed())
        return s;
    long long window = std::min(held.st.size, SCREEN_END_WINDOW);
    held.tail.assign((size_t)window, '\0');
    size_t got = 0;
    s = held.read_at(held.st.size - window, &held.tail[0], held.tail.size(), got);
    if (s.ok() && (long long)got != window)
        s = failure(ERR_CHANGED);
    return s;
}

// Whether the screen holds the card's bytes at `offset`: its length
// there, then its hash, then, where they are known, its bytes.
static Status holds_card_at(const CardRemoval::Held &held, const CardInScreen &card,
                            long long offset, bool &holds)
{
    holds = false;
    if (offset < 0 || card.length <= 0 || offset > held.st.size - card.length)
        return success();
    static char block[READ_BLOCK];
    unsigned long long hash = FNV_START;
    bool same = true;
    for (long long at = offset; at < offset + card.length;) {
        size_t want = (size_t)std::min<long long>(offset + card.length - at, sizeof block), got = 0;
        Status s = held.read_at(at, block, want, got);
        if (s.failed())
            return s;
        if (got == 0)
            return success();
        hash = fnv1a(hash, block, got);
        if (card.text != nullptr)
            same = same && card.text->compare((size_t)(at - offset), got, block, got) == 0;
        at += (long long)got;
    }
    holds = hash == card.sum && same;
    return success();
}

// The last place from `lower` to `highest` where the screen holds the
// text, or -1: read in windows that overlap by the text's length.
static Status last_text_between(const CardRemoval::Held &held, const std::string &text,
                                long long lower, long long highest, long long &found)
{
    found = -1;
    long long length = (long long)text.size();
    if (length == 0 || highest < lower)
        return success();
    long long window = std::max<long long>(16 * (long long)READ_BLOCK, 2 * length);
    std::string bytes;
    try {
        bytes.resize((size_t)window);
    } catch (const std::bad_alloc &) {
        return failure(ERR_DEVICE_IO);
    }
    for (long long at = lower; at <= highest; at += window - length + 1) {
        size_t want = (size_t)std::min(window, highest + length - at), got = 0;
        Status s = held.read_at(at, &bytes[0], want, got);
        if (s.failed())
            return s;
        std::string_view seen(bytes.data(), got);
        for (size_t p = seen.find(text); p != std::string_view::npos; p = seen.find(text, p + 1))
            if (at + (long long)p <= highest)
                found = at + (long long)p;
        if (got < want)
            break;
    }
    return success();
}

// Each card where the screen holds it: in the order of their places, at
// its own place, else (its bytes known) at the nearest earlier place
// after the card before it.
static Status find_cards(const CardRemoval::Held &held, std::vector<CardInScreen> &cards)
{
    std::vector<CardInScreen *> order;
    for (CardInScreen &card : cards) {
        card.found = -1;
        order.push_back(&card);
    }
    std::stable_sort(order.begin(), order.end(), [](const CardInScreen *a, const CardInScreen *b) {
        return a->offset < b->offset;
    });
    long long lower = 0;
    for (CardInScreen *card : order) {
        bool holds = false;
        Status s =
            card->offset >= lower ? holds_card_at(held, *card, card->offset, holds) : success();
        if (s.ok() && holds)
            card->found = card->offset;
        else if (s.ok() && card->text != nullptr && (long long)card->text->size() == card->length)
            s = last_text_between(held, *card->text, lower,
                                  std::min(card->offset, held.st.size - card->length), card->found);
        if (s.failed())
            return s;
        if (card->found >= 0)
            lower = card->found + card->length;
    }
    return success();
}

static Status copy_bytes(PlatHandle from, long long from_at, PlatHandle to, long long to_at,
                         long long length);

// The copy: the screen's bytes before each cut and after it, one after
// another, the SAUCE record's size of the content set where it counted
// the cuts (the old content's size), flushed, and its identity read.
static Status write_copy(CardRemoval::Held &held)
{
    Status s = open_temporary(held.file, held.temp, held.tmp, held.made);
    if (s.failed()) {
        held.tmp = NO_HANDLE;
        return s;
    }
    long long in = 0, out = 0, cut = 0;
    for (const auto &[offset, length] : held.cuts) {
        if (s.ok())
            s = in == 0 ? copy_front(held.h, held.tmp, offset)
                        : copy_bytes(held.h, in, held.tmp, out, offset - in);
        out += offset - in;
        in = offset + length;
        cut += length;
    }
    if (s.ok())
        s = copy_bytes(held.h, in, held.tmp, out, held.st.size - in);
    long long field_at, block;
    unsigned long file_size;
    if (s.ok() && sauce_size_field(held.st.size, held.tail, field_at, file_size, block) &&
        (long long)file_size == block && in <= block) {
        std::string bytes = sauce_size_bytes(block - cut);
        s = plat_write_at(held.tmp, field_at - cut, bytes.data(), bytes.size());
    }
    if (s.ok())
        s = plat_flush_file(held.tmp);
    if (s.ok())
        s = plat_fstat(held.tmp, held.copy);
    return s;
}

// `length` bytes of one open file at from_at into another at to_at,
// through a buffer (ERR_CHANGED when the file ends before).
static Status copy_bytes(PlatHandle from, long long from_at, PlatHandle to, long long to_at,
                         long long length)
{
    static char buffer[READ_BLOCK];
    for (long long done = 0; done < length;) {
        size_t want = (size_t)std::min<long long>(length - done, sizeof buffer), got = 0;
        Status s = plat_read_at(from, from_at + done, buffer, want, got);
        if (s.ok() && got == 0)
            s = failure(ERR_CHANGED);
        if (s.ok())
            s = plat_write_at(to, to_at + done, buffer, got);
        if (s.failed())
            return s;
        done += (long long)got;
    }
    return success();
}

static Status cut_view(const CardRemoval::Held &held);

Status CardRemoval::put_in_place()
{
    if (!ready())
        return failure(ERR_BAD_CALL);
    Held &held = *held_;
    if (held.view) {
        Status s = cut_view(held);
        held_.reset();
        return s;
    }
    PlatStat now;
    Status s = plat_fstat(held.h, now);
    if (s.ok() && (now.size != held.st.size || now.change_stamp != held.st.change_stamp))
        s = failure(ERR_CHANGED);
    // Closed before the rename: Windows replaces no file that is open.
    plat_close(held.h);
    held.h = NO_HANDLE;
    s = put_temporary_in_place(s, held.tmp, held.made, held.temp, held.file, now);
    held.tmp = NO_HANDLE;
    note_written(held.file);
    discard();
    return s;
}

// A dry run's view of the screen without the cuts (the last first, so
// that the places of those before it hold), and with the SAUCE record's
// size set as the copy would have it.
static Status cut_view(const CardRemoval::Held &held)
{
    for (auto cut = held.cuts.rbegin(); cut != held.cuts.rend(); ++cut) {
        Status s = dry_run().cut_out(held.file.path, cut->first, cut->second);
        if (s.failed())
            return s;
    }
    long long field_at, block;
    unsigned long file_size;
    if (!sauce_size_field(held.st.size, held.tail, field_at, file_size, block))
        return success();
    long long cut = 0;
    for (const auto &c : held.cuts)
        cut += c.second;
    if ((long long)file_size != block || held.cuts.back().first + held.cuts.back().second > block)
        return success();
    size_t after = held.tail.size() - (size_t)(held.st.size - field_at) + 4;
    dry_run().put_end(held.file.path, field_at - cut,
                      sauce_size_bytes(block - cut) + held.tail.substr(after));
    return success();
}
