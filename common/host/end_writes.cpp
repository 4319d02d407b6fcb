// Writing at a screen file's end: cards, appended or joined, planned from
// the file's last bytes and written in one piece.

#include "end_writes.h"

#include "dry_run.h"
#include "flushes.h"
#include "host_files.h"
#include "replacement.h"
#include "screen_end.h"
#include "temp_files.h"
#include "text.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

// Where a plan reads a screen: an open file, or a dry run's view of one.
struct ScreenReader {
    PlatHandle handle = NO_HANDLE;
    const std::string *view = nullptr; // the host path of a dry run's view
    long long opened_size = -1;        // the size its open found, or -1

    Status size(long long &size) const
    {
        if (view != nullptr) {
            size = dry_run().size(*view);
            return success();
        }
        if (opened_size >= 0) {
            size = opened_size;
            return success();
        }
        PlatStat st;
        Status s = plat_fstat(handle, st);
        size = st.size;
        return s;
    }
    Status read_at(long long offset, void *bytes, size_t count, size_t &got) const
    {
        if (view != nullptr)
            return dry_run().read_at(*view, offset, bytes, count, got);
        return plat_read_at(handle, offset, bytes, count, got);
    }
};

// Where a card's text begins in its screen, for a caller that asks
// (write_card_text's landed_at); PLACE_UNWANTED where none asks, which no
// write changes, so that no write looks for where it landed.
static const long long PLACE_UNWANTED = -2;

static Status write_at_end(PlatHandle h, const HostFile *screen, EndKind kind,
                           const std::string &text, long long &at, long long opened_size = -1);
static Status write_in_view(const std::string &host, EndKind kind, const std::string &text);
static Status write_card_once(const std::string &screen, EndKind kind, const std::string &text,
                              HostFile &file, long long &at);

static Status open_screen(const HostFile &file, PlatCreate create, PlatHandle &h,
                          long long *opened_size = nullptr);

// Opens a screen for writing, never through a link, with the size the
// open found where asked; a screen it creates joins the listing of its
// directory.
static Status open_screen(const HostFile &file, PlatCreate create, PlatHandle &h,
                          long long *opened_size)
{
    PlatStat st;
    bool created = false;
    Status s = plat_open_write_at(file.dir, file.name, create, h, st, created);
    if (s.ok() && created)
        dos_names().note_created(file.path);
    if (opened_size != nullptr)
        *opened_size = s.ok() ? st.size : -1;
    return s;
}

// Read whole, through a link where its owner could read the template
// himself.
Status read_template_text(const std::string &name, std::string &text)
{
    PlatHandle h = NO_HANDLE;
    PlatStat st;
    Status s = open_to_read(name, h, st);
    std::string bytes;
    if (s.ok())
        s = read_whole(h, st.size, bytes);
    plat_close(h);
    if (s.ok())
        text = template_text(bytes);
    return s;
}

// The one retry policy of a write at a screen's end. A write that finds
// the screen changed under it has left nothing of itself in the screen,
// and is made again whole, from the lookup of the screen on, up to
// END_WRITE_TRIES times in all: another writer wrote the screen between
// the write's plan and its write (ERR_CHANGED), the host made the screen
// that the write was about to make (ERR_ALREADY_EXISTS) or removed the one
// it was about to open (ERR_NOT_FOUND), or the directory it was found in
// has gone from the tree (whatever the failure in it was: a file without
// a name cannot be made in a removed directory, where an open fails as
// missing).
static const int END_WRITE_TRIES = 4;

static bool changed_meanwhile(Status s, const HostFile &file)
{
    if (s.error == ERR_CHANGED || s.error == ERR_ALREADY_EXISTS || s.error == ERR_NOT_FOUND)
        return true;
    return s.failed() && dos_names().directory_went_away(file);
}

Status write_card_text(const std::string &screen, EndKind kind, const std::string &text,
                       long long *landed_at)
{
    // One HostFile for the run's screens, one at a time, so that its texts
    // keep their room from one screen to the next.
    static HostFile file;
    file.path.clear();
    file.dir = PlatDir();
    file.name.clear();
    long long at = landed_at != nullptr ? -1 : PLACE_UNWANTED;
    Status s = write_card_once(screen, kind, text, file, at);
    for (int tries = 1;
         tries < END_WRITE_TRIES && !dry_run().active() && changed_meanwhile(s, file); tries++)
        s = write_card_once(screen, kind, text, file, at);
    if (!dry_run().active() && !file.path.empty())
        note_written(file);
    if (landed_at != nullptr)
        *landed_at = s.ok() && !dry_run().active() ? at : -1;
    return s;
}

static Status write_new_screen(const HostFile &file, const std::string &text);
static Status write_open_screen(const HostFile &file, EndKind kind, const std::string &text,
                                long long &at);

// The card into the screen as the host has it now: the name as written
// when it exists, else found regardless of case, else a new screen. `file`
// is where it was looked for last.
static Status write_card_once(const std::string &screen, EndKind kind, const std::string &text,
                              HostFile &file, long long &at)
{
    if (at != PLACE_UNWANTED)
        at = -1;
    if (dry_run().active()) {
        Status s = disk_file(screen, file);
        if (s.ok())
            s = dry_run().open_for_write(file, screen, PLAT_CREATE_MISSING);
        return s.ok() ? write_in_view(file.path, kind, text) : s;
    }
    DosDevice device;
    Status s = dos_names().written_path(screen, file, device);
    if (device != DEVICE_NONE)
        return s;
    bool in_directory = s.ok(); // the name missing in a directory found
    if (s.ok())
        s = write_open_screen(file, kind, text, at);
    if (!is_missing(s) || file.name.empty())
        return s;
    std::string written = file.name;
    if (in_directory) {
        dos_names().find_in_directory(file, true);
    } else {
        s = dos_names().find_file(canonical_dos_name(screen), file, true);
        if (s.failed())
            return s;
    }
    if (file.name != written)
        return write_open_screen(file, kind, text, at);
    if (at != PLACE_UNWANTED)
        at = 0;
    return write_new_screen(file, text);
}

// A screen that does not exist yet holds nothing, so its card is its whole
// text. It is written into a file without a name, which takes the screen's
// name only when whole and where no entry has it yet (ERR_ALREADY_EXISTS
// when the host made one meanwhile). Where the host has no such files, the
// screen is made new and, if its card cannot be written, removed again.
static Status write_new_screen(const HostFile &file, const std::string &text)
{
    PlatHandle h;
    Status s = plat_open_unnamed(file.dir, h, true);
    if (s.ok()) {
        s = plat_append(h, text.data(), text.size());
        if (s.ok())
            s = plat_name_unnamed(h, file.dir, file.name);
        plat_close(h);
        if (s.ok())
            dos_names().note_created(file.path);
    }
    if (s.error != ERR_UNSUPPORTED)
        return s;
    s = open_screen(file, PLAT_CREATE_NEW, h);
    if (s.failed())
        return s;
    s = plat_append(h, text.data(), text.size());
    plat_close(h);
    if (s.failed()) {
        if (plat_unlink_at(file.dir, file.name).ok())
            dos_names().note_removed(file.path);
        else
            s.not_put_back = true;
    }
    return s;
}

// An existing screen, opened for writing (never through a link) and
// written at its end.
static Status write_open_screen(const HostFile &file, EndKind kind, const std::string &text,
                                long long &at)
{
    PlatHandle h;
    long long opened_size;
    Status s = open_screen(file, PLAT_EXISTING, h, &opened_size);
    if (s.failed())
        return s;
    s = write_at_end(h, &file, kind, text, at, opened_size);
    plat_close(h);
    return s;
}

// ---------------------------------------------------------------------------
// The plan and the write.

// A write at a screen's end as planned: the file's size the plan was made
// on, the plan, the bytes that go at its cut, and the old bytes that a
// failed write puts back.
struct EndWrite {
    long long size = 0, stamp = 0;
    long long opened_size = -1; // the size the open found: the first plan's

    EndPlan plan;
    // The bytes: the text itself where the plan keeps nothing after it,
    // else `kept`, the text and what the plan keeps.
    std::string_view bytes;
    std::string kept;
    std::string removed;
};

// What a cut to a shorter length may change besides the length: a full
// btrfs fails the cut with ENOSPC after zeroing the rest of the page the
// new end falls in (pages are at most 64 KiB).
static const long long CUT_REACH = 1 << 16;

static Status plan_write(PlatHandle h, EndKind kind, const std::string &text, EndWrite &w);
static Status append_whole(PlatHandle h, const EndWrite &w, long long &at);
static Status rewrite_screen(PlatHandle h, const HostFile &screen, const EndWrite &w);
static Status write_in_place(PlatHandle h, const EndWrite &w);

// Writes text at the end of an open screen by its plan, in one step that
// leaves the screen either as it was or with the whole text. A plain
// append goes at the file's end as it is then (O_APPEND), so that what
// other writers appended before stays in front of it. A plan that takes
// bytes away (a mark, a SAUCE block, what follows a join's first mark)
// writes over the old end in one positioned write where the new end is at
// least as long as the old, so that no cut is needed; where it is shorter,
// the screen (where it is known: `screen`) is written anew beside itself
// and renamed into place, and only where that cannot be done is it written
// over and cut in place. The plan is made on the size the screen's open
// found where it is known (opened_size). A screen that changed meanwhile
// fails the write (ERR_CHANGED) as it was, for the write to be made again.
// `at` is where the text begins then.
static Status write_at_end(PlatHandle h, const HostFile *screen, EndKind kind,
                           const std::string &text, long long &at, long long opened_size)
{
    EndWrite w;
    w.opened_size = opened_size;
    Status s = plan_write(h, kind, text, w);
    if (s.failed())
        return s;
    if (w.plan.cut == w.size)
        return append_whole(h, w, at);
    if (at != PLACE_UNWANTED)
        at = w.plan.cut;
    if (w.plan.cut + (long long)w.bytes.size() >= w.size || screen == nullptr)
        return write_in_place(h, w);
    s = rewrite_screen(h, *screen, w);
    // A directory this run may not add to, no room for a second copy, or
    // (on Windows) a screen the host holds open: written in place.
    if (s.error == ERR_ACCESS_DENIED || s.error == ERR_SHARING || s.error == ERR_DISK_FULL)
        return write_in_place(h, w);
    return s;
}

// A plain append; one that fails is cut back to the old length. It went
// where the file ended at the write: where the plan was made, unless the
// file grew more than by the text (another writer appended), then just
// before the end where the text is there, else it cannot be told (-1).
static Status append_whole(PlatHandle h, const EndWrite &w, long long &at)
{
    Status s = plat_append(h, w.bytes.data(), w.bytes.size());
    if (s.failed() && plat_truncate(h, w.size).failed())
        s.not_put_back = true;
    if (at == PLACE_UNWANTED)
        return s;
    PlatStat st;
    long long length = (long long)w.bytes.size();
    at = -1;
    if (s.ok() && plat_fstat(h, st).ok() && st.size >= w.size + length) {
        size_t got = 0;
        if (st.size == w.size + length) {
            at = w.size;
        } else {
            std::string there((size_t)length, '\0');
            if (plat_read_at(h, st.size - length, &there[0], there.size(), got).ok() &&
                there == w.bytes)
                at = st.size - length;
        }
    }
    return s;
}

// The screen written anew into a temporary file beside it, held by this
// run: its bytes up to the cut, then the new end, flushed; with the
// screen's owner, group and mode, it takes the screen's place in one
// rename, unless the screen changed meanwhile (ERR_CHANGED: planned
// again).
static Status rewrite_screen(PlatHandle h, const HostFile &screen, const EndWrite &w)
{
    HostFile temp;
    PlatHandle tmp = NO_HANDLE;
    PlatStat made, now;
    Status s = open_temporary(screen, temp, tmp, made);
    if (s.ok())
        s = copy_front(h, tmp, w.plan.cut);
    if (s.ok())
        s = plat_write_at(tmp, w.plan.cut, w.bytes.data(), w.bytes.size());
    // On the disk before its rename: a power cut after the rename must not
    // find the screen's name on a file whose bytes were never written.
    if (s.ok())
        s = plat_flush_file(tmp);
    if (s.ok())
        s = plat_fstat(h, now);
    if (s.ok() && (now.size != w.size || now.change_stamp != w.stamp))
        s = failure(ERR_CHANGED);
    return put_temporary_in_place(s, tmp, made, temp, screen, now);
}

static Status put_back(PlatHandle h, const EndWrite &w);

// The new end written over the old one in one positioned write, cut to
// its length where it is the shorter; a write that fails puts the old
// bytes back the same way, and what cannot be put back is marked in the
// outcome.
static Status write_in_place(PlatHandle h, const EndWrite &w)
{
    long long end = w.plan.cut + (long long)w.bytes.size();
    Status s = plat_write_at(h, w.plan.cut, w.bytes.data(), w.bytes.size());
    if (s.ok() && end < w.size)
        s = plat_truncate(h, end);
    if (s.failed() && put_back(h, w).failed())
        s.not_put_back = true;
    return s;
}

// Puts back the old bytes that a failed write may have changed, in one
// positioned write, and the file's old length where the write made it
// longer.
static Status put_back(PlatHandle h, const EndWrite &w)
{
    Status s = plat_write_at(h, w.plan.cut, w.removed.data(), w.removed.size());
    PlatStat st;
    if (s.ok())
        s = plat_fstat(h, st);
    if (s.ok() && st.size > w.size)
        s = plat_truncate(h, w.size);
    else if (s.ok() && st.size < w.size)
        s = failure(ERR_CHANGED);
    return s;
}

static Status plan_end(const ScreenReader &screen, EndKind kind, long long &size, EndPlan &plan,
                       const std::string **tail_read = nullptr);
static bool keeps_end(EndKind kind, const EndPlan &plan);
static std::string end_bytes(EndKind kind, const EndPlan &plan, const std::string &text);

// The plan of a write at the end, with the bytes it writes and the old
// bytes it may change (to put them back if the write fails): the old end
// where the new one covers it, else as much of it as the write and a
// failing cut reach. When the plan takes bytes away and the file changed
// while it was made, it fails (ERR_CHANGED). Bytes too many to hold fail
// it before anything is changed.
static Status plan_write(PlatHandle h, EndKind kind, const std::string &text, EndWrite &w)
{
    ScreenReader screen;
    screen.handle = h;
    screen.opened_size = w.opened_size;
    try {
        Status s = plan_end(screen, kind, w.size, w.plan);
        if (s.failed())
            return s;
        if (keeps_end(kind, w.plan)) {
            w.kept = end_bytes(kind, w.plan, text);
            w.bytes = w.kept;
        } else {
            w.bytes = text; // no copy of the card for a plain append
        }
        if (w.plan.cut == w.size)
            return success(); // a plain append: nothing is taken away
        long long old_end = w.size - w.plan.cut, written = (long long)w.bytes.size();
        long long reach = written >= old_end ? old_end : std::min(old_end, written + CUT_REACH);
        w.removed.assign((size_t)reach, '\0');
        size_t got = 0;
        s = plat_read_at(h, w.plan.cut, &w.removed[0], w.removed.size(), got);
        if (s.failed())
            return s;
        PlatStat st;
        if (plat_fstat(h, st).ok() && st.size == w.size && got == w.removed.size()) {
            w.stamp = st.change_stamp;
            return success();
        }
        return failure(ERR_CHANGED);
    } catch (const std::bad_alloc &) {
        return failure(ERR_DEVICE_IO);
    }
}

static Status first_mark_before(const ScreenReader &screen, long long end, long long &mark);

// The plan for an append or a join, from the file's size and its last
// bytes (and, for a join, its first mark), which tail_read points to
// where asked, until the next plan.
static Status plan_end(const ScreenReader &screen, EndKind kind, long long &size, EndPlan &plan,
                       const std::string **tail_read)
{
    Status s = screen.size(size);
    if (s.failed())
        return s;
    long long window = std::min(size, SCREEN_END_WINDOW);
    // One buffer for the run, which plans one screen at a time.
    static std::string tail;
    tail.resize((size_t)window);
    size_t got = 0;
    s = screen.read_at(size - window, &tail[0], tail.size(), got);
    if (s.failed())
        return s;
    if ((long long)got != window)
        return failure(ERR_CHANGED);
    if (kind == END_APPEND) {
        plan = plan_append(size, tail);
    } else {
        long long mark;
        s = first_mark_before(screen, content_end(size, tail), mark);
        if (s.ok())
            plan = plan_join(size, tail, mark);
    }
    if (tail_read != nullptr)
        *tail_read = &tail;
    return s;
}

// The first end-of-file mark before `end`, or -1.
static Status first_mark_before(const ScreenReader &screen, long long end, long long &mark)
{
    std::string block(READ_BLOCK, '\0');
    mark = -1;
    for (long long at = 0; at < end;) {
        size_t want = (size_t)std::min<long long>((long long)block.size(), end - at), got = 0;
        Status s = screen.read_at(at, &block[0], want, got);
        if (s.failed())
            return s;
        if (got == 0)
            break;
        const void *m = memchr(block.data(), END_MARK, got);
        if (m != nullptr) {
            mark = at + ((const char *)m - block.data());
            break;
        }
        at += (long long)got;
    }
    return success();
}

// Whether a plan writes anything after the text at its cut: a SAUCE
// block, or for an append the lone mark it keeps; a card's join has no
// lone mark at its end, since the footer that follows the template would
// write over it.
static bool keeps_end(EndKind kind, const EndPlan &plan)
{
    return !((kind == END_CARD_JOIN && !plan.sauce) || (!plan.sauce && plan.kept.empty()));
}

// The bytes a plan writes at its cut: the text, then what it keeps (a
// SAUCE block with its file size set).
static std::string end_bytes(EndKind kind, const EndPlan &plan, const std::string &text)
{
    if (!keeps_end(kind, plan))
        return text;
    return text + sauce_with_size(plan, plan.cut + (long long)text.size());
}

// The same plan on a dry run's view of a screen.
static Status write_in_view(const std::string &host, EndKind kind, const std::string &text)
{
    ScreenReader screen;
    screen.view = &host;
    long long size;
    EndPlan plan;
    Status s = plan_end(screen, kind, size, plan);
    if (s.ok())
        dry_run().put_end(host, plan.cut, end_bytes(kind, plan, text));
    return s;
}

Status replaced_end(const HostFile &screen, EndKind kind, long long &size, long long &length,
                    unsigned long long &sum)
{
    PlatHandle h = NO_HANDLE;
    PlatStat st;
    length = 0;
    sum = FNV_START;
    Status s = plat_open_read_at(screen.dir, screen.name, h, st);
    if (s.failed())
        return s;
    ScreenReader reader;
    reader.handle = h;
    reader.opened_size = st.size;
    EndPlan plan;
    const std::string *tail = nullptr;
    s = plan_end(reader, kind, size, plan, &tail);
    if (s.ok() && plan.cut < size) {
        length = size - plan.cut;
        long long tail_at = size - (long long)tail->size();
        if (plan.cut >= tail_at)
            sum = fnv1a(FNV_START, tail->data() + (plan.cut - tail_at), (size_t)length);
        else
            s = hash_range(h, plan.cut, size, sum);
    }
    plat_close(h);
    return s;
}

Status cut_torn_end(const HostFile &screen, long long old_size)
{
    PlatHandle h;
    PlatStat st;
    bool created = false;
    Status s = plat_open_write_at(screen.dir, screen.name, PLAT_EXISTING, h, st, created);
    if (s.failed())
        return s;
    static char block[READ_BLOCK];
    for (long long at = old_size; s.ok() && at < st.size;) {
        size_t want = (size_t)std::min<long long>(st.size - at, (long long)sizeof block), got = 0;
        s = plat_read_at(h, at, block, want, got);
        if (s.ok() && (got == 0 || std::count(block, block + got, '\0') != (long)got))
            s = failure(ERR_CHANGED);
        at += (long long)got;
    }
    if (s.ok() && st.size > old_size)
        s = plat_truncate(h, old_size);
    if (s.ok())
        note_written(screen);
    plat_close(h);
    return s;
}
