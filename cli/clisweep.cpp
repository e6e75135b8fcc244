/*
 * Steps an SSPD module's bias current through a list of setpoints and writes one CSV row per
 * measured point. run() drives it all: it settles the setpoints and their limits without the
 * module, then takes the lock, reads the module and settles the latch test and the dwell, and only
 * then opens the output. cliRamp does the sweep and hands each point to a callback that writes its
 * row. What it reports afterwards decides the file's last line and the exit code, in which a
 * failed restore of the starting current counts too.
 */
#include "clisweep.h"

#include "clicommand.h"
#include "clicommandline.h"
#include "cliconnection.h"
#include "cliinterrupt.h"
#include "cliprogress.h"
#include "cliquantity.h"
#include "cliramp.h"
#include "clisspdcommands.h"
#include "clisspdsettings.h"

#include "drivers/ckx7sdm0settings.h"
#include "io/cubiaslock.h"
#include "readings/cusweepcsv.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>

#include <cmath>
#include <cstdio>

namespace {

// Measured values in messages: four digits say enough.
QString current(double amps)
{
    return cliQuantity::readable(amps, cliDimension::current, 4);
}

QString seconds(double value)
{
    return cliQuantity::readable(value, cliDimension::time, 6);
}

} // namespace

cliSweep::cliSweep(cliConnection &unit, const cliCommand &command)
    : m_unit(unit), m_command(command), m_output(command.output)
{
}

// Fills setpoints, in amps, from the command's points or from a file with one current per line.
// The vector must come in empty, since the size checks and thereAndBack() work on all of it. On
// false the error is already reported, and run() returns exitFile.
bool cliSweep::plan(QVector<double> *setpoints)
{
    if (m_command.pointsFile.isEmpty()) {
        for (int i = 0; i < m_command.points; ++i)
            setpoints->append(m_command.sweepPoint(i));
    } else {
        QFile file;
        const bool fromStdin = m_command.pointsFile == QLatin1String("-");
        const QString name = fromStdin ? QStringLiteral("stdin") : m_command.pointsFile;
        // The comma expression sets the file name before open() needs it. A QFile opened on stdin
        // has no name, hence the separate name for messages.
        const bool opened =
            fromStdin ? file.open(stdin, QIODevice::ReadOnly)
                      : (file.setFileName(m_command.pointsFile), file.open(QIODevice::ReadOnly));
        if (!opened) {
            cliOutput::error(QStringLiteral("cannot read %1: %2").arg(name, file.errorString()));
            return false;
        }
        const QList<QByteArray> lines = file.readAll().split('\n');
        for (int number = 1; number <= lines.size(); ++number) {
            const QString line = QString::fromUtf8(lines.at(number - 1)).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            double value = 0.0;
            QString error;
            if (!cliQuantity::parseInRange(line, cliDimension::current,
                                           cliSspdSettings::currentRange,
                                           QStringLiteral("line %1").arg(number), &value, &error)) {
                cliOutput::error(QStringLiteral("%1: %2").arg(name, error));
                return false;
            }
            // Tested before appending: the point that reaches the maximum is still taken, the next
            // one is refused.
            if (setpoints->size() >= cliCommandLine::maxSweepPoints) {
                cliOutput::error(QStringLiteral("%1: more than %2 points")
                                     .arg(name)
                                     .arg(cliCommandLine::maxSweepPoints));
                return false;
            }
            setpoints->append(value);
        }
        // A file of nothing but blank lines and # lines gets here without a parse error.
        if (setpoints->isEmpty()) {
            cliOutput::error(QStringLiteral("%1: no points").arg(name));
            return false;
        }
    }
    if (m_command.thereAndBack) {
        *setpoints = msSweepPlan::thereAndBack(*setpoints);
        // The way back adds points, so a list that was within the maximum before can be over it
        // now.
        if (setpoints->size() > cliCommandLine::maxSweepPoints) {
            cliOutput::error(QStringLiteral("there and back makes %1 points; at most %2")
                                 .arg(setpoints->size())
                                 .arg(cliCommandLine::maxSweepPoints));
            return false;
        }
    }
    return true;
}

// Sets the dwell in seconds: the command's own, or one derived from the counter's time constant
// for --dwell auto. False, with the error reported, only when auto has no usable time constant to
// start from.
bool cliSweep::dwellFor(const cKx7SdM0Driver *driver, double *dwell)
{
    const float timeConst = driver->deviceParams()->currentValue().timeConst;
    // Negated so that NaN, which compares false with everything, is caught along with zero and
    // negative values; isfinite() catches infinity. A dwell given by hand is then used without the
    // rule being checked.
    if (!(timeConst > 0.0f) || !std::isfinite(timeConst)) {
        if (m_command.dwellAuto) {
            cliOutput::error(QStringLiteral("module %1 reports a counter time constant of %2: "
                                            "no dwell follows from it; give --dwell")
                                 .arg(m_command.address)
                                 .arg(cliQuantity::shortest(timeConst)));
            return false;
        }
        *dwell = m_command.dwell;
        return true;
    }
    if (m_command.dwellAuto) {
        *dwell = double(msSweepPlan::autoDwell(timeConst));
        return true;
    }
    *dwell = m_command.dwell;
    // Too short a dwell is warned about and still used. With a time constant of 0.5s, for example,
    // 0.8s falls short of twice that, 1s.
    if (!msSweepPlan::meetsDwellRule(m_command.dwell, timeConst))
        cliOutput::warning(QStringLiteral("the dwell %1 is shorter than twice the counter's time "
                                          "constant %2: the counts mix in the previous setpoint "
                                          "(--dwell %3 or --dwell auto)")
                               .arg(seconds(m_command.dwell), seconds(double(timeConst)),
                                    seconds(double(msSweepPlan::autoDwell(timeConst)))));
    return true;
}

// Decides whether a latched wire could be recognised during the sweep, before any setpoint is
// written. cliRamp::judgeable() has the first word, and its code is passed on as it is.
int cliSweep::checkLatchCriterion(const KX7SDM0V1_Data_t &before, float threshold)
{
    const int code = cliRamp::judgeable(m_command.address, before, threshold);
    if (code != exitOk)
        return code;
    // Only with auto-reset off does the threshold have to be positive here: 0, a negative value or
    // NaN is refused, 0.02 passes.
    if (!cKx7SdM0Settings::isOn(before.status, cKx7SdM0Driver::autoResetEnableBit) &&
        !(threshold > 0.0f)) {
        cliOutput::error(QStringLiteral("module %1's auto-reset threshold is %2: a latch cannot "
                                        "be told by it, so the sweep would stop at once or never; "
                                        "set one (cuctl sspd %1 set reset-threshold 20mV) or "
                                        "switch auto-reset on")
                             .arg(m_command.address)
                             .arg(cliQuantity::readable(threshold, cliDimension::voltage)));
        return exitRefused;
    }
    return exitOk;
}

// Has to run before the ramp, while the driver's current values still describe the module as the
// sweep found it. points is the planned number; the end line gives the measured one. False at the
// first line that cannot be written.
bool cliSweep::writePreamble(const cKx7SdM0Driver *driver, int points, double dwell)
{
    const QStringList preamble =
        cuSweepCsv::preamble(QStringLiteral("cuctl " ZENTRIVO_VERSION), m_command.address,
                             m_unit.name(), QDateTime::currentDateTimeUtc(),
                             cuSweepCsv::before(driver->deviceData()->currentValue(),
                                                driver->deviceParams()->currentValue()),
                             points, dwell, m_command.ramp);
    for (const QString &line : preamble) {
        if (!m_output.writeLine(line))
            return false;
    }
    return true;
}

// Neither state stops the sweep: the rows are still written, with a voltage or counts that read 0.
void cliSweep::warnAboutSettings(const cKx7SdM0Driver *driver)
{
    const quint8 status = driver->deviceData()->currentValue().status;
    const QString address = QString::number(m_command.address);
    if (cKx7SdM0Settings::isOn(status, cKx7SdM0Driver::shortEnableBit))
        cliOutput::warning(QStringLiteral("the bias output is shorted: the wire gets no current "
                                          "and the voltage reads 0 (cuctl sspd %1 switch short "
                                          "off)")
                               .arg(address));
    // The advice names the comparator because the counter is switched together with it through the
    // status byte (see cliSspdSwitch).
    if (!cKx7SdM0Settings::isOn(status, cKx7SdM0Driver::counterEnableBit))
        cliOutput::warning(QStringLiteral("the counter is off: the counts read 0 (cuctl sspd %1 "
                                          "switch comparator on)")
                               .arg(address));
}

int cliSweep::run()
{
    QVector<double> setpoints;
    if (!plan(&setpoints))
        return exitFile;
    // Every point within the module's range and the lab's limits, before anything is sent.
    int code = exitOk;
    // A failure to read the limits arrives through code and keeps the loop below from starting;
    // the loop itself ends at the first refused point. Points are numbered by their place in the
    // final list, way back included, not by their line in the file.
    const cKx7SdM0Limits limits = cliSspdCommands::labLimits(m_command, &code);
    for (int i = 0; code == exitOk && i < setpoints.size(); ++i)
        code = cliSspdCommands::refusal(
            m_command, limits, cKx7SdM0Settings::current, setpoints.at(i),
            QStringLiteral("point %1 at %2")
                .arg(i + 1)
                .arg(cliQuantity::readable(setpoints.at(i), cliDimension::current)));
    if (code != exitOk)
        return code;
    // Held in run()'s own scope, so the lock object outlives the sweep and the restore of the
    // starting current.
    cuBiasLock lock(m_unit.address(), m_command.port, m_command.address);
    code = cliSspdCommands::lockBias(m_unit, m_command, lock);
    if (code != exitOk)
        return code;
    // The parameters are needed as well as the data record: the latch threshold and the counter's
    // time constant come from them.
    cKx7SdM0Driver *driver = m_unit.openSspdWithParams(m_command.address, &code);
    if (!driver)
        return code;
    // A copy, so the starting values stay put while the driver takes new readings during the
    // sweep.
    const KX7SDM0V1_Data_t before = driver->deviceData()->currentValue();
    const float startCurrent = before.current;
    // The level at which the module's own auto-reset takes the wire for latched.
    const float threshold = driver->deviceParams()->currentValue().autoResetThreshold;
    code = checkLatchCriterion(before, threshold);
    if (code != exitOk)
        return code;
    double dwell = 0.0;
    if (!dwellFor(driver, &dwell))
        return exitRefused;
    warnAboutSettings(driver);

    // The module has answered: only now is an old result file replaced.
    if (!m_output.open())
        return exitFile;
    if (!writePreamble(driver, setpoints.size(), dwell))
        return m_output.failure();

    // Finer than msOutcome::End, whose stopped covers both a signal and a row that could not be
    // written. The end line and the exit code both follow from it.
    enum class StopReason
    {
        done,
        interrupted,
        failed,
        latched,
        disturbed
    };

    msSweepPlan sweepPlan;
    sweepPlan.setpoints = setpoints;
    sweepPlan.dwell = dwell;
    sweepPlan.rate = m_command.ramp;
    cliProgress progress(setpoints.size(), m_output.isStdout());
    bool outputFailed = false;
    int outputCode = exitOk;
    cliRamp ramp(m_unit, driver);
    const msOutcome outcome = ramp.sweep(
        sweepPlan,
        [&](const msPoint &point) {
            // Returning false ends the sweep, which then comes back as End::stopped; outputFailed
            // tells that case from a signal. The elapsed time goes out in seconds: 2500 ms becomes
            // 2.5.
            if (!m_output.writeLine(cuSweepCsv::row(point.index, point.setpoint, point.current,
                                                    point.voltage, point.counts,
                                                    point.elapsedMs / 1000.0, point.measuredAt))) {
                outputFailed = true;
                outputCode = m_output.failure();
                return false;
            }
            progress.update(point.index + 1, current(point.setpoint));
            return true;
        },
        [&progress] { progress.finish(); });
    // The ramp has counted the point whose row failed. If the eighth row could not be written,
    // outcome.measured is 8 and the file holds 7.
    const int measured = outputFailed ? outcome.measured - 1 : outcome.measured;

    StopReason stop = StopReason::done;
    code = ramp.code();
    switch (outcome.end) {
    case msOutcome::End::done:
        break;
    case msOutcome::End::latched:
        stop = StopReason::latched;
        break;
    case msOutcome::End::stopped:
        stop = outputFailed ? StopReason::failed : StopReason::interrupted;
        if (outputFailed)
            code = outputCode;
        break;
    case msOutcome::End::failed:
        // A failure after a stop was requested still counts as the interruption.
        stop = outcome.stopRequested ? StopReason::interrupted : StopReason::failed;
        break;
    case msOutcome::End::disturbed:
        stop = StopReason::disturbed;
        break;
    }
    // Fetched before the error below is reported, which could take the place of the one
    // lastError() returns.
    const QString cause = outputFailed ? cliOutput::lastError() : ramp.cause();
    const int restored = ramp.restoreCode();
    // Restored is what the module last reported: a refused reading after the
    // restore's write may still show it, a garbled one does not.
    const bool back = outcome.restored;
    // After a latch the current is meant to be at zero, so not being back at the start is no error
    // there.
    if (stop != StopReason::latched && stop != StopReason::disturbed && !back &&
        restored != exitLatched)
        cliOutput::error(QStringLiteral("the starting current %1 could not be restored")
                             .arg(current(startCurrent)));

    // Why it ended, as the file's last line; a file without a measured point keeps an
    // old result in its place.
    QString end;
    switch (stop) {
    case StopReason::done:
        end = QStringLiteral("complete, %1 points").arg(measured);
        break;
    case StopReason::latched:
        end = QStringLiteral("latched at %1, the current set to zero")
                  .arg(current(double(outcome.reading.current)));
        break;
    case StopReason::interrupted:
        end = QStringLiteral("interrupted by signal %1 after %2 points")
                  .arg(cliInterrupt::signal())
                  .arg(measured);
        break;
    case StopReason::failed:
        end = QStringLiteral("failed after %1 points: %2").arg(measured).arg(cause);
        break;
    case StopReason::disturbed:
        end = cuSweepCsv::disturbedEnd(
            measured, cuSweepCsv::disturbance(outcome.switches, outcome.reading.status,
                                              current(double(outcome.reading.current)),
                                              current(double(outcome.expected))));
        break;
    }
    // The latched line already says where the current was left. The others name the starting
    // current if it is back, otherwise the current that was left.
    if (stop != StopReason::latched)
        end += cuSweepCsv::restoreClause(
            back, current(back ? double(startCurrent) : double(outcome.left)));
    // Stays true when the output is cancelled, so that giving up an empty result is not taken for
    // a failed commit. Standard output cannot be taken back and gets its end line even without a
    // point.
    bool committed = true;
    if (measured == 0 && !m_output.isStdout()) {
        m_output.cancel();
    } else {
        m_output.writeLine(cuSweepCsv::endLine(end));
        committed = m_output.commit();
    }

    switch (stop) {
    case StopReason::latched:
    case StopReason::disturbed:
        return code;
    case StopReason::interrupted:
        if (restored == exitOk)
            cliOutput::error(QStringLiteral("interrupted; the current is back at its starting "
                                            "value %1")
                                 .arg(current(startCurrent)));
        // A failed restore outranks the signal, as the module is then not at its starting current.
        return restored == exitOk ? exitForSignal(cliInterrupt::signal()) : restored;
    case StopReason::failed:
        if (restored == exitOk && cliInterrupt::requested())
            cliOutput::error(QStringLiteral("the current is back at its starting value %1")
                                 .arg(current(startCurrent)));
        return code;
    default:
        // A complete sweep reports a failed commit only if the restore went well; otherwise the
        // restore's code is returned.
        if (restored == exitOk && !committed)
            return m_output.failure();
        return restored;
    }
}
