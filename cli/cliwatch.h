#ifndef CLIWATCH_H
#define CLIWATCH_H

#include <QString>

#include <functional>

struct cliCommand;
class cliInterrupt;

// The reading loop of both watches: one reading every --interval on a fixed grid
// (a reading that ran late skips the slots it missed rather than bunching up), until
// --count readings, a signal, or a failure. A reading the module or the unit did not
// answer is a gap, not an end: said once on stderr when it starts and when it ends,
// logged as a row of empty fields, and the watch goes on, unless the gap has lasted
// longer than --max-gap.
namespace cliWatch {

// take(elapsed seconds, UTC timestamp) makes one reading and returns exitOk or its
// failure; missed(elapsed, timestamp) logs a reading that was not answered. Returns
// the failure that ended the watch (exitSilent for a gap past --max-gap), or exitOk.
int run(const cliCommand &command, cliInterrupt &interrupt,
        const std::function<int(double elapsed, const QString &timestamp)> &take,
        const std::function<int(double elapsed, const QString &timestamp)> &missed);

} // namespace cliWatch

#endif // CLIWATCH_H
