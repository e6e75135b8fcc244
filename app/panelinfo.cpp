#include "app/panelinfo.h"

#include <cstdio>
#include <cstring>

namespace panelInfo {

const char *help()
{
    return "usage: zentrivo [--log-dir DIR] [QT-OPTION...]\n"
           "\n"
           "The operator panel of a laboratory control unit with SSPD bias modules and\n"
           "temperature/pressure modules on its bus. It connects over TCP (port 9876, never\n"
           "through a proxy) to the unit at the address used last, 127.000.000.001 the first\n"
           "time, lists the unit's modules in a drawer and opens a page for the one chosen.\n"
           "When the unit cannot be reached it asks for an IPv4 address. Its debug log goes\n"
           "to the console it was started from.\n"
           "\n"
           "Options:\n"
           "  -h, --help                 this text\n"
           "  --version                  the panel's version\n"
           "  --log-dir DIR              log every module page opened: one CSV file per module\n"
           "                             in DIR, which must exist (without it, a page's Log\n"
           "                             control writes to $XDG_DATA_HOME/zentrivo/logs)\n"
           "  -platform NAME             the window system plugin: xcb, wayland, offscreen\n"
           "                             (or QT_QPA_PLATFORM)\n"
           "  -qwindowgeometry GEOMETRY  the window's size and place, WIDTHxHEIGHT+X+Y\n"
           "  -reverse                   right-to-left layout\n"
           "The other options of every Qt GUI program are read too; arguments that are not\n"
           "options are ignored.\n";
}

bool printRequested(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("zentrivo %s\n", ZENTRIVO_VERSION);
            return true;
        }
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(help(), stdout);
            return true;
        }
    }
    return false;
}

} // namespace panelInfo
