#ifndef MSOUTCOME_H
#define MSOUTCOME_H

#include "drivers/ckx7sdm0driver.h"
#include "drivers/cuexchange.h"

#include <QMetaType>

// How a ramp, a sweep or an unlatch of msEngine ended, for its caller to put in its
// own words: why it ended, the exchange or reading that ended it, and where the current
// was left.
struct msOutcome
{
    enum class End
    {
        done,     // every step taken
        latched,  // the wire latched: the current was set to zero (see zeroed)
        stopped,  // stop() took effect
        failed,   // see failure
        disturbed // another client changed a switch or the current: see switches, expected
    };
    enum class Failure
    {
        none,
        exchange, // an exchange came to nothing: see exchange and result
        notTaken, // the module held another current than written, after the attempts
        untold    // a reading no latch check can judge (a voltage or threshold not a number)
    };
    // Which exchange of a step.
    enum class Exchange
    {
        currentWrite,
        dataRead,
        zeroWrite // the current to zero after a latch
    };

    End end = End::done;
    Failure failure = Failure::none;
    Exchange exchange = Exchange::currentWrite;
    cuExchange result;          // the failed exchange, for Failure::exchange
    bool stopRequested = false; // a stop came during that exchange
    float written = 0.0f;       // A: the current of the last write the engine made
    // For Failure::notTaken (of the work, or of its restore when that failed so): the
    // current not taken, and what the module held instead.
    float notTaken = 0.0f;    // A
    float heldInstead = 0.0f; // A
    // The last reading taken: after a latch, the latched one.
    KX7SDM0V1_Data_t reading;
    bool zeroed = false; // after a latch: the module acknowledged the current's zero
    int measured = 0;    // points of a sweep
    // The switches of the status byte as the work found them (cKx7SdM0Settings::switchMask),
    // and after a disturbance the current the work had set; reading is the disturbed one.
    quint8 switches = 0;
    float expected = 0.0f;

    // A sweep's return to its starting current, after whatever ended it but a latch, and
    // a ramp's after a current not taken.
    bool restoreTried = false;
    End restoreEnd = End::done; // how that return ended; latched, failed, stopped, disturbed too
    Failure restoreFailure = Failure::none; // when it failed
    bool restored = false;                  // the module reported the starting current at the end
    float start = 0.0f;                     // A: the current when the engine started
    float left = 0.0f;                      // A: the current the module last reported
};
Q_DECLARE_METATYPE(msOutcome)

#endif // MSOUTCOME_H
