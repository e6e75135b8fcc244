/*
 * Runs the measurement engine from blocking code: a run is started, a local event loop turns until
 * the engine reports its end, and the handlers gather exit codes and messages on the way. A move
 * and a sweep each set what belongs to their kind and then share run(), which clears the state of
 * the last run before the engine starts. Codes go to m_code while the points are going on and to
 * m_restoreCode from the first restoring stage on, so a failed restore does not hide what ended
 * the points. The engine works from the driver's records, so the caller must have read them first.
 */
#include "cliramp.h"

#include "cliconnection.h"
#include "cliinterrupt.h"
#include "cliquantity.h"

#include "drivers/ckx7sdm0settings.h"
#include "io/cueventwait.h"
#include "readings/cusweepcsv.h"

#include <QEventLoop>

#include <cmath>

namespace {

QString current(double amps)
{
    return cliQuantity::readable(amps, cliDimension::current, 4);
}

QString voltage(double volts)
{
    return cliQuantity::readable(volts, cliDimension::voltage, 4);
}

// The stages that begin a movement of the current. The restore is among them so that onStage()
// takes a new signal count for it: the Ctrl-C that ended the points is then not taken for one
// given during the restore.
bool isMove(msEngine::Stage stage)
{
    return stage == msEngine::Stage::ramping || stage == msEngine::Stage::toFirstPoint ||
           stage == msEngine::Stage::toPoint || stage == msEngine::Stage::restoring;
}

} // namespace

cliRamp::cliRamp(cliConnection &unit, cKx7SdM0Driver *driver, QObject *parent)
    : QObject(parent), m_unit(unit), m_driver(driver), m_engine(driver)
{
    m_engine.setAttempts(cliConnection::attempts);
    // An answer of the other kind's length ends a read too: the module is of that kind.
    m_engine.setGiveUp([this](const cuExchange &result) {
        // Holds only for the data request, and only with an answer in hand: silence and failed
        // writes are left to the engine's attempts.
        return result.command == m_driver->deviceData()->command() && result.answered &&
               m_unit.answerFits(m_driver->deviceData());
    });
    connect(&m_engine, &msEngine::stageChanged, this, &cliRamp::onStage);
    connect(&m_engine, &msEngine::exchangeFailed, this, &cliRamp::onFailed);
    connect(&m_engine, &msEngine::moveStopped, this, &cliRamp::onMoveStopped);
    connect(&m_engine, &msEngine::finished, this, &cliRamp::onFinished);
    connect(&m_engine, &msEngine::writeNotTaken, this,
            [this](float held, float written, int writes) {
                cliOutput::warning(QStringLiteral("module %1 holds the current %2, not the %3 "
                                                  "written (write %4 of %5): writing it again")
                                       .arg(m_driver->devAddress())
                                       .arg(current(held), current(written))
                                       .arg(writes)
                                       .arg(cliConnection::attempts));
            });
    connect(&m_engine, &msEngine::pointMeasured, this, [this](const msPoint &point) {
        // A move has no point function, as move() clears it; a point told without one is passed
        // over.
        if (m_point && !m_point(point))
            m_engine.stop(); // nobody gets the rows any more: stop as Ctrl-C does
    });
}

int cliRamp::judgeable(quint8 address, const KX7SDM0V1_Data_t &data, float threshold)
{
    if (cKx7SdM0Settings::isOn(data.status, cKx7SdM0Driver::autoResetEnableBit))
        return exitOk; // the module watches its wire itself
    // The message below words both numbers with shortest(), which has a text for a value that is
    // not a number ("nan").
    if (cKx7SdM0Settings::latchUntold(data, threshold)) {
        cliOutput::error(
            QStringLiteral("module %1 reports a bias voltage of %2 with an "
                           "auto-reset threshold of %3: no latch check can trust "
                           "that")
                .arg(address)
                .arg(cliQuantity::shortest(data.voltage), cliQuantity::shortest(threshold)));
        return exitRefused;
    }
    return exitOk;
}

// The engine's start is wrapped in a function so that run() can clear the last run's state before
// it. The result is the code of the move itself; what became of a put-back is told in messages.
int cliRamp::move(double target, double rate, const QString &why)
{
    m_why = why;
    m_move = true;
    // Both functions are cleared because an earlier sweep() leaves its own set: they would be
    // called again here, when what they refer to may be gone.
    m_point = nullptr;
    m_pointsEndedCall = nullptr;
    run([&] { return m_engine.startRamp(target, rate); }, false);
    return m_code;
}

msOutcome cliRamp::sweep(const msSweepPlan &plan, const std::function<bool(const msPoint &)> &point,
                         const std::function<void()> &pointsEnded)
{
    m_why.clear();
    m_move = false;
    m_point = point;
    m_pointsEndedCall = pointsEnded;
    return run([&] { return m_engine.startSweep(plan); }, true);
}

// The order counts: codes, flags and threshold are set before start(), so that whatever the engine
// reports finds them fresh. A refused start returns without entering the loop, with exitUsage in
// m_code.
msOutcome cliRamp::run(const std::function<bool()> &start, bool stopAtOnce)
{
    m_code = exitOk;
    m_restoreCode = exitOk;
    m_restoring = false;
    m_pointsEnded = false;
    m_cause.clear();
    // One copy for the whole run, by which refusal() and onFinished() judge and word a reading.
    m_threshold = m_driver->deviceParams()->currentValue().autoResetThreshold;
    if (!start()) {
        cliOutput::error(QStringLiteral("refused to move the current: not a finite number"));
        m_code = exitUsage;
        return m_engine.outcome();
    }
    QEventLoop loop;
    // The loop relies on finished being emitted while it runs: exec() begins by forgetting an
    // earlier quit(), so an end told before it would not stop the loop.
    connect(&m_engine, &msEngine::finished, &loop, &QEventLoop::quit);
    // Stays empty when there is no cliInterrupt instance, and disconnect() then does nothing. It
    // is cut after the run so that a later signal does not reach an engine at rest.
    QMetaObject::Connection stops;
    if (cliInterrupt *interrupt = cliInterrupt::instance())
        stops = connect(interrupt, &cliInterrupt::interrupted, &m_engine, &msEngine::stop);
    // A signal from before the connection above is not delivered by it, so the stop is asked for
    // here.
    if (stopAtOnce && cliInterrupt::requested())
        m_engine.stop();
    {
        // Blocks in the event loop until the engine's last step has run.
        cuEventWait::Scope scope;
        loop.exec();
    }
    disconnect(stops);
    return m_engine.outcome();
}

// Files a code under the part that is going on. When the points fail and a signal then stops the
// restore, m_code keeps the failure and m_restoreCode gets the signal's code. Within one part a
// later code replaces an earlier one.
void cliRamp::setCode(int code)
{
    (m_restoring ? m_restoreCode : m_code) = code;
}

void cliRamp::onStage(msEngine::Stage stage)
{
    if (stage == msEngine::Stage::restoring && !m_restoring) {
        // The points are over: what ended them is said before the restore says more.
        const msOutcome &outcome = m_engine.outcome();
        // An exchange's failure was told and filed by onFailed() already. The others are judged
        // here, before m_restoring sends the codes to the restore's side.
        if (outcome.end == msOutcome::End::failed &&
            outcome.failure != msOutcome::Failure::exchange)
            m_code = refusal(outcome.failure, outcome);
        // Must be taken before the restore can give error() a message of its own.
        if (outcome.end == msOutcome::End::failed)
            m_cause = cliOutput::lastError();
        m_restoring = true;
        // Keeps onFinished() from closing the points a second time.
        m_pointsEnded = true;
        if (m_pointsEndedCall)
            m_pointsEndedCall();
    }
    // Only a signal during a move stops it: the restore after a first Ctrl-C goes all
    // the way back, a second one stops it where it is.
    if (isMove(stage))
        m_signalsAtMove = cliInterrupt::count();
}

void cliRamp::onFailed(const cuExchange &result, msOutcome::Exchange which, bool stopped)
{
    const QString what = which == msOutcome::Exchange::dataRead ? QStringLiteral("the data request")
                         : which == msOutcome::Exchange::zeroWrite
                             ? QStringLiteral("the current write to zero")
                             : QStringLiteral("the current write");
    setCode(m_unit.failure(m_driver, result, what, stopped));
}

void cliRamp::onMoveStopped(msEngine::Stage stage, int point, float at)
{
    // The count was taken when this move began. With 0 the signal that stopped it is the first; a
    // restore that began after one Ctrl-C has 1, so the next is told as "interrupted again".
    cliOutput::error(QStringLiteral("%1 during %2: the current stays at %3")
                         .arg(m_signalsAtMove > 0 ? QStringLiteral("interrupted again")
                                                  : QStringLiteral("interrupted"),
                              why(stage, point), current(double(at))));
    setCode(exitForSignal(cliInterrupt::signal()));
}

void cliRamp::onFinished(const msOutcome &outcome)
{
    // No restore has closed the points, so it is done here with the same steps as in onStage().
    if (!m_pointsEnded) {
        m_pointsEnded = true;
        if (outcome.end == msOutcome::End::failed &&
            outcome.failure != msOutcome::Failure::exchange)
            m_code = refusal(outcome.failure, outcome);
        if (outcome.end == msOutcome::End::failed)
            m_cause = cliOutput::lastError();
        if (m_pointsEndedCall)
            m_pointsEndedCall();
    }
    if (m_restoring && outcome.restoreEnd == msOutcome::End::failed &&
        outcome.restoreFailure != msOutcome::Failure::exchange)
        m_restoreCode = refusal(outcome.restoreFailure, outcome);
    // The part that ran last tells how the run ended: the restore's end when there was one, else
    // that of the points.
    const msOutcome::End end = m_restoring ? outcome.restoreEnd : outcome.end;
    if (end == msOutcome::End::disturbed) {
        cliOutput::error(
            QStringLiteral("another client changed module %1 meanwhile: %2; cuctl stopped "
                           "and wrote nothing more, the current at %3")
                .arg(m_driver->devAddress())
                .arg(cuSweepCsv::disturbance(outcome.switches, outcome.reading.status,
                                             current(double(outcome.reading.current)),
                                             current(double(outcome.expected))),
                     current(double(outcome.left))));
        setCode(exitDisturbed);
        return;
    }
    // No code is set here: a put-back that succeeds still leaves m_code at the failure filed
    // before it.
    if (m_move && m_restoring) {
        // A current not taken: where the put-back left it.
        if (outcome.restored)
            cliOutput::error(QStringLiteral("the current is put back at %1, where module %2 "
                                            "held it before")
                                 .arg(current(double(outcome.left)))
                                 .arg(m_driver->devAddress()));
        else if (outcome.restoreEnd == msOutcome::End::failed)
            cliOutput::error(QStringLiteral("the current could not be put back at %1: module "
                                            "%2 was last seen at %3")
                                 .arg(current(double(outcome.start)))
                                 .arg(m_driver->devAddress())
                                 .arg(current(double(outcome.left))));
    }
    const bool latched = end == msOutcome::End::latched;
    if (!latched)
        return;
    const KX7SDM0V1_Data_t &data = outcome.reading;
    const bool autoReset = cKx7SdM0Settings::isOn(data.status, cKx7SdM0Driver::autoResetEnableBit);
    // Names the sign that told the latch. The threshold is named only with auto-reset off and the
    // voltage above it; otherwise it was the wire's resistance.
    const QString told =
        !autoReset && cKx7SdM0Settings::aboveResetThreshold(data.voltage, m_threshold)
            ? QStringLiteral("%1 is above the auto-reset threshold %2 and auto-reset is off")
                  .arg(voltage(data.voltage), voltage(m_threshold))
            : QStringLiteral("%1 shows the wire's normal resistance, more than %2 ohm")
                  .arg(voltage(data.voltage))
                  .arg(cKx7SdM0Settings::latchResistance);
    cliOutput::error(QStringLiteral("the wire latched at %1: %2; %3")
                         .arg(current(data.current), told,
                              outcome.zeroed
                                  ? QStringLiteral("the current is set to zero and cuctl stopped")
                                  : QStringLiteral("setting the current to zero failed")));
    // When zeroing failed, the code filed before stays, such as that of the failed write from
    // onFailed().
    if (outcome.zeroed)
        setCode(exitLatched);
}

// Callers keep exchange failures out. Any kind other than untold is worded as a current not taken,
// so a new kind needs a branch of its own.
int cliRamp::refusal(msOutcome::Failure failure, const msOutcome &outcome)
{
    const quint8 address = m_driver->devAddress();
    if (failure == msOutcome::Failure::untold)
        return judgeable(address, outcome.reading, m_threshold);
    // outcome.notTaken is what was written, outcome.heldInstead what the module reported after the
    // last attempt.
    cliOutput::error(QStringLiteral("module %1 did not take the current %2: it still holds %3 "
                                    "after %4 writes")
                         .arg(address)
                         .arg(current(outcome.notTaken), current(outcome.heldInstead))
                         .arg(cliConnection::attempts));
    return exitRefused;
}

QString cliRamp::why(msEngine::Stage stage, int point) const
{
    switch (stage) {
    case msEngine::Stage::toFirstPoint:
        return QStringLiteral("the move to the first point");
    case msEngine::Stage::toPoint:
        return QStringLiteral("the move to point %1").arg(point);
    case msEngine::Stage::restoring:
        return m_move ? QStringLiteral("the put-back of the current not taken")
                      : QStringLiteral("the restore of the starting current");
    default:
        // Reached by the single ramp of move(), whose caller gave the name.
        return m_why;
    }
}
