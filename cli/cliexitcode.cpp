/*
 * Pairs the exit codes with the text that explains them, in one list built on the first call and
 * shared by later ones. A row holds a list of codes, so that several can share one text, as the
 * three stop signals do.
 */
#include "cliexitcode.h"

#include <csignal>

const QVector<cliExitStatus> &cliExitStatuses()
{
    // Static because the function returns a reference: the list must outlive the call. SIGPIPE has
    // a row apart from the other signals since its text differs.
    static const QVector<cliExitStatus> statuses = {
        {{exitOk}, "done"},
        {{exitFile}, "a local file (or stdout) could not be read or written, or is malformed"},
        {{exitUsage}, "bad arguments or values; nothing was sent"},
        {{exitUnreachable},
         "the control unit cannot be reached, or closed the connection or took no new one during "
         "the command"},
        {{exitSilent},
         "the module or the unit did not answer (no module at that address, a silent one, one "
         "slower than --timeout, an empty device list)"},
        {{exitRefused},
         "an answer of the wrong kind: another module type, a garbled answer, a value not taken, "
         "a value that is not a number"},
        {{exitLatched},
         "the wire latched: a sweep or a ramp stopped, or set current met auto-reset"},
        {{exitBusy},
         "another cuctl or program drives the module's bias (set, switch or sweep); nothing was "
         "sent"},
        {{exitDisturbed},
         "a sweep or a ramp was disturbed: another client changed a switch or the current "
         "meanwhile; nothing more was written"},
        {{exitForSignal(SIGINT), exitForSignal(SIGTERM), exitForSignal(SIGHUP)},
         "stopped by SIGINT (Ctrl-C), SIGTERM or SIGHUP (watch: 0)"},
        {{exitForSignal(SIGPIPE)}, "stdout was closed"},
    };
    return statuses;
}
