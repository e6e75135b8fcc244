/*
 * Times the readings of a watch and turns the exit code of take into one of three outcomes: an
 * answered reading, a gap, or the end of the watch. Errors are held while take runs, because its
 * code decides whether they are reported as errors or as warnings. inGap and lastAnsweredMs carry
 * the state from one reading to the next, so a gap is announced once and its length grows until an
 * answer comes.
 */
#include "cliwatch.h"

#include "clicommand.h"
#include "cliexitcode.h"
#include "cliinterrupt.h"
#include "clioutput.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <cmath>

namespace {

QString seconds(qint64 ms)
{
    return QString::number(ms / 1000.0, 'f', 1);
}

} // namespace

namespace cliWatch {

int run(const cliCommand &command, cliInterrupt &interrupt,
        const std::function<int(double elapsed, const QString &timestamp)> &take,
        const std::function<int(double elapsed, const QString &timestamp)> &missed)
{
    // Has to come to at least 1 ms, since the catch-up below divides by it.
    const qint64 intervalMs = std::llround(command.interval * 1000.0);
    QElapsedTimer clock;
    clock.start();
    qint64 due = 0;
    qint64 lastAnsweredMs = 0;
    bool inGap = false;
    for (int reading = 0; command.count == 0 || reading < command.count; ++reading) {
        if (reading > 0) {
            due += intervalMs;
            // With an interval of 1000 ms, a slot due at 1000 and the clock at 2500, this adds
            // 1000 + 1000, and the next reading is due at 3000.
            if (due < clock.elapsed())
                due += (clock.elapsed() - due) / intervalMs * intervalMs + intervalMs;
            if (!interrupt.sleep(int(due - clock.elapsed())))
                break;
        } else if (cliInterrupt::requested()) {
            break;
        }
        const double elapsed = clock.elapsed() / 1000.0;
        const QString timestamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        cliOutput::holdErrors(true);
        const int code = take(elapsed, timestamp);
        cliOutput::holdErrors(false);
        const QStringList why = cliOutput::takeHeldErrors();
        // A failure that comes with a signal or a broken stdout is no gap: it ends the watch with
        // its own code.
        const bool gap = (code == exitSilent || code == exitUnreachable) &&
                         !cliInterrupt::requested() && cliOutput::stdoutError() == 0;
        if (!gap) {
            for (const QString &message : why)
                cliOutput::error(message);
            if (code != exitOk)
                return code;
            if (inGap)
                cliOutput::warning(QStringLiteral("module %1 answers again at %2, after a gap "
                                                  "of %3 s")
                                       .arg(command.address)
                                       .arg(timestamp, seconds(clock.elapsed() - lastAnsweredMs)));
            inGap = false;
            lastAnsweredMs = clock.elapsed();
            continue;
        }
        if (!inGap) {
            for (const QString &message : why)
                cliOutput::warning(message);
            cliOutput::warning(QStringLiteral("no reading from module %1 at %2: the watch goes "
                                              "on, with empty rows until it answers")
                                   .arg(command.address)
                                   .arg(timestamp));
        }
        inGap = true;
        const int logged = missed(elapsed, timestamp);
        if (logged != exitOk)
            return logged;
        // Before the first answer lastAnsweredMs is 0, so the gap counts from the start of the
        // watch.
        const qint64 gapMs = clock.elapsed() - lastAnsweredMs;
        // A maxGapMs of 0 sets no limit, and a gap of exactly the limit still goes on.
        if (command.maxGapMs > 0 && gapMs > command.maxGapMs) {
            cliOutput::error(QStringLiteral("no reading from module %1 for %2 s, longer than "
                                            "--max-gap %3 s: the watch stops")
                                 .arg(command.address)
                                 .arg(seconds(gapMs), seconds(command.maxGapMs)));
            return exitSilent;
        }
    }
    return exitOk;
}

} // namespace cliWatch
