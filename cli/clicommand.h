#ifndef CLICOMMAND_H
#define CLICOMMAND_H

#include "drivers/adriver.h"

#include <QString>

// One cuctl invocation, as the command line gave it, every value checked and in SI
// units.
struct cliCommand
{
    enum class Kind
    {
        Help,
        Version,
        List,
        Info,
        SspdGet,
        SspdSet,
        SspdSwitch,
        SspdSweep,
        TempGet,
        TempWatch,
        TableRead,
        TableWrite,
    };
    static constexpr quint16 defaultPort = 9876;

    Kind kind = Kind::Help;

    QString host; // as given; empty: the panel's remembered address
    quint16 port = defaultPort;
    int timeoutMs = AbstractDriver::defaultDriverTimeOut;
    bool json = false;
    bool verbose = false;

    quint8 address = 0;
    QString name;       // set: the setting; switch: the switch
    double value = 0.0; // set
    bool on = false;    // switch
    QString file;       // table read and write; "-" for stdout or stdin

    // sweep
    double from = 0.0;
    double to = 0.0;
    double step = 0.0;
    double dwell = 1.0;
    int points = 0;
    QString output; // empty: stdout

    // watch
    double interval = 1.0;
    int count = 0; // 0: until stopped
    QString csv;

    // The sweep's point i, from "from" towards "to".
    double sweepPoint(int i) const;
};

#endif // CLICOMMAND_H
