// Display screens: paths and flavours.

#include "screens.h"

const ScreenFlavour screen_flavours[SCREEN_FLAVOURS] = {
    {.extension = ".BBS", .required = true, .carries_credit = true},
    {.extension = ".ANS"},
    {.extension = ".RIP"},
};

// A flavour's place in the table, as a bit.
unsigned flavour_bit(const ScreenFlavour &flavour)
{
    return 1u << (&flavour - screen_flavours);
}

// The extensions of the flavours set, in the table's order.
std::string flavours_text(unsigned flavours)
{
    std::string text;
    for (const ScreenFlavour &flavour : screen_flavours)
        if ((flavours & flavour_bit(flavour)) != 0)
            text += (text.empty() ? "" : ",") + std::string(flavour.extension + 1);
    return text.empty() ? "-" : text;
}

// The one set of flavours whose text this is.
bool read_flavours_text(const std::string &text, unsigned &flavours)
{
    for (unsigned bits = 0; bits <= ALL_FLAVOURS; bits++)
        if (flavours_text(bits) == text) {
            flavours = bits;
            return true;
        }
    return false;
}

// The DOS name, built in one piece.
std::string screen_path(const std::string &host_dir, const std::string &base,
                        const std::string &extension)
{
    static const char display[] = "\\DISPLAY\\";
    std::string path;
    path.reserve(host_dir.size() + sizeof display + base.size() + extension.size());
    path += host_dir;
    path += display;
    path += base;
    path += extension;
    return path;
}
