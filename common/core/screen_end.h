#pragma once

// The end of a screen file, where new text goes: after the content, over
// an end-of-file mark (byte 26), and in front of a SAUCE record when the
// file ends with one (ANSI art does: an end-of-file mark, an optional
// "COMNT" comment block, then the 128-byte record beginning "SAUCE00").
// Pure computations on bytes; the file layer reads and writes.

#include <string>
#include <vector>

// How many bytes at the end of a file the computations need to see.
const long long SCREEN_END_WINDOW = 128 + 5 + 64 * 255 + 1 + 128;

// Where new text goes in a file of `size` bytes whose last bytes are
// `tail`: the bytes from `cut` on are taken away, the new text written
// there, and `kept` written after it again (a SAUCE block, with its file
// size set by sauce_with_size).
struct EndPlan {
    long long cut = 0;
    std::string kept;
    bool sauce = false;
};

// Appending: over the first end-of-file mark within the last 128 bytes of
// the content (a mark inside a SAUCE block never counts), else at the end
// of the content. What stood between that mark and the SAUCE block, or the
// file's end, is dropped.
EndPlan plan_append(long long size, const std::string &tail);

// Joining a template, as the DOS copy does in text mode: the content is
// taken up to its first end-of-file mark (first_mark, or -1 when it has
// none), then the template's text, then one end-of-file mark: the SAUCE
// block's own, or a new one.
EndPlan plan_join(long long size, const std::string &tail, long long first_mark);

// Where the content of a file ends: at the start of its SAUCE block, else
// at its size.
long long content_end(long long size, const std::string &tail);

// The kept bytes with the SAUCE record's file-size field set to the size
// of the content before the mark.
std::string sauce_with_size(const EndPlan &plan, long long content_size);

// Where a file's SAUCE record keeps the size of the content: the field's
// offset in the file, the size it says, and where the block begins (the
// content's end); false for a file without a record.
bool sauce_size_field(long long size, const std::string &tail, long long &field_at,
                      unsigned long &file_size, long long &block);
// The four bytes of that field for a size (little-endian, at most
// 0xFFFFFFFF).
std::string sauce_size_bytes(long long content_size);

// The text a template contributes to a join: its content without a SAUCE
// block, up to its first end-of-file mark.
std::string template_text(const std::string &bytes);

// The fields of a file's SAUCE record, for showing them. Texts are the
// field's code page 437 bytes up to its first NUL, trailing blanks
// removed; numbers are as the record holds them (little-endian).
struct SauceFields {
    bool present = false;
    std::string title, author, group, date; // date as written: CCYYMMDD
    unsigned long file_size = 0;            // what the record says the content is
    unsigned data_type = 0, file_type = 0;
    unsigned tinfo1 = 0, tinfo2 = 0, tinfo3 = 0, tinfo4 = 0;
    unsigned tflags = 0;
    std::vector<std::string> comments; // the comment block's lines, as the texts
    // Where the SAUCE block begins (its end-of-file mark, else its comment
    // block, else the record): the bytes before it are the content. The
    // file's size when it has no record.
    long long block = 0;
    bool end_mark = false; // an end-of-file mark opens the block
};

// The SAUCE record of a whole file's bytes, by the rule the writers keep
// it by: the record that plan_append and plan_join keep is the one found.
SauceFields read_sauce(const std::string &bytes);
