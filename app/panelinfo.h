#ifndef PANELINFO_H
#define PANELINFO_H

#include <QString>

// The panel's command line, read before any window exists: its own options, the
// unit's address, and Qt's options, which are left in place for QGuiApplication.
namespace panelInfo {

struct Options
{
    enum class Action
    {
        run,
        help,
        version,
        refuse,   // a command-line mistake: error says which
        noDisplay // no window system to open: error says so
    };
    Action action = Action::run;
    QString address; // the unit's address as given; empty: the one used last
    QString logDir;  // --log-dir: every page opened logs there; empty: none
    QString error;
};

Options parse(int argc, char **argv);

// For an action other than run: prints the help or the version on stdout, or the
// mistake and the usage line on stderr, and gives the exit status.
int answer(const Options &options);

// While on, a fatal message from Qt (its window system plugin could not start) ends
// the panel with a plain line and the no-display status instead of an abort; on
// around the QGuiApplication's construction.
void catchWindowSystemFailure(bool catching);

QString help();

} // namespace panelInfo

#endif // PANELINFO_H
