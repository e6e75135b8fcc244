#ifndef CLICOMMAND_H
#define CLICOMMAND_H

#include "drivers/adriver.h"
#include "io/cuunit.h"
#include "measure/msengine.h"

#include <QString>
#include <QStringList>

// One cuctl invocation, as the command line gave it, every value checked and in SI
// units.
struct cliCommand
{
    enum class Kind
    {
        help,
        version,
        list,
        locks,
        info,
        sspdGet,
        sspdSet,
        sspdSwitch,
        sspdSweep,
        sspdWatch,
        sspdWaitUntil,
        sspdLimits,
        tempGet,
        tempWatch,
        tempCommutator,
        tableRead,
        tableWrite,
        session,
    };
    static constexpr quint16 defaultPort = cuUnit::port;
    // The bias current moves at most this fast, in steps of at most rampStep, with a
    // latch check after each step (see the help text for why these are safe).
    static constexpr double defaultRamp = 10e-6;           // A/s
    static constexpr double rampStep = msEngine::rampStep; // A
    // With auto-reset on, where the link is slower than the rate's steps, a step may be
    // as large as this (the module then catches a latch itself).
    static constexpr double rampStepAutoReset = msEngine::rampStepAutoReset; // A

    Kind kind = Kind::help;
    Kind helpFor = Kind::help; // --help after a command: that command's help

    QString host; // as given; empty: the panel's remembered address
    quint16 port = defaultPort;
    int timeoutMs = AbstractDriver::defaultDriverTimeOut;
    bool json = false;
    bool verbose = false;

    quint8 address = 0;
    QString name;       // set: the setting; switch: the switch
    QStringList fields; // get: the fields asked for, in order; empty: all
    double value = 0.0; // set
    bool on = false;    // switch
    QString file;       // table read and write; "-" for stdout or stdin

    // set current and sweep: the largest rate of change of the current, A/s; 0 moves
    // it in one step
    double ramp = defaultRamp;

    // sweep
    double from = 0.0;
    double to = 0.0;
    double step = 0.0;
    bool dwellAuto = true; // twice the counter's time constant, read from the module
    double dwell = 0.0;    // s, when not auto
    int points = 0;        // from --from, --to and --step; 0 with --points
    QString pointsFile;    // the setpoints, one per line; "-" for stdin
    bool thereAndBack = false;
    QString output; // empty or "-": stdout

    // watch (both kinds)
    double interval = 1.0;
    int count = 0;       // 0: until stopped
    QString csv;         // "-": the CSV on stdout, in place of the readings
    bool append = false; // the CSV added to an existing log
    int maxGapMs = 0;    // a gap in the readings longer than this ends it; 0: none does
    // wait-until FIELD (in fields) OP VALUE, VALUE in SI units; --timeout is the whole
    // wait there (0: none), each attempt having the default answer wait
    QString op;
    double threshold = 0.0;
    int waitMs = 0;

    bool onChange = false; // a reading written only when it changed by more than deadband
    double deadband = 0.0; // in each field's own unit (uA, mV, counts, 1/s, K, mbar)

    // The sweep's point i, from "from" towards "to"; exactly "to" at the last point of
    // a range that is a whole number of steps.
    double sweepPoint(int i) const;
};

#endif // CLICOMMAND_H
