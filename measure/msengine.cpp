#include "msengine.h"

#include "drivers/ckx7sdm0settings.h"
#include "io/cuunit.h"
#include "readings/cureadingcsv.h"

#include <algorithm>
#include <cmath>

namespace {

// Rejects NaN as well as the infinities: a NaN rate would pass the "rate < 0.0" tests below, since
// that comparison is false for NaN.
bool isNumber(double value)
{
    return std::isfinite(value);
}

} // namespace

msEngine::msEngine(cKx7SdM0Driver *driver, QObject *parent)
    : QObject(parent), m_driver(driver), m_attempts(cuUnit::attempts)
{
    // For queued connections and QML, which carry the signals' values.
    qRegisterMetaType<msEngine::Stage>();
    qRegisterMetaType<msPoint>();
    qRegisterMetaType<msOutcome>();
    m_timer.setSingleShot(true);
    // The pace of a ramp and a dwell are promises to the wire; keep them exact.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &msEngine::step);
}

msEngine::~msEngine() = default;

bool msEngine::begin(Kind kind)
{
    if (isRunning())
        return false;
    m_kind = kind;
    m_stops = 0;
    m_stopsSeen = 0;
    m_stopsAtRestore = 0;
    m_restoring = false;
    m_point = -1;
    m_outcome = msOutcome();
    const KX7SDM0V1_Data_t data = m_driver->deviceData()->currentValue();
    m_outcome.reading = data;
    m_outcome.start = data.current;
    m_outcome.left = data.current;
    m_outcome.switches = data.status & cKx7SdM0Settings::switchMask;
    m_threshold = m_driver->deviceParams()->currentValue().autoResetThreshold;
    return true;
}

bool msEngine::startRamp(double target, double rate)
{
    if (!isNumber(target) || !isNumber(rate) || rate < 0.0 || !begin(Kind::ramp))
        return false;
    m_target = target;
    m_rate = rate;
    beginMove(target, Stage::ramping);
    return true;
}

bool msEngine::startSweep(const msSweepPlan &plan)
{
    if (plan.setpoints.isEmpty() || !isNumber(plan.dwell) || plan.dwell < 0.0 ||
        !isNumber(plan.rate) || plan.rate < 0.0 ||
        std::any_of(plan.setpoints.begin(), plan.setpoints.end(),
                    [](double point) { return !isNumber(point); }) ||
        !begin(Kind::sweep))
        return false;
    m_plan = plan;
    m_rate = plan.rate;
    m_point = 0;
    beginMove(plan.setpoints.first(), Stage::toFirstPoint);
    return true;
}

// Writes zero until it reads back as zero, waits the automatic dwell for timeConst, then ramps to
// the setpoint. The wait is computed from timeConst, so one that is not positive and finite is
// refused.
bool msEngine::startUnlatch(double setpoint, double rate)
{
    const float timeConst = m_driver->deviceParams()->currentValue().timeConst;
    if (!isNumber(setpoint) || !isNumber(rate) || rate < 0.0 || !(timeConst > 0.0f) ||
        !std::isfinite(timeConst) || !begin(Kind::unlatch))
        return false;
    m_target = setpoint;
    m_rate = rate;
    m_pointWrites = 1;
    setStage(Stage::zeroing);
    m_next = Next::unlatchZeroWrite;
    schedule(0);
    return true;
}

void msEngine::stop()
{
    if (!isRunning())
        return;
    ++m_stops;
    // Only recorded: a wait under way ends now, an exchange under way gives up its
    // further attempts and the step after it sees the stop.
    if (!m_inStep)
        schedule(0);
}

void msEngine::schedule(int ms)
{
    // A stop that came during this step is acted on at once, not after the wait.
    if (m_inStep && m_stops != m_stopsSeen)
        ms = 0;
    m_timer.start(std::max(0, ms));
}

void msEngine::setStage(Stage stage)
{
    m_stage = stage;
    emit stageChanged(stage, m_point);
}

void msEngine::step()
{
    if (!isRunning())
        return;
    m_inStep = true;
    m_stopsSeen = m_stops;
    switch (m_next) {
    case Next::moveStep:
        moveStep(false);
        break;
    case Next::moveRewrite:
        moveStep(true);
        break;
    case Next::moveRead:
        afterMoveRead();
        break;
    case Next::pointWrite:
        if (!sweepStopped())
            writePoint();
        break;
    case Next::pointRead:
        if (!sweepStopped())
            afterPointRead();
        break;
    case Next::restoreRead:
        if (read())
            beginMove(m_outcome.start, Stage::restoring);
        break;
    case Next::zeroWrite:
        // Written whatever stops came: a latched wire recovers only near zero current.
        m_outcome.zeroed = write(0.0f, msOutcome::Exchange::zeroWrite);
        // On failure exchangeOk() has already called finish(); a second call would emit finished
        // again.
        if (m_outcome.zeroed)
            finish();
        break;
    case Next::unlatchZeroWrite:
        if (m_stops != 0)
            ended(msOutcome::End::stopped);
        else if (write(0.0f, msOutcome::Exchange::currentWrite)) {
            m_next = Next::unlatchZeroRead;
            schedule(0);
        }
        break;
    case Next::unlatchZeroRead:
        afterUnlatchZeroRead();
        break;
    case Next::unlatchWait:
        if (m_stops != 0)
            ended(msOutcome::End::stopped);
        else
            beginMove(m_target, Stage::ramping);
        break;
    }
    m_inStep = false;
}

// Any stop since begin() counts here, as points are written and read only before the restore
// begins.
bool msEngine::sweepStopped()
{
    if (m_stops == 0)
        return false;
    ended(msOutcome::End::stopped);
    return true;
}

void msEngine::beginMove(double target, Stage stage)
{
    Move &m = m_move;
    m = Move();
    m.start = double(m_driver->deviceData()->currentValue().current);
    m.target = target;
    const double distance = target - m.start;
    m.steps = m_rate > 0.0 ? std::max(1, int(std::ceil(std::fabs(distance) / rampStep - 1e-9))) : 1;
    m.stepSeconds = m_rate > 0.0 ? std::fabs(distance) / m.steps / m_rate : 0.0;
    // With auto-reset on the module catches a latch itself: where the link is slow, a
    // step may then cover what the rate allows since the last one, up to
    // rampStepAutoReset; with it off the latch check needs every small step.
    const bool autoReset = cKx7SdM0Settings::isOn(m_driver->deviceData()->currentValue().status,
                                                  cKx7SdM0Driver::autoResetEnableBit);
    m.maxJump =
        autoReset && m.steps > 1
            ? std::max(1, int(std::floor(rampStepAutoReset * m.steps / std::fabs(distance) + 1e-9)))
            : 1;
    // A stop that came while the restore read the module stops its move too.
    m.stopsBefore = m_restoring ? m_stopsAtRestore : m_stops;
    setStage(stage);
    m_next = Next::moveStep;
    schedule(0);
}

void msEngine::moveStep(bool again)
{
    Move &m = m_move;
    if (m_stops != m.stopsBefore) {
        stopMove();
        return;
    }
    if (!again) {
        // Paced from the first write: a first step that went out late must not bring
        // the next ones closer together than the rate allows.
        if (m.k == 0)
            m.clock.start();
        // The steps the rate allows by now (the first at once), within the bound.
        const int due = m.stepSeconds > 0.0
                            ? int(std::floor(m.clock.elapsed() / 1000.0 / m.stepSeconds + 1e-9)) + 1
                            : m.steps;
        // With 0.05 s steps, k at 1 and 180 ms elapsed, floor(3.6) + 1 = 4 steps are due: a
        // maxJump of 4 goes to step 4, a maxJump of 1 only to step 2. A timer that fires early
        // still advances one step.
        m.k = std::min({m.steps, m.k + m.maxJump, std::max(m.k + 1, due)});
        m.value = float(m.k == m.steps ? m.target : m.start + (m.target - m.start) * m.k / m.steps);
        m.writes = 1;
    } else {
        ++m.writes;
    }
    if (write(m.value, msOutcome::Exchange::currentWrite)) {
        m_next = Next::moveRead;
        schedule(0);
    }
}

void msEngine::afterMoveRead()
{
    Move &m = m_move;
    if (!read())
        return;
    const KX7SDM0V1_Data_t data = m_driver->deviceData()->currentValue();
    if (!judged(data))
        return;
    if (!holds(data, m.value)) {
        if (m.writes < m_attempts) {
            emit writeNotTaken(data.current, m.value, m.writes);
            m_next = Next::moveRewrite;
            schedule(0);
        } else {
            m_outcome.notTaken = m.value;
            m_outcome.heldInstead = data.current;
            failed(msOutcome::Failure::notTaken);
        }
        return;
    }
    if (m.k >= m.steps) {
        moveDone();
        return;
    }
    // Paced from the first write, so the exchanges' own time counts towards the rate.
    const qint64 due = std::llround(m.k * m.stepSeconds * 1000.0);
    m_next = Next::moveStep;
    schedule(int(std::max<qint64>(0, due - m.clock.elapsed())));
}

void msEngine::moveDone()
{
    switch (m_stage) {
    case Stage::toFirstPoint:
        m_sweepClock.start();
        m_pointWrites = 0; // reached by the move: read after the dwell
        setStage(Stage::dwelling);
        m_next = Next::pointRead;
        schedule(int(std::lround(m_plan.dwell * 1000.0)));
        break;
    case Stage::toPoint:
        m_pointWrites = 0;
        setStage(Stage::dwelling);
        m_next = Next::pointRead;
        schedule(int(std::lround(m_plan.dwell * 1000.0)));
        break;
    default:
        ended(msOutcome::End::done);
        break;
    }
}

void msEngine::stopMove()
{
    emit moveStopped(m_stage, m_point, m_driver->deviceData()->currentValue().current);
    ended(msOutcome::End::stopped);
}

void msEngine::beginPoint(int index)
{
    if (sweepStopped())
        return;
    m_point = index;
    const double setpoint = m_plan.setpoints.at(index);
    // A point farther from the last than a ramp step is ramped to, as the first is.
    if (m_rate > 0.0 &&
        std::fabs(setpoint - m_plan.setpoints.at(index - 1)) > rampStep * (1.0 + 1e-6)) {
        beginMove(setpoint, Stage::toPoint);
        return;
    }
    m_pointWrites = 1;
    m_beforePoint = m_driver->deviceData()->currentValue().current;
    m_next = Next::pointWrite;
    schedule(0);
}

void msEngine::writePoint()
{
    if (!write(float(m_plan.setpoints.at(m_point)), msOutcome::Exchange::currentWrite))
        return;
    setStage(Stage::dwelling);
    m_next = Next::pointRead;
    schedule(int(std::lround(m_plan.dwell * 1000.0)));
}

void msEngine::afterPointRead()
{
    if (!read())
        return;
    const KX7SDM0V1_Data_t data = m_driver->deviceData()->currentValue();
    const float setpoint = float(m_plan.setpoints.at(m_point));
    if (!cKx7SdM0Settings::isOn(data.status, cKx7SdM0Driver::autoResetEnableBit) &&
        cKx7SdM0Settings::latchUntold(data, m_threshold)) {
        failed(msOutcome::Failure::untold);
        return;
    }
    if (!holds(data, setpoint)) {
        // Reached by a move that read it back, or holding neither the point nor what it
        // held before the point's write: another client set it meanwhile.
        if (m_pointWrites == 0 || data.current != m_beforePoint) {
            disturbed(setpoint);
            return;
        }
        // A point the module does not hold after its dwell is written again, within the
        // unit's attempts.
        const int writes = std::max(m_pointWrites, 1);
        m_outcome.written = setpoint;
        if (writes < m_attempts) {
            emit writeNotTaken(data.current, setpoint, writes);
            ++m_pointWrites;
            m_next = Next::pointWrite;
            schedule(0);
        } else {
            m_outcome.notTaken = setpoint;
            m_outcome.heldInstead = data.current;
            failed(msOutcome::Failure::notTaken);
        }
        return;
    }
    msPoint point;
    point.index = m_point;
    point.setpoint = m_plan.setpoints.at(m_point);
    point.current = data.current;
    point.voltage = data.voltage;
    point.counts = data.counts;
    point.countRate =
        cuReadingCsv::countRate(data.counts, m_driver->deviceParams()->currentValue().timeConst);
    point.elapsedMs = m_sweepClock.elapsed();
    point.measuredAt = QDateTime::currentDateTimeUtc();
    ++m_outcome.measured;
    emit pointMeasured(point);
    // Measured as it is, then acted on: the row shows the latch.
    if (mustAct(data)) {
        latched();
        return;
    }
    if (m_point + 1 >= m_plan.setpoints.size()) {
        ended(msOutcome::End::done);
        return;
    }
    beginPoint(m_point + 1);
}

void msEngine::afterUnlatchZeroRead()
{
    if (!read())
        return;
    const KX7SDM0V1_Data_t data = m_driver->deviceData()->currentValue();
    if (data.current != 0.0f) {
        if (m_pointWrites < m_attempts) {
            emit writeNotTaken(data.current, 0.0f, m_pointWrites);
            ++m_pointWrites;
            m_next = Next::unlatchZeroWrite;
            schedule(0);
        } else {
            m_outcome.notTaken = 0.0f;
            m_outcome.heldInstead = data.current;
            failed(msOutcome::Failure::notTaken);
        }
        return;
    }
    setStage(Stage::waiting);
    m_next = Next::unlatchWait;
    schedule(int(std::lround(
        double(msSweepPlan::autoDwell(m_driver->deviceParams()->currentValue().timeConst)) *
        1000.0)));
}

void msEngine::beginRestore()
{
    // Makes the next ended() finish the run instead of restoring again, and sends later failures
    // to the outcome's restore fields.
    m_restoring = true;
    m_outcome.restoreTried = true;
    m_stopsAtRestore = m_stops;
    m_point = -1;
    setStage(Stage::restoring);
    // A read first: the ramp starts from the module's present current.
    m_next = Next::restoreRead;
    schedule(0);
}

void msEngine::ended(msOutcome::End end)
{
    if (m_restoring) {
        m_outcome.restoreEnd = end;
        finish();
        return;
    }
    m_outcome.end = end;
    // A ramp's current the module answered but did not take is put back, ramped, to the
    // one it held before: the module holds neither that nor what was asked.
    const bool putBack = m_kind == Kind::ramp && end == msOutcome::End::failed &&
                         m_outcome.failure == msOutcome::Failure::notTaken;
    if (putBack && !(m_rate > 0.0))
        m_rate = putBackRate;
    if ((m_kind == Kind::sweep && end != msOutcome::End::latched &&
         end != msOutcome::End::disturbed) ||
        putBack)
        beginRestore();
    else
        finish();
}

void msEngine::finish()
{
    const float now = m_driver->deviceData()->currentValue().current;
    m_outcome.left = now;
    // Restored is what the module last reported: a failure after the restore's last
    // write may still have read it back.
    m_outcome.restored =
        m_outcome.restoreTried &&
        (m_outcome.restoreEnd == msOutcome::End::done ||
         (m_outcome.restoreEnd != msOutcome::End::latched && now == m_outcome.start));
    m_point = -1;
    m_timer.stop();
    setStage(Stage::done);
    emit finished(m_outcome);
}

// Bypasses ended(): after a latch a sweep is not brought back to its starting current but written
// to zero, and the run ends there whether or not that write succeeds.
void msEngine::latched()
{
    if (m_restoring)
        m_outcome.restoreEnd = msOutcome::End::latched;
    else
        m_outcome.end = msOutcome::End::latched;
    setStage(Stage::zeroing);
    m_next = Next::zeroWrite;
    schedule(0);
}

// When this returns false, exchangeOk() has already moved the run on, so callers just return. The
// value is recorded before the exchange, so a failed write still shows what was tried; the zero
// after a latch leaves that record alone.
bool msEngine::write(float value, msOutcome::Exchange which)
{
    const int stopsBefore = m_stops;
    const bool stoppable = which != msOutcome::Exchange::zeroWrite;
    if (which == msOutcome::Exchange::currentWrite)
        m_outcome.written = value;
    const cuExchange result = cuExchange::write(
        m_driver->current(), value, m_attempts,
        [this, stopsBefore, stoppable](const cuExchange &attempt) {
            return (stoppable && m_stops != stopsBefore) || (m_giveUp && m_giveUp(attempt));
        });
    return exchangeOk(result, false, which, stopsBefore);
}

bool msEngine::read()
{
    const int stopsBefore = m_stops;
    const cuExchange result = cuExchange::read(
        m_driver->deviceData(), m_attempts, [this, stopsBefore](const cuExchange &attempt) {
            return m_stops != stopsBefore || (m_giveUp && m_giveUp(attempt));
        });
    if (!exchangeOk(result, true, msOutcome::Exchange::dataRead, stopsBefore))
        return false;
    const KX7SDM0V1_Data_t data = m_driver->deviceData()->currentValue();
    m_outcome.reading = data;
    m_outcome.left = data.current;
    emit readingTaken(data);
    if ((data.status & cKx7SdM0Settings::switchMask) != m_outcome.switches) {
        disturbed(m_outcome.written);
        return false;
    }
    return true;
}

void msEngine::disturbed(float expected)
{
    m_outcome.expected = expected;
    ended(msOutcome::End::disturbed);
}

// A stop during a successful exchange changes nothing here; later steps look at it. Outside a
// restore, a failed exchange ends the run as failed, with stopRequested telling that a stop came
// meanwhile.
bool msEngine::exchangeOk(const cuExchange &result, bool read, msOutcome::Exchange which,
                          int stopsBefore)
{
    if (result.ok(read))
        return true;
    const bool stopped = m_stops != stopsBefore;
    emit exchangeFailed(result, which, stopped);
    if (which == msOutcome::Exchange::zeroWrite) {
        // After a latch: the end stays the latch, with the zero not taken.
        finish();
        return false;
    }
    if (!m_restoring) {
        m_outcome.result = result;
        m_outcome.exchange = which;
        m_outcome.stopRequested = stopped;
    }
    failed(msOutcome::Failure::exchange);
    return false;
}

void msEngine::failed(msOutcome::Failure failure)
{
    // Recorded before ended(), which may switch m_restoring on; the other way round, a sweep's own
    // failure would land in restoreFailure.
    if (m_restoring)
        m_outcome.restoreFailure = failure;
    else
        m_outcome.failure = failure;
    ended(msOutcome::End::failed);
}

bool msEngine::judged(const KX7SDM0V1_Data_t &data)
{
    if (!cKx7SdM0Settings::isOn(data.status, cKx7SdM0Driver::autoResetEnableBit) &&
        cKx7SdM0Settings::latchUntold(data, m_threshold)) {
        failed(msOutcome::Failure::untold);
        return false;
    }
    if (mustAct(data)) {
        latched();
        return false;
    }
    return true;
}

// With auto-reset on, a latch is left to the module while the voltage is above the reset
// threshold. With auto-reset off, or a voltage not above it, the engine writes zero itself.
bool msEngine::mustAct(const KX7SDM0V1_Data_t &data) const
{
    if (!cKx7SdM0Settings::latched(data, m_threshold))
        return false;
    return !cKx7SdM0Settings::isOn(data.status, cKx7SdM0Driver::autoResetEnableBit) ||
           !cKx7SdM0Settings::aboveResetThreshold(data.voltage, m_threshold);
}

// The comparison is exact because written is already the float that was sent. With auto-reset on,
// 10 written and 0 read back also passes, as the module may have reset itself; with it off, the
// same reading leads to a rewrite.
bool msEngine::holds(const KX7SDM0V1_Data_t &data, float written)
{
    if (data.current == written)
        return true;
    return data.current == 0.0f &&
           cKx7SdM0Settings::isOn(data.status, cKx7SdM0Driver::autoResetEnableBit);
}
