#ifndef PANELINFO_H
#define PANELINFO_H

// What the panel answers on its command line before any window exists: --help and
// --version. Every other argument is left to QGuiApplication, as before.
namespace panelInfo {

// True when an argument asks for the help or the version, which is then printed on
// stdout; the caller ends there, without a display.
bool printRequested(int argc, char **argv);

const char *help();

} // namespace panelInfo

#endif // PANELINFO_H
