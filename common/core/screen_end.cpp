// The end of a screen file: the end-of-file mark and the SAUCE record.

#include "screen_end.h"

#include "text.h"

#include <cstring>

static const long long SAUCE_SIZE = 128;
static const size_t SAUCE_DATE_AT = 82, SAUCE_FILE_SIZE_AT = 90, SAUCE_DATA_TYPE_AT = 94,
                    SAUCE_COMMENTS_AT = 104;

// A record: its name and version, a date of digits (or blanks) and a data
// type the format knows, so that text that merely begins "SAUCE00" 128
// bytes before a file's end is not taken for one.
static bool is_sauce_record(const char *record)
{
    if (memcmp(record, "SAUCE00", 7) != 0 || (unsigned char)record[SAUCE_DATA_TYPE_AT] > 8)
        return false;
    for (size_t i = SAUCE_DATE_AT; i < SAUCE_DATE_AT + 8; i++) {
        char c = record[i];
        if (!(c >= '0' && c <= '9') && c != ' ' && c != 0)
            return false;
    }
    return true;
}

// The offset of the SAUCE block in the file (its end-of-file mark, else its
// comment block, else the record), or -1 when the file has no record.
static long long sauce_block(long long size, const std::string &tail)
{
    long long tail_at = size - (long long)tail.size();
    if ((long long)tail.size() < SAUCE_SIZE || !is_sauce_record(tail.data() + tail.size() - 128))
        return -1;
    long long record = size - SAUCE_SIZE;
    long long block = record;
    unsigned comments = (unsigned char)tail[tail.size() - 128 + SAUCE_COMMENTS_AT];
    if (comments > 0) {
        long long comment = record - 5 - 64LL * comments;
        if (comment >= tail_at && tail.compare((size_t)(comment - tail_at), 5, "COMNT") == 0)
            block = comment;
    }
    // Art often pads with NUL bytes between its mark and the block: the
    // mark, the padding and the block stay together, as a mark right
    // before the block does. NUL bytes with no mark before them are content.
    long long before = block;
    while (before > tail_at && tail[(size_t)(before - 1 - tail_at)] == 0)
        before--;
    if (before > tail_at && tail[(size_t)(before - 1 - tail_at)] == END_MARK)
        block = before - 1;
    return block;
}

long long content_end(long long size, const std::string &tail)
{
    long long block = sauce_block(size, tail);
    return block < 0 ? size : block;
}

// The bytes of the file from `from` to its end.
static std::string tail_from(long long size, const std::string &tail, long long from)
{
    return tail.substr((size_t)(from - (size - (long long)tail.size())));
}

EndPlan plan_append(long long size, const std::string &tail)
{
    EndPlan plan;
    long long tail_at = size - (long long)tail.size();
    long long block = sauce_block(size, tail);
    long long end = size;
    if (block >= 0) {
        plan.sauce = true;
        plan.kept = tail_from(size, tail, block);
        // The block's own mark is the last byte of the content's search.
        end = block + (plan.kept[0] == END_MARK ? 1 : 0);
    }
    long long from = end > 128 ? end - 128 : 0;
    if (from < tail_at)
        from = tail_at;
    plan.cut = block >= 0 ? block : size;
    const char *p = tail.data() + (from - tail_at);
    const void *mark = memchr(p, END_MARK, (size_t)(end - from));
    if (mark != nullptr)
        plan.cut = from + ((const char *)mark - p);
    return plan;
}

EndPlan plan_join(long long size, const std::string &tail, long long first_mark)
{
    EndPlan plan;
    long long block = sauce_block(size, tail);
    long long end = block >= 0 ? block : size;
    plan.cut = first_mark >= 0 && first_mark < end ? first_mark : end;
    if (block >= 0) {
        plan.sauce = true;
        plan.kept = tail_from(size, tail, block);
        if (plan.kept[0] != END_MARK)
            plan.kept.insert(plan.kept.begin(), END_MARK);
    } else {
        plan.kept = std::string(1, END_MARK);
    }
    return plan;
}

std::string sauce_with_size(const EndPlan &plan, long long content_size)
{
    std::string kept = plan.kept;
    if (!plan.sauce || kept.size() < (size_t)SAUCE_SIZE)
        return kept;
    kept.replace(kept.size() - 128 + SAUCE_FILE_SIZE_AT, 4, sauce_size_bytes(content_size));
    return kept;
}

bool sauce_size_field(long long size, const std::string &tail, long long &field_at,
                      unsigned long &file_size, long long &block)
{
    block = sauce_block(size, tail);
    if (block < 0)
        return false;
    field_at = size - SAUCE_SIZE + (long long)SAUCE_FILE_SIZE_AT;
    file_size = 0;
    for (int i = 3; i >= 0; i--)
        file_size = file_size * 256 +
                    (unsigned char)tail[tail.size() - (size_t)SAUCE_SIZE + SAUCE_FILE_SIZE_AT + i];
    return true;
}

std::string sauce_size_bytes(long long content_size)
{
    unsigned long long n = content_size < 0 ? 0 : (unsigned long long)content_size;
    if (n > 0xFFFFFFFFULL)
        n = 0xFFFFFFFFULL;
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; i++)
        bytes[(size_t)i] = (char)((n >> (8 * i)) & 0xFF);
    return bytes;
}

std::string template_text(const std::string &bytes)
{
    long long size = (long long)bytes.size();
    long long end = content_end(size, bytes);
    size_t mark = bytes.find(END_MARK);
    if (mark != std::string::npos && (long long)mark < end)
        end = (long long)mark;
    return bytes.substr(0, (size_t)end);
}

// A text field of the record: its bytes up to the first NUL, trailing
// blanks removed.
static std::string sauce_text(const char *record, size_t at, size_t width)
{
    std::string text((const char *)record + at, width);
    text = text.substr(0, text.find('\0'));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// A little-endian number of the record.
static unsigned long sauce_number(const char *record, size_t at, int bytes)
{
    unsigned long n = 0;
    for (int i = bytes - 1; i >= 0; i--)
        n = n << 8 | (unsigned char)record[at + (size_t)i];
    return n;
}

SauceFields read_sauce(const std::string &bytes)
{
    SauceFields sauce;
    long long size = (long long)bytes.size();
    sauce.block = sauce_block(size, bytes);
    if (sauce.block < 0) {
        sauce.block = size;
        return sauce;
    }
    const char *record = bytes.data() + bytes.size() - SAUCE_SIZE;
    sauce.present = true;
    sauce.title = sauce_text(record, 7, 35);
    sauce.author = sauce_text(record, 42, 20);
    sauce.group = sauce_text(record, 62, 20);
    sauce.date = sauce_text(record, SAUCE_DATE_AT, 8);
    sauce.file_size = sauce_number(record, SAUCE_FILE_SIZE_AT, 4);
    sauce.data_type = (unsigned char)record[SAUCE_DATA_TYPE_AT];
    sauce.file_type = (unsigned char)record[SAUCE_DATA_TYPE_AT + 1];
    sauce.tinfo1 = (unsigned)sauce_number(record, 96, 2);
    sauce.tinfo2 = (unsigned)sauce_number(record, 98, 2);
    sauce.tinfo3 = (unsigned)sauce_number(record, 100, 2);
    sauce.tinfo4 = (unsigned)sauce_number(record, 102, 2);
    sauce.tflags = (unsigned char)record[SAUCE_COMMENTS_AT + 1];
    sauce.end_mark = bytes[(size_t)sauce.block] == END_MARK;
    long long comment = size - SAUCE_SIZE - 5 - 64LL * (unsigned char)record[SAUCE_COMMENTS_AT];
    if (comment >= sauce.block && comment < size - SAUCE_SIZE &&
        bytes.compare((size_t)comment, 5, "COMNT") == 0)
        for (long long at = comment + 5; at + 64 <= size - SAUCE_SIZE; at += 64)
            sauce.comments.push_back(sauce_text(bytes.data(), (size_t)at, 64));
    return sauce;
}
