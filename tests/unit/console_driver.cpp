// Drives the colour console from the command line, so that tests can watch
// what it draws through a terminal. Each argument is one operation:
//   c:N   set_colour N          t:TEXT  print_text TEXT
//   l:TEXT print_line TEXT      n:N     print_number N
//   m:N   move_to_column N      e       end_line
//   d:TEXT write TEXT to the console device CON
//   r:N   print the cursor's column as text
//   E:A|B show_error with lines A and B     x  exit_sequence
// TEXT may hold \xHH escapes for any byte. Program style: wishly, or
// rotavia when the first argument is "rotavia".

#include "door_layer.h"

#include <cstdlib>
#include <string>

static std::string unescape(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 3 < s.size() + 0 && s[i + 1] == 'x') {
            out += (char)strtol(s.substr(i + 2, 2).c_str(), nullptr, 16);
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

int main(int argc, char **argv)
{
    plat_utf8_arguments(argc, argv);
    bool rot = argc > 1 && std::string(argv[1]) == "rotavia";
    static const ProgramDescription wishly_like = {.name = "console_driver",
                                                   .version = "1",
                                                   .summary = "drives the console",
                                                   .usage = "",
                                                   .exit_text = "Exiting..."};
    static const ProgramDescription rotavia_like = {.name = "console_driver",
                                                    .version = "1",
                                                    .summary = "drives the console",
                                                    .usage = "",
                                                    .exit_text = "Exiting....",
                                                    .exit_colour_first = true};
    start_program(rot ? rotavia_like : wishly_like, 1, argv);
    int con = 0;
    for (int i = rot ? 2 : 1; i < argc; i++) {
        std::string a = argv[i];
        std::string v = a.size() > 2 ? unescape(a.substr(2)) : "";
        switch (a[0]) {
        case 'c':
            set_colour(atoi(v.c_str()));
            break;
        case 't':
            print_text(v);
            break;
        case 'l':
            print_line(v);
            break;
        case 'n':
            print_number(atoll(v.c_str()));
            break;
        case 'm':
            move_to_column(atoi(v.c_str()));
            break;
        case 'e':
            end_line();
            break;
        case 'r':
            print_text(trim_spaces(number_text(cursor_column())));
            break;
        case 'd':
            if (con == 0) {
                con = free_file_number();
                if (open_file("CON", MODE_WRITE, con).failed())
                    return 1;
            }
            if (write_text(con, v).failed())
                return 1;
            break;
        case 'E': {
            size_t bar = v.find('|');
            show_error({{v.substr(0, bar)}, {v.substr(bar + 1)}});
        }
        case 'x':
            exit_sequence();
        }
    }
    finish_console();
    return 0;
}
