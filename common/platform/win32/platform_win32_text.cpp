// The Windows platform: UTF-8 and UTF-16. Texts cross the platform's
// boundary in UTF-8 and are UTF-16 on the Windows side.

#include "platform_win32.h"

#include "cp437.h"
#include "text.h"

// Appends one code point to a UTF-16 text.
static void append_utf16(std::wstring &w, char32_t cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        w += (wchar_t)(0xD800 + (cp >> 10));
        w += (wchar_t)(0xDC00 + (cp & 0x3FF));
    } else {
        w += (wchar_t)cp;
    }
}

std::wstring wide_of(const char *bytes, size_t n)
{
    std::wstring w;
    w.reserve(n);
    const unsigned char *p = (const unsigned char *)bytes;
    for (size_t i = 0; i < n;) {
        char32_t cp;
        size_t len = utf8_sequence(p + i, n - i, cp);
        if (len == 0) {
            append_utf16(w, cp437_glyph[p[i]]);
            i++;
        } else {
            append_utf16(w, cp);
            i += len;
        }
    }
    return w;
}

std::wstring wide_of(const std::string &s)
{
    return wide_of(s.data(), s.size());
}

std::string utf8_of(const wchar_t *w, size_t n)
{
    if (n == 0)
        return "";
    int size = WideCharToMultiByte(CP_UTF8, 0, w, (int)n, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return "";
    std::string s((size_t)size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, (int)n, &s[0], size, nullptr, nullptr);
    return s;
}

std::string utf8_of(const std::wstring &w)
{
    return utf8_of(w.data(), w.size());
}
