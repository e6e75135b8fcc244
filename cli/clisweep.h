#ifndef CLISWEEP_H
#define CLISWEEP_H

#include <QFile>

struct cliCommand;
class cliInterrupt;
class cliConnection;
class cKx7SdM0Driver;

// "sspd ADDR sweep": steps the bias current from --from to --to, waits --dwell at
// each point, reads current, voltage and counts, and writes one CSV row per point.
// The starting current is restored at the end, after a failure and on a signal;
// when the wire latches while auto-reset is off, the current goes to zero instead
// and the sweep stops, since a latched wire only recovers near zero current.
class cliSweep
{
public:
    cliSweep(cliConnection &unit, const cliCommand &command, cliInterrupt &interrupt);
    int run();

private:
    bool openOutput();
    void writeLine(const QString &line);
    void warnAboutSettings(const cKx7SdM0Driver *driver);

    cliConnection &m_unit;
    const cliCommand &m_command;
    cliInterrupt &m_interrupt;
    QFile m_output;
};

#endif // CLISWEEP_H
