#ifndef CLISWEEP_H
#define CLISWEEP_H

#include "cliresultfile.h"

#include "drivers/ckx7sdm0driver.h"

#include <QVector>

struct cliCommand;
class cliConnection;

// "sspd ADDR sweep": steps the bias current through its points (--from, --to, --step
// or --points, and back with --there-and-back), waits the dwell at each, reads
// current, voltage and counts, and writes one CSV row per point; the measurement
// engine (msEngine, through cliRamp) does the moving. The move to the first
// point and back to the starting current at the end (also after a failure, a signal
// or a closed output) are ramped. When the wire latches while auto-reset is off, the
// current goes to zero instead and the sweep stops, since a latched wire only
// recovers near zero current.
class cliSweep
{
public:
    cliSweep(cliConnection &unit, const cliCommand &command);
    int run();

private:
    // The setpoints, from the command line or the file; false, reported, when the
    // file is not a list of currents.
    bool plan(QVector<double> *setpoints);
    // The dwell in seconds: given, or twice the time constant; warns below the rule.
    bool dwellFor(const cKx7SdM0Driver *driver, double *dwell);
    void warnAboutSettings(const cKx7SdM0Driver *driver);
    // With auto-reset off the module's threshold tells a latch: one that is not a
    // positive number cannot, and is refused (exitRefused, reported).
    int checkLatchCriterion(const KX7SDM0V1_Data_t &before, float threshold);
    // The # lines and the header; false when the output failed.
    bool writePreamble(const cKx7SdM0Driver *driver, int points, double dwell);

    cliConnection &m_unit;
    const cliCommand &m_command;
    cliResultFile m_output;
};

#endif // CLISWEEP_H
