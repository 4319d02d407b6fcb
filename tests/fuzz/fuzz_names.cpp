// Fuzzes DOS names and number texts: canonical names never hold an empty or
// separator-bearing component, and number_value reads only what it should.

#include "config.h"
#include "dos_names.h"
#include "screen_end.h"
#include "text.h"

#include <algorithm>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string s((const char *)data, size);
    DosName dn = canonical_dos_name(s);
    for (const std::string &p : dn.parts)
        if (p.empty() || p.find('\\') != std::string::npos || p.find('/') != std::string::npos)
            abort();
    dos_device_of(dn);
    number_value(s);
    normalise_config_line(s);
    // The end of a screen: every plan stays inside the file.
    long long length = (long long)s.size();
    std::string tail = s.substr(s.size() - std::min(s.size(), (size_t)SCREEN_END_WINDOW));
    size_t mark = s.find('\x1a');
    long long first = mark == std::string::npos ? -1 : (long long)mark;
    EndPlan a = plan_append(length, tail);
    EndPlan j = plan_join(length, tail, first < content_end(length, tail) ? first : -1);
    if (a.cut < 0 || a.cut > length || j.cut < 0 || j.cut > length)
        abort();
    template_text(s);
    sauce_with_size(a, 12345);
    return 0;
}
