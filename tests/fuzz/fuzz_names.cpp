// Fuzzes DOS names and number texts: canonical names never hold an empty or
// separator-bearing component, and number_value reads only what it should.

#include "door.h"
#include "dos_path.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string s((const char *)data, size);
    DosName dn = canonical_dos_name(s);
    for (const std::string &p : dn.parts)
        if (p.empty() || p.find('\\') != std::string::npos ||
            p.find('/') != std::string::npos)
            abort();
    dos_device_of(dn);
    number_value(s);
    normalise_config_line(s);
    return 0;
}
