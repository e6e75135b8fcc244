#include "cliwatch.h"

#include "clicommand.h"
#include "cliexitcode.h"
#include "cliinterrupt.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <cmath>

namespace cliWatch {

int run(const cliCommand &command, cliInterrupt &interrupt,
        const std::function<int(double elapsed, const QString &timestamp)> &take)
{
    const qint64 intervalMs = std::llround(command.interval * 1000.0);
    QElapsedTimer clock;
    clock.start();
    qint64 due = 0;
    for (int reading = 0; command.count == 0 || reading < command.count; ++reading) {
        if (reading > 0) {
            due += intervalMs;
            if (due < clock.elapsed())
                due += (clock.elapsed() - due) / intervalMs * intervalMs + intervalMs;
            if (!interrupt.sleep(int(due - clock.elapsed())))
                break;
        } else if (cliInterrupt::requested()) {
            break;
        }
        const int code = take(clock.elapsed() / 1000.0,
                              QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
        if (code != exitOk)
            return code;
    }
    return exitOk;
}

} // namespace cliWatch
