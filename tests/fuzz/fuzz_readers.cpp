// Fuzzes reading by lines, fields and numbers: whatever a configuration or
// drop file holds, the readers end, never read out of bounds, and every
// line they give is free of CR and NUL.

#include "files.h"
#include "work_dir.h"

#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    enter_work_dir();
    FILE *f = fopen("F.CFG", "wb");
    fwrite(data, 1, size, f);
    fclose(f);
    for (int mode = 0; mode < 3; mode++) {
        if (open_file("F.CFG", MODE_READ_SHARED, 1).failed())
            abort();
        for (size_t reads = 0;; reads++) {
            if (reads > size + 1)
                abort(); // every read takes at least one byte
            Status s;
            if (mode == 0) {
                std::string line;
                s = read_line(1, line);
                if (line.find('\r') != std::string::npos || line.find('\0') != std::string::npos)
                    abort();
            } else if (mode == 1) {
                std::string field;
                s = read_field(1, field);
            } else {
                int16_t n = 0;
                std::string rest;
                s = read_field(1, n);
                if (s.error == ERR_BAD_CALL)
                    s = success();
                if (s.ok())
                    s = read_line(1, rest);
            }
            if (s.failed())
                break;
        }
        if (close_file(1).failed())
            abort();
    }
    return 0;
}
