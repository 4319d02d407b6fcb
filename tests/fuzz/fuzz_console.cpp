// Fuzzes the console writer with any bytes as items, numbers and moves: it
// never crashes and always ends with the cursor inside the 80 columns.

#include "console.h"
#include "console_device.h"
#include "program.h"
#include "progress_line.h"

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        setenv("CLICOLOR_FORCE", "1", 1);
        setenv("LANG", "C.UTF-8", 1);
        char prog[] = "fuzz";
        char *argv[] = {prog, nullptr};
        static const ProgramDescription fuzz = {.name = "fuzz",
                                                .version = "1",
                                                .summary = "",
                                                .usage = "",
                                                .exit_text = "Exiting....",
                                                .exit_colour_first = true};
        start_program(fuzz, 1, argv);
        ready = true;
    }
    size_t i = 0;
    while (i < size) {
        uint8_t op = data[i++] % 8;
        size_t len = i < size ? data[i++] % 100 : 0;
        std::string s((const char *)data + i, std::min(len, size - i));
        i += s.size();
        switch (op) {
        case 0:
            print_text(s);
            break;
        case 1:
            set_colour(len % 40 - 4);
            break;
        case 2:
            move_to_column((int)len - 10);
            break;
        case 3:
            console_device_write(s);
            break;
        case 4:
            print_items({s, s});
            break;
        case 5:
            print_number((long long)len * 1000003 - 50000000);
            break;
        case 6:
            print_data(s);
            break;
        case 7:
            print_progress({s, "of", s});
            break;
        }
        if (cursor_column() < 1 || cursor_column() > 80)
            abort();
    }
    end_line();
    finish_console();
    return 0;
}
