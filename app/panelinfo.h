#ifndef PANELINFO_H
#define PANELINFO_H

#include <QString>

// What the panel answers on its command line before any window exists: --help and
// --version, and the log directory. Every other argument is left to QGuiApplication.
namespace panelInfo {

// True when an argument asks for the help or the version, which is then printed on
// stdout; the caller ends there, without a display.
bool printRequested(int argc, char **argv);

const char *help();

// The directory of --log-dir DIR (or --log-dir=DIR), empty when not given. The option
// and its value are taken out of argv, so QGuiApplication sees neither.
QString takeLogDir(int &argc, char **argv);

} // namespace panelInfo

#endif // PANELINFO_H
