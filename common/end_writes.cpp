// Writing at a screen file's end: appends and joins, planned from the
// file's last bytes and written in one piece.

#include "end_writes.h"

#include "dry_run.h"
#include "host_files.h"
#include "screen_end.h"
#include "text.h"

#include <algorithm>
#include <cstring>
#include <new>

static Status write_at_end(PlatHandle h, bool join, const std::string &text);
static void write_at_end(std::string &bytes, bool join, const std::string &text);
static Status read_template(const std::string &name, std::string &text);

Status append_at_end(PlatHandle h, const std::string &text)
{
    return write_at_end(h, false, text);
}

void append_at_end(std::string &bytes, const std::string &text)
{
    write_at_end(bytes, false, text);
}

Status join_files(const std::string &first, const std::string &second)
{
    std::string text;
    HostFile file;
    Status s = read_template(second, text);
    if (s.ok())
        s = disk_file(first, file);
    if (s.failed())
        return s;
    if (dry_run().active()) {
        s = dry_run().open_for_write(file, first, PLAT_CREATE_MISSING, true);
        if (s.ok())
            write_at_end(dry_run().content(file.path), true, text);
        return s;
    }
    PlatHandle h;
    PlatStat st;
    bool created = false;
    s = plat_open_write_at(file.dir, file.name, PLAT_CREATE_MISSING, h, st, created);
    if (s.failed())
        return s;
    if (created)
        dos_names().note_created(file.path);
    s = write_at_end(h, true, text);
    plat_close(h);
    return s;
}

// The text of a template: read whole, through a link where its owner
// could read the template himself.
static Status read_template(const std::string &name, std::string &text)
{
    HostFile file;
    Status s = disk_file(name, file);
    PlatHandle h = NO_HANDLE;
    PlatStat st;
    if (s.ok())
        s = plat_open_read_at(file.dir, file.name, h, st);
    std::string bytes;
    if (s.ok())
        s = read_whole(h, st.size, bytes);
    plat_close(h);
    if (s.ok())
        text = template_text(bytes);
    return s;
}

// ---------------------------------------------------------------------------
// The plan and the write.

static Status plan_write(PlatHandle h, bool join, const std::string &text, long long &size,
                         EndPlan &plan, std::string &removed, std::string &bytes);
static Status put_back(PlatHandle h, long long cut, const std::string &removed);

// Writes text at the end of an open screen by its plan, in one write at
// the file's end as it is then, so that what other writers appended before
// stays in front of it. A write that fails leaves the file as it was.
static Status write_at_end(PlatHandle h, bool join, const std::string &text)
{
    long long size = 0;
    EndPlan plan;
    std::string removed, bytes;
    Status s = plan_write(h, join, text, size, plan, removed, bytes);
    if (s.failed())
        return s;
    s = plan.cut < size ? plat_truncate(h, plan.cut) : success();
    if (s.ok())
        s = plat_append(h, bytes.data(), bytes.size());
    if (s.failed())
        ignore_result(put_back(h, plan.cut, removed),
                      "the write's own failure is the one reported");
    return s;
}

// Puts the bytes a failed write cut off back where they stood.
static Status put_back(PlatHandle h, long long cut, const std::string &removed)
{
    Status s = plat_truncate(h, cut);
    if (s.ok())
        s = plat_append(h, removed.data(), removed.size());
    return s;
}

static Status plan_end(PlatHandle h, bool join, long long &size, EndPlan &plan);

// The plan of a write at the end, with the bytes it cuts off (to put them
// back if the write fails) and the bytes it writes. When the plan takes
// bytes away (a mark, a SAUCE block), it is made again if the file changed
// while it was made. Bytes too many to hold fail it before anything is
// changed.
static Status plan_write(PlatHandle h, bool join, const std::string &text, long long &size,
                         EndPlan &plan, std::string &removed, std::string &bytes)
{
    try {
        for (int attempt = 0;; attempt++) {
            Status s = plan_end(h, join, size, plan);
            if (s.error == ERR_CHANGED && attempt < 3)
                continue;
            if (s.failed())
                return s;
            if (plan.cut == size)
                break; // a plain append: nothing is taken away
            removed.assign((size_t)(size - plan.cut), '\0');
            size_t got = 0;
            s = plat_read_at(h, plan.cut, &removed[0], removed.size(), got);
            if (s.failed())
                return s;
            PlatStat st;
            if (plat_fstat(h, st).ok() && st.size == size && got == removed.size())
                break;
            if (attempt >= 3)
                return failure(ERR_CHANGED);
        }
        bytes = text + sauce_with_size(plan, plan.cut + (long long)text.size());
    } catch (const std::bad_alloc &) {
        return failure(ERR_DEVICE_IO);
    }
    return success();
}

static Status first_mark_before(PlatHandle h, long long end, long long &mark);

// The plan for an append or a join, from the file's size and its last
// bytes (and, for a join, its first mark).
static Status plan_end(PlatHandle h, bool join, long long &size, EndPlan &plan)
{
    PlatStat st;
    Status s = plat_fstat(h, st);
    if (s.failed())
        return s;
    size = st.size;
    long long window = std::min(size, SCREEN_END_WINDOW);
    std::string tail((size_t)window, '\0');
    size_t got = 0;
    s = plat_read_at(h, size - window, &tail[0], tail.size(), got);
    if (s.failed())
        return s;
    if ((long long)got != window)
        return failure(ERR_CHANGED);
    if (!join) {
        plan = plan_append(size, tail);
        return success();
    }
    long long mark;
    s = first_mark_before(h, content_end(size, tail), mark);
    if (s.ok())
        plan = plan_join(size, tail, mark);
    return s;
}

// The first end-of-file mark before `end`, or -1.
static Status first_mark_before(PlatHandle h, long long end, long long &mark)
{
    std::string block(READ_BLOCK, '\0');
    mark = -1;
    for (long long at = 0; at < end;) {
        size_t want = (size_t)std::min<long long>((long long)block.size(), end - at), got = 0;
        Status s = plat_read_at(h, at, &block[0], want, got);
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

// The same plan on the bytes of a dry run's view, which are all at hand.
static void write_at_end(std::string &bytes, bool join, const std::string &text)
{
    long long size = (long long)bytes.size();
    long long window = std::min(size, SCREEN_END_WINDOW);
    std::string tail = bytes.substr((size_t)(size - window));
    EndPlan plan;
    if (join) {
        long long end = content_end(size, tail);
        size_t mark = bytes.find(END_MARK);
        plan = plan_join(size, tail,
                         mark != std::string::npos && (long long)mark < end ? (long long)mark : -1);
    } else {
        plan = plan_append(size, tail);
    }
    bytes.resize((size_t)plan.cut);
    bytes += text + sauce_with_size(plan, plan.cut + (long long)text.size());
}
