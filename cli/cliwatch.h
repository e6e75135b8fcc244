#ifndef CLIWATCH_H
#define CLIWATCH_H

#include <QString>

#include <functional>

struct cliCommand;
class cliInterrupt;

// The reading loop of both watches: one reading every --interval on a fixed grid
// (a reading that ran late skips the slots it missed rather than bunching up), until
// --count readings, a signal, or a failure.
namespace cliWatch {

// take(elapsed seconds, UTC timestamp) makes one reading and returns exitOk or the
// failure that ends the watch. Returns that failure, or exitOk.
int run(const cliCommand &command, cliInterrupt &interrupt,
        const std::function<int(double elapsed, const QString &timestamp)> &take);

} // namespace cliWatch

#endif // CLIWATCH_H
