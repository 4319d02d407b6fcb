// Fuzzes the concatenating copy and the append after it: for any screen and
// template, the screen ends as its text, the template's text and the
// appended line, with no end mark between them. Inputs with a SAUCE record
// only have to come through whole.

#include "files.h"
#include "fixture.h"
#include "screens.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

static void put(const char *name, const std::string &bytes)
{
    FILE *f = fopen(name, "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

static std::string get(const char *name)
{
    std::string s;
    FILE *f = fopen(name, "rb");
    for (int c; f && (c = getc(f)) != EOF;)
        s += (char)c;
    if (f)
        fclose(f);
    return s;
}

static std::string text_of(const std::string &s)
{
    return s.substr(0, s.find('\x1a'));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        if (chdir(make_temp_dir("door-join").c_str()) != 0 || mkdir("DISPLAY", 0755) != 0)
            abort();
        ready = true;
    }
    // The input splits into the screen's old content and the template.
    std::string in((const char *)data, size);
    size_t cut = in.find("||");
    std::string screen = in.substr(0, cut);
    std::string templ = cut == std::string::npos ? "" : in.substr(cut + 2);
    put("DISPLAY/1.BBS", screen);
    put("T.BBS", templ);
    bool failed = join_template(".", "1", ".BBS", "T.BBS").failed();
    int n = free_file_number();
    failed = failed || open_file(screen_path(".", "1", ".BBS"), MODE_APPEND_SHARED, n).failed();
    failed = failed || write_line(n, "END").failed();
    failed = failed || close_file(n).failed();
    if (failed)
        abort();
    std::string want = text_of(screen) + text_of(templ) + "END\r\n";
    if (in.find("SAUCE00") != std::string::npos || want.find("SAUCE00") != std::string::npos)
        return 0;
    if (get("DISPLAY/1.BBS") != want)
        abort();
    return 0;
}
