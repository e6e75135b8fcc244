#ifndef CLIEXITCODE_H
#define CLIEXITCODE_H

#include <QVector>

// What cuctl's exit status tells a script.
enum cliExitCode : int
{
    exitOk = 0,
    exitFile = 1,        // a local file could not be read or written, or is malformed
    exitUsage = 2,       // bad arguments or values: nothing was sent
    exitUnreachable = 3, // no connection to the control unit
    exitSilent = 4,      // the module did not answer (after every attempt)
    exitRefused = 5,     // an answer of the wrong kind: another module type, a value not taken
    exitLatched = 6,     // a sweep stopped because the wire latched with auto-reset off
    exitBusy = 7,        // another program drives the module's bias: nothing was sent
    exitDisturbed = 8,   // another client changed a switch or the current mid-run
};

// A command stopped by a signal exits as a shell reports a process killed by it.
constexpr int exitForSignal(int signal)
{
    return 128 + signal;
}

// One entry of the exit statuses: its codes and what they tell.
struct cliExitStatus
{
    QVector<int> codes;
    const char *meaning;
};

// Every exit status cuctl ends with, the signals' too: the help is written from this
// list, and a test holds the README's table to it.
const QVector<cliExitStatus> &cliExitStatuses();

#endif // CLIEXITCODE_H
