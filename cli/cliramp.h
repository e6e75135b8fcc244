#ifndef CLIRAMP_H
#define CLIRAMP_H

#include "drivers/ckx7sdm0driver.h"

class cliConnection;

// Moving an SSPD module's bias current safely: in steps of at most
// cliCommand::rampStep, at no more than a given rate, reading the module after each
// step. With auto-reset off, a bias voltage above the auto-reset threshold is a
// latched wire: the current then goes to zero at once, the one move that recovers it.
namespace cliRamp {

// With auto-reset off: the reading shows a latch by the module's threshold.
bool latched(const KX7SDM0V1_Data_t &data, float threshold);
// exitOk for a reading that can be judged; exitRefused, reported, for a voltage or
// a threshold that is not a number, which no latch check can trust.
int judgeable(quint8 address, const KX7SDM0V1_Data_t &data, float threshold);
// Sets the current to zero and reports the latch: exitLatched, or the write's failure.
int stopLatched(cliConnection &unit, cKx7SdM0Driver *driver, const KX7SDM0V1_Data_t &data,
                float threshold);

// Whether a reading after a current write shows it taken: the module holds the current
// written, or its auto-reset holds the output at zero after a latch.
bool holds(const KX7SDM0V1_Data_t &data, float written);
// A reading that shows another current than the one written, by the write-th write
// of it: a warning while the unit's attempts last (exitOk: write it again), after them
// exitRefused, reported as a value not taken.
int notTaken(quint8 address, const KX7SDM0V1_Data_t &data, float written, int writes);

// From the current of the last data read to target; rate 0 is one step. The
// driver's data record holds the module's reading after the last step. exitOk,
// exitLatched, an exchange's failure, exitRefused for a step the module does not take
// (written again first, within the unit's attempts), or the signal's code when one came during the
// move (the current then stays at the last step, reported); a signal that came
// before the move does not stop it.
int move(cliConnection &unit, cKx7SdM0Driver *driver, double target, double rate, float threshold,
         const QString &why);

} // namespace cliRamp

#endif // CLIRAMP_H
