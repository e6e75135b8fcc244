/*
 * Drives one SSPD module's bias current for the page: sweeps, ramps and unlatches, one at a time.
 * A start checks the currents against the limits, then prepare() takes the bias lock and reads the
 * module, and only then does the engine run. The engine's signals come back as the stage text, the
 * measured points with their two plot series, and at the end a message. The lock stays held from
 * prepare() until onFinished(), or until a start that fails after prepare() gives it back. A
 * finished sweep stays in memory until it is replaced, and is written to the log folder first if
 * nobody saved it.
 */
#include "sspdmeasure.h"

#include "app/appcore.h"
#include "app/modulehistory.h"
#include "app/panelhistory.h"
#include "app/panelstate.h"
#include "app/siformat.h"
#include "app/sweepseries.h"
#include "drivers/ckx7sdm0settings.h"
#include "io/cubiaslock.h"
#include "io/cutcpsocketiointerface.h"
#include "readings/cuquantity.h"
#include "readings/cusspdfacts.h"
#include "readings/cusweepcsv.h"

#include "posix/posixwholewrite.h"
#include <QDebug>

#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QQmlEngine>
#include <QSaveFile>
#include <QUrl>

#include <cmath>
#include <limits>

namespace {

// Filled in by registerQmlType(); the factory registered there captures nothing and takes the type
// id from here.
int g_appCoreType = -1;

// More points than a day of sweeping at the shortest dwell is a mistake in the plan.
constexpr int maxPoints = 100000;

} // namespace

// The engine and both series are children of this object and live as long as it does. The series
// are cleared between sweeps, not replaced, so a plot can keep its pointer to them.
SspdMeasure::SspdMeasure(AppCore *core, cKx7SdM0Driver *driver)
    : QObject(core), m_core(core), m_driver(driver), m_engine(new msEngine(driver, this)),
      m_voltage(new SweepSeries(this)), m_rate(new SweepSeries(this))
{
    connect(m_engine, &msEngine::stageChanged, this, &SspdMeasure::onStage);
    connect(m_engine, &msEngine::readingTaken, this, &SspdMeasure::onReading);
    connect(m_engine, &msEngine::pointMeasured, this, &SspdMeasure::onPoint);
    connect(m_engine, &msEngine::exchangeFailed, this, &SspdMeasure::onExchangeFailed);
    connect(m_engine, &msEngine::finished, this, &SspdMeasure::onFinished);
    connect(m_core->panelState(), &PanelState::sspdDrivenByChanged, this, &SspdMeasure::onDrivenBy);
    connect(core, &AppCore::sspdDataUpdated, this, &SspdMeasure::followCurrent);
    // This signal only leaves a trace in the log; a write that is given up on arrives through
    // finished as Failure::notTaken.
    connect(m_engine, &msEngine::writeNotTaken, this, [this](float held, float written, int) {
        qDebug().noquote() << QStringLiteral("module %1 holds %2, not the %3 written: again")
                                  .arg(m_address)
                                  .arg(amps(double(held)), amps(double(written)));
    });
}

SspdMeasure::~SspdMeasure() = default;

PlotSource *SspdMeasure::voltageSeries() const
{
    return m_voltage;
}

PlotSource *SspdMeasure::rateSeries() const
{
    return m_rate;
}

// Four significant digits under an SI prefix, so 12.3456e-6 A reads as 12.35 with the micro
// prefix. Stage texts, messages and the end line of the saved sweep share it.
QString SspdMeasure::amps(double value)
{
    return siFormat::text(value, QStringLiteral("A"), 4);
}

// The enumerator's own name, not a translated text: renaming a value of msEngine::Stage changes
// what this returns. m_stageText is the wording for people.
QString SspdMeasure::stage() const
{
    if (!m_engine->isRunning())
        return QString();
    return QString::fromLatin1(
        QMetaEnum::fromType<msEngine::Stage>().valueToKey(int(m_engine->stage())));
}

// A work that is neither "sweep" nor "ramp" is told as the unlatch, so a new kind of work needs
// its own branch here, in onStage() and in ending().
QString SspdMeasure::notice() const
{
    if (!busy())
        return QString();
    const QString what = m_work == QLatin1String("sweep")  ? tr("a sweep")
                         : m_work == QLatin1String("ramp") ? tr("a ramp")
                                                           : tr("the unlatch");
    return tr("Polling paused: %1 drives module %2. %3").arg(what).arg(m_address).arg(m_stageText);
}

// Takes back the message of a refused lock once the panel state names no other driver. Other
// messages stay, because m_lockRefused is set for that refusal alone.
void SspdMeasure::onDrivenBy()
{
    if (!m_lockRefused || !m_core->panelState()->sspdDrivenBy().isEmpty())
        return;
    m_lockRefused = false;
    m_message.clear();
    m_failed = false;
    emit stateChanged();
}

// Opening the module already shown keeps its sweep and only reads the ramp setting again; another
// address drops what belongs to the former module.
void SspdMeasure::openModule(int address)
{
    // The page's poll says anew whether another program drives the module.
    if (m_lockRefused && !busy()) {
        m_lockRefused = false;
        m_message.clear();
        m_failed = false;
        emit stateChanged();
    }
    if (address != m_address) {
        // Has to come before the address and the points change: the file is named and filled from
        // m_address, m_points and m_end of the module being left.
        keepUnsaved();
        m_address = address;
        m_work.clear();
        m_message.clear();
        m_failed = false;
        m_zeroedByLatch = false;
        m_points.clear();
        m_plan = msSweepPlan();
        m_sweepLatched = false;
        m_savedPath.clear();
        m_voltage->clear();
        m_rate->clear();
        emit sweepChanged();
        emit stateChanged();
    }
    // The lab may have changed it since the last page.
    m_ramp = RampSetting::load(address);
    if (!m_ramp.problem.isEmpty())
        qDebug().noquote() << m_ramp.problem;
    if (!m_ramp.warning.isEmpty())
        qDebug().noquote() << m_ramp.warning;
    emit rampChanged();
}

// Returns an empty text for a usable plan, else the reason against it. On a refusal setpoints is
// left empty, which planPoints() relies on. Currents are in A.
QString SspdMeasure::readPlan(double from, double to, double step, const QString &pointsFile,
                              bool thereAndBack, QVector<double> *setpoints) const
{
    setpoints->clear();
    if (pointsFile.isEmpty()) {
        if (!std::isfinite(from) || !std::isfinite(to))
            return tr("give the currents from and to");
        // The negated comparison also refuses a NaN step. The sign is not judged here, so a
        // negative step passes.
        if (!(std::fabs(step) > 0.0) || !std::isfinite(step))
            return tr("give a step above zero");
        // The quotient counts steps, one fewer than the points when both ends are counted: 100000
        // steps would be 100001 points, hence >=. Testing before range() keeps a tiny step from
        // filling memory with points.
        if (std::fabs(to - from) / std::fabs(step) >= maxPoints)
            return tr("more than %1 points").arg(maxPoints);
        *setpoints = msSweepPlan::range(from, to, step);
    } else {
        // A file dialog hands over a file: URL, a typed entry a plain path; both are taken.
        const QString path = pointsFile.startsWith(QLatin1String("file:"))
                                 ? QUrl(pointsFile).toLocalFile()
                                 : pointsFile;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return tr("cannot read %1: %2").arg(QDir::toNativeSeparators(path), file.errorString());
        int number = 0;
        for (const QByteArray &raw : file.readAll().split('\n')) {
            ++number;
            // The file is read as bytes without newline translation, so trimming also removes the
            // carriage return of a CRLF file.
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            double value = 0.0;
            QString why; // the page's line says what a current looks like instead
            if (!cuQuantity::parse(line, cuDimension::current, &value, &why)) {
                setpoints->clear();
                return tr("line %1 of %2 is not a current (12.5uA, 1.25e-5)")
                    .arg(number)
                    .arg(QFileInfo(path).fileName());
            }
            // Tested before the append, so a file of exactly maxPoints currents still passes.
            if (setpoints->size() >= maxPoints) {
                setpoints->clear();
                return tr("more than %1 points").arg(maxPoints);
            }
            setpoints->append(value);
        }
        if (setpoints->isEmpty())
            return tr("%1 holds no points").arg(QFileInfo(path).fileName());
    }
    if (thereAndBack)
        *setpoints = msSweepPlan::thereAndBack(*setpoints);
    // Counted again, because a list that was within the limit can outgrow it once the way back is
    // added.
    if (setpoints->size() > maxPoints) {
        setpoints->clear();
        return tr("there and back makes more than %1 points").arg(maxPoints);
    }
    // Nothing outside the lab's limits is written, not even on the way.
    for (double point : qAsConst(*setpoints)) {
        const QString refusal = currentRefusal(point);
        if (!refusal.isEmpty()) {
            setpoints->clear();
            return tr("the point %1 is %2").arg(amps(point), refusal);
        }
    }
    return QString();
}

// The refusal text is dropped here: a plan that is refused gives an empty list, and planRefusal()
// gives the reason for the same arguments.
QVariantList SspdMeasure::planPoints(double from, double to, double step, const QString &pointsFile,
                                     bool thereAndBack)
{
    QVector<double> setpoints;
    readPlan(from, to, step, pointsFile, thereAndBack, &setpoints);
    QVariantList list;
    for (double value : qAsConst(setpoints))
        list.append(value);
    return list;
}

// Runs the check that startSweep() makes before it takes the lock, without touching the module. A
// points file is read anew on each call.
QString SspdMeasure::planRefusal(double from, double to, double step, const QString &pointsFile,
                                 bool thereAndBack)
{
    QVector<double> setpoints;
    return readPlan(from, to, step, pointsFile, thereAndBack, &setpoints);
}

// Empty when the current may be written. The module's own range is asked first, then the lab's
// limits for this address; factor and unit go along to put the value in the page's unit. m_address
// must already be the module meant, which is why the starts call openModule() before this.
QString SspdMeasure::currentRefusal(double value) const
{
    const cKx7SdM0Setting &current = cKx7SdM0Settings::setting(cKx7SdM0Settings::current);
    if (!current.canBe(value))
        return tr("too large for the module");
    const cuFact::View &shown = cuSspdFacts::ofSetting(cKx7SdM0Settings::current).page;
    return m_core->panelState()->limits().refusal(m_address, cKx7SdM0Settings::current, value,
                                                  shown.factor, QString::fromUtf8(shown.unit));
}

// NaN when no dwell follows from the time constant: the negated comparison catches zero, negative
// and NaN, the second test infinity.
double SspdMeasure::autoDwell() const
{
    const float timeConst = m_core->sspdCounterTimeConst();
    if (!(timeConst > 0.0f) || !std::isfinite(timeConst))
        return std::numeric_limits<double>::quiet_NaN();
    return double(msSweepPlan::autoDwell(timeConst));
}

// Clears m_lockRefused, so a refusal over the lock has to set it after this call. The lock itself
// is not touched: a caller that holds it calls released() first.
void SspdMeasure::refuse(const QString &why)
{
    m_lockRefused = false;
    m_message = why;
    m_failed = true;
    qDebug().noquote() << why;
    emit stateChanged();
}

// Takes the bias lock and reads the module before a work starts. After true the lock is held, or
// could not be made, and the caller must either start the engine or call released(). After false
// nothing is left for the caller to undo.
bool SspdMeasure::prepare(int address, const QString &work)
{
    if (busy())
        return false;
    if (address != m_address)
        openModule(address);
    const cuTcpSocketIOInterface *transport = m_core->transport();
    // The lock is made from the unit's address and port and the module's address, the same three
    // things another program has to agree on to find it taken.
    m_lock = std::make_unique<cuBiasLock>(transport->address(), transport->port(), quint8(address));
    switch (m_lock->tryLock()) {
    case cuBiasLock::Outcome::taken:
        break;
    case cuBiasLock::Outcome::unavailable:
        // As cuctl does: said, and gone on with.
        qDebug().noquote() << QStringLiteral("cannot make the lock %1: nothing keeps another "
                                             "program from driving module %2 meanwhile")
                                  .arg(m_lock->path())
                                  .arg(address);
        break;
    case cuBiasLock::Outcome::busy: {
        // Read before the reset, which destroys the object that knows the holder.
        const QString holder = m_lock->holder();
        m_lock.reset();
        m_core->panelState()->setSspdDrivenBy(holder.isEmpty() ? tr("another program") : holder);
        refuse(tr("Module %1's bias is driven by %2: nothing was sent; try again when that has "
                  "finished.")
                   .arg(address)
                   .arg(holder.isEmpty() ? tr("another program") : holder));
        // Set after refuse(), which clears it. From here onDrivenBy() or openModule() can take the
        // message back.
        m_lockRefused = true;
        return false;
    }
    }
    // The engine starts from what the module says now, its settings included.
    m_preparing = true;
    m_work = work;
    m_lockRefused = false;
    m_message.clear();
    m_failed = false;
    m_stopping = false;
    m_stageText = tr("Reading the module");
    // Announced before the read, so that the page can show the reading as a stage of the work
    // while it goes on.
    emit stateChanged();
    // The outcome is known when this returns, so startSweep() can then take the time constant and
    // the values before the sweep from the driver's cells.
    const bool answered = m_core->readSspdRecords(quint8(address));
    m_preparing = false;
    if (!answered) {
        // The lock goes before refuse() emits stateChanged, so a start made in answer to that
        // signal does not meet this object's own lock.
        released();
        refuse(tr("Module %1 did not answer: nothing was started.").arg(address));
        return false;
    }
    return true;
}

// Harmless without a lock, so the failing starts and onFinished() can call it without asking
// whether one was taken.
void SspdMeasure::released()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

// Returns true once the engine runs; the result arrives later through onFinished(). The order
// matters: the plan is judged before the lock is taken, the dwell after the module was read, and
// the last sweep is given up only when both are settled.
bool SspdMeasure::startSweep(int address, double from, double to, double step,
                             const QString &pointsFile, bool thereAndBack, double dwell)
{
    if (busy())
        return false;
    if (address != m_address)
        openModule(address);
    msSweepPlan plan;
    const QString refusal = readPlan(from, to, step, pointsFile, thereAndBack, &plan.setpoints);
    if (!refusal.isEmpty()) {
        // prepare(), which normally sets the work, has not run yet; without this the refusal would
        // stand beside the name of the work before.
        m_work = QStringLiteral("sweep");
        refuse(tr("No sweep: %1.").arg(refusal));
        return false;
    }
    if (!prepare(address, QStringLiteral("sweep")))
        return false;
    // Taken after prepare(), whose read has just renewed the parameters.
    const float timeConst = m_driver->deviceParams()->currentValue().timeConst;
    // A negative or non-finite dwell asks for the automatic one; 0 is a dwell like any other and
    // is kept. With no usable time constant the lock has to be given back here.
    if (dwell < 0.0 || !std::isfinite(dwell)) {
        if (!(timeConst > 0.0f) || !std::isfinite(timeConst)) {
            released();
            refuse(tr("No sweep: module %1 reports a time constant of %2 s, from which no "
                      "dwell follows; give one.")
                       .arg(address)
                       .arg(double(timeConst)));
            return false;
        }
        dwell = double(msSweepPlan::autoDwell(timeConst));
    }
    plan.dwell = dwell;
    // The lab's rate applies whether or not its ramp switch is on; m_ramp.on is not asked for a
    // sweep.
    plan.rate = m_ramp.rate;

    // Before the lines below overwrite the sweep it writes out. Coming after the checks, it leaves
    // the last sweep of the same module in place when the new one is refused.
    keepUnsaved();
    m_plan = plan;
    m_points.clear();
    m_sweepLatched = false;
    m_savedPath.clear();
    m_voltage->clear();
    m_rate->clear();
    m_zeroedByLatch = false;
    m_started = QDateTime::currentDateTimeUtc();
    // Copied before the engine writes anything: m_before goes into the head of the saved file and
    // m_sweepStart into the text about ramping back.
    const KX7SDM0V1_Data_t data = m_driver->deviceData()->currentValue();
    const KX7SDM0V1_Param_t params = m_driver->deviceParams()->currentValue();
    m_sweepStart = double(data.current);
    m_before = cuSweepCsv::before(data, params);
    // An empty m_end marks a sweep that has not finished; keepUnsaved() does not write such a one,
    // and onFinished() fills it.
    m_end.clear();
    // By now the points are cleared, so a refusal by the engine leaves an empty sweep, and the
    // lock is returned.
    if (!m_engine->startSweep(plan)) {
        released();
        refuse(tr("No sweep: the engine refused the plan."));
        return false;
    }
    m_stageText = tr("Starting");
    emit sweepChanged();
    emit stateChanged();
    return true;
}

bool SspdMeasure::startRamp(int address, double target)
{
    return startMove(address, target, false);
}

bool SspdMeasure::startUnlatch(int address, double target)
{
    return startMove(address, target, true);
}

// For a current written outside the engine that the module did not take: ramps to the current
// before it. All three currents are in A.
void SspdMeasure::putBack(int address, double before, double written, double held)
{
    const QString cause = tr("module %1 did not take the current %2: it holds %3")
                              .arg(address)
                              .arg(amps(written), amps(held));
    qDebug().noquote() << cause << QStringLiteral(": putting back") << amps(before);
    if (!startRamp(address, before)) {
        // m_message on the right is the reason startRamp() left through refuse(); it is wrapped
        // into the text that names the cause.
        m_message = tr("%1; putting back %2 failed: %3").arg(cause, amps(before), m_message);
        m_failed = true;
        emit stateChanged();
        return;
    }
    // Kept only once the ramp runs, so a refused start leaves no cause behind for the ending of a
    // later work. onFinished() joins it to the ramp's result and clears it.
    m_putBackCause = cause;
    m_stageText = tr("Putting back %1").arg(amps(before));
    emit stateChanged();
}

// A ramp goes straight to target; an unlatch goes to zero, waits there and ramps back up to
// target. Both use the lab's rate, and both have the target checked before the lock is taken or
// the module read.
bool SspdMeasure::startMove(int address, double target, bool unlatch)
{
    if (busy() || !std::isfinite(target))
        return false;
    if (address != m_address)
        openModule(address);
    const QString work = unlatch ? QStringLiteral("unlatch") : QStringLiteral("ramp");
    if (const QString refusal = currentRefusal(target); !refusal.isEmpty()) {
        m_work = work;
        refuse((unlatch ? tr("No unlatch back to %1: %2.") : tr("No ramp to %1: %2."))
                   .arg(amps(target), refusal));
        return false;
    }
    if (!prepare(address, work))
        return false;
    // Set before the engine starts, because onStage() and ending() put it into their texts.
    m_target = target;
    m_zeroedByLatch = false;
    const bool started = unlatch ? m_engine->startUnlatch(target, m_ramp.rate)
                                 : m_engine->startRamp(target, m_ramp.rate);
    if (!started) {
        released();
        refuse((unlatch ? tr("No unlatch to %1.") : tr("No ramp to %1.")).arg(amps(target)));
        return false;
    }
    m_stageText =
        unlatch ? tr("Unlatch: the current to zero") : tr("Ramping to %1").arg(amps(target));
    emit stateChanged();
    return true;
}

// Only asks the engine to stop. The work ends, the lock is released and m_stopping falls back when
// onFinished() runs. While prepare() is still reading, the engine does not run and this does
// nothing.
void SspdMeasure::stop()
{
    if (!m_engine->isRunning())
        return;
    m_stopping = true;
    m_engine->stop();
    emit stateChanged();
}

void SspdMeasure::forgetLatch()
{
    if (!m_zeroedByLatch)
        return;
    m_zeroedByLatch = false;
    emit stateChanged();
}

// Turns the engine's stage into the sentence shown. point counts from 0 and is shown from 1, so
// index 4 of 20 reads as point 5 of 20.
void SspdMeasure::onStage(msEngine::Stage stage, int point)
{
    const int planned = m_plan.setpoints.size();
    // An index outside the plan gives an empty text instead of reading past the list, as when a
    // ramp runs with no sweep planned.
    const auto setpoint = [this](int index) {
        return index >= 0 && index < m_plan.setpoints.size() ? amps(m_plan.setpoints.at(index))
                                                             : QString();
    };
    // The engine uses the stages ramping and zeroing for more than one work, so the stage alone
    // does not settle the wording.
    const bool unlatch = m_work == QLatin1String("unlatch");
    switch (stage) {
    case msEngine::Stage::toFirstPoint:
        m_stageText = tr("Ramping to the first point, %1").arg(setpoint(0));
        break;
    case msEngine::Stage::toPoint:
        m_stageText =
            tr("Ramping to point %1 of %2, %3").arg(point + 1).arg(planned).arg(setpoint(point));
        break;
    case msEngine::Stage::dwelling:
        m_stageText = tr("Point %1 of %2 at %3: %4 s to its reading")
                          .arg(point + 1)
                          .arg(planned)
                          .arg(setpoint(point))
                          .arg(m_plan.dwell, 0, 'g', 3);
        break;
    case msEngine::Stage::ramping:
        m_stageText = unlatch ? tr("Unlatch: ramping back to %1").arg(amps(m_target))
                              : tr("Ramping to %1 at %2/s").arg(amps(m_target), amps(m_ramp.rate));
        break;
    case msEngine::Stage::restoring:
        m_stageText = m_work == QLatin1String("ramp")
                          ? tr("Not taken: ramping back to %1, the current before")
                                .arg(amps(double(m_engine->outcome().start)))
                          : tr("Ramping back to the starting current %1").arg(amps(m_sweepStart));
        break;
    case msEngine::Stage::zeroing:
        m_stageText =
            unlatch ? tr("Unlatch: the current to zero") : tr("Latched: the current to zero");
        break;
    // The wait is computed here for the text: a time constant of 0.5 s is told as 1 s.
    case msEngine::Stage::waiting:
        m_stageText =
            tr("Unlatch: at zero for %1 s, twice the time constant")
                .arg(2.0 * double(m_driver->deviceParams()->currentValue().timeConst), 0, 'g', 3);
        break;
    // These two keep the text that is there; onFinished() clears it when the work is over.
    case msEngine::Stage::idle:
    case msEngine::Stage::done:
        break;
    }
    emit stateChanged();
}

void SspdMeasure::onReading(const KX7SDM0V1_Data_t &)
{
    // The driver's cell holds it: the page shows it as a poll's.
    m_core->sspdMeasured(quint8(m_address), true);
}

// Both plots use the setpoint as x, so the two curves line up point for point. The measured
// current is kept in m_points and goes to the saved file.
void SspdMeasure::onPoint(const msPoint &point)
{
    m_points.append(point);
    m_voltage->append(point.setpoint, double(point.voltage));
    m_rate->append(point.setpoint, double(point.countRate));
    emit sweepChanged();
}

void SspdMeasure::onExchangeFailed(const cuExchange &, msOutcome::Exchange, bool)
{
    // The notice says the module is not answering, as after a poll.
    m_core->sspdMeasured(quint8(m_address), false);
}

// cuSweepCsv does the wording, so a message on the page and the end line of a saved sweep tell a
// disturbance in the same words.
QString SspdMeasure::disturbance(const msOutcome &outcome)
{
    return cuSweepCsv::disturbance(outcome.switches, outcome.reading.status,
                                   amps(double(outcome.reading.current)),
                                   amps(double(outcome.expected)));
}

// Words the outcome in two steps: first the cause of a failure, then the sentence for the kind of
// work. A sweep gives a clause in lower case, because it is used both inside "Sweep ..." and in
// the end line of the file; a ramp or unlatch gives a whole sentence. The full stop is left to
// onFinished().
QString SspdMeasure::ending(const msOutcome &outcome) const
{
    QString cause;
    switch (outcome.failure) {
    case msOutcome::Failure::none:
        break;
    // A failed exchange can still have been answered, so the text tells an unusable answer apart
    // from silence.
    case msOutcome::Failure::exchange: {
        const QString which =
            outcome.exchange == msOutcome::Exchange::currentWrite ? tr("the current write")
            : outcome.exchange == msOutcome::Exchange::dataRead   ? tr("the data read")
                                                                  : tr("the write of zero");
        cause =
            outcome.result.answered
                ? tr("module %1 answered %2 with what it does not store").arg(m_address).arg(which)
                : tr("module %1 did not answer %2").arg(m_address).arg(which);
        break;
    }
    case msOutcome::Failure::notTaken:
        cause = tr("module %1 did not take the current %2: it holds %3")
                    .arg(m_address)
                    .arg(amps(double(outcome.notTaken)), amps(double(outcome.heldInstead)));
        break;
    case msOutcome::Failure::untold:
        cause = tr("module %1 reports a voltage no latch check can judge").arg(m_address);
        break;
    }
    // Used by the ramp and the unlatch only. It says whether the write of zero went through, since
    // a wire left latched with current on needs another response from the user.
    const QString latched = outcome.zeroed
                                ? tr("the wire latched at %1: the current set to zero")
                                      .arg(amps(double(outcome.reading.current)))
                                : tr("the wire latched at %1: setting the current to zero failed")
                                      .arg(amps(double(outcome.reading.current)));
    QString text;
    if (m_work == QLatin1String("sweep")) {
        switch (outcome.end) {
        case msOutcome::End::done:
            text = tr("complete, %1 points").arg(outcome.measured);
            break;
        case msOutcome::End::latched:
            text = tr("latched at %1 after %2 points, the current set to zero")
                       .arg(amps(double(outcome.reading.current)))
                       .arg(outcome.measured);
            break;
        case msOutcome::End::stopped:
            text = tr("stopped after %1 points").arg(outcome.measured);
            break;
        case msOutcome::End::failed:
            text = tr("failed after %1 points: %2").arg(outcome.measured).arg(cause);
            break;
        case msOutcome::End::disturbed:
            text = cuSweepCsv::disturbedEnd(outcome.measured, disturbance(outcome));
            break;
        }
        // After a latch the current is not brought back to where it started, so there is nothing
        // to say about restoring. Otherwise the clause names the starting current when it was
        // restored, else the one left.
        if (outcome.end != msOutcome::End::latched)
            text += cuSweepCsv::restoreClause(
                outcome.restored, amps(double(outcome.restored ? outcome.start : outcome.left)));
        return text;
    }
    const QString what = m_work == QLatin1String("ramp") ? tr("Ramp") : tr("Unlatch");
    switch (outcome.end) {
    case msOutcome::End::done:
        return m_work == QLatin1String("ramp")
                   ? tr("Ramped to %1").arg(amps(m_target))
                   : tr("Unlatched: the current back at %1").arg(amps(double(outcome.left)));
    case msOutcome::End::latched:
        return tr("%1: %2").arg(what, latched);
    case msOutcome::End::stopped:
        return tr("%1 stopped at %2").arg(what, amps(double(outcome.left)));
    // Leaves the switch, because the sentence for a failure depends on whether putting the current
    // back was tried.
    case msOutcome::End::failed:
        break;
    case msOutcome::End::disturbed:
        return tr("%1 disturbed: %2 by another client; nothing more written, the current at %3")
            .arg(what, disturbance(outcome), amps(double(outcome.left)));
    }
    if (outcome.restoreTried) {
        // A current not taken: put back, or where the module was last seen.
        return outcome.restored
                   ? tr("%1 failed: %2; the current put back at %3")
                         .arg(what, cause, amps(double(outcome.left)))
                   : tr("%1 failed: %2; putting back %3 failed, the current last seen at %4")
                         .arg(what, cause, amps(double(outcome.start)), amps(double(outcome.left)));
    }
    return tr("%1 failed at %2: %3").arg(what, amps(double(outcome.left)), cause);
}

// Ends every kind of work. The lock is released first, so that it is free by the time the signals
// at the end tell the page that a new start is possible.
void SspdMeasure::onFinished(const msOutcome &outcome)
{
    released();
    m_stopping = false;
    m_stageText.clear();
    // A latch alone is not a failure, since finding it can be what a sweep is for. A stopped work
    // becomes one when the ramp back was tried and did not succeed.
    m_failed =
        outcome.end == msOutcome::End::failed || outcome.end == msOutcome::End::disturbed ||
        (outcome.restoreTried && !outcome.restored && outcome.end != msOutcome::End::latched);
    QString text = ending(outcome);
    if (!m_putBackCause.isEmpty()) {
        m_failed = true; // the write it puts right was not taken
        // When the ramp back went well its own "Ramped to" sentence is dropped and one sentence
        // tells both things; otherwise the ramp's ending follows the cause.
        text = outcome.end == msOutcome::End::done
                   ? tr("%1; the current put back at %2").arg(m_putBackCause, amps(m_target))
                   : tr("%1; putting it back: %2").arg(m_putBackCause, text);
        // The cause begins with a lower-case "module", as it also stands in the middle of other
        // sentences; here it opens the message. The text cannot be empty, because the cause is in
        // it.
        text[0] = text.at(0).toUpper();
        m_putBackCause.clear();
    }
    if (m_work == QLatin1String("sweep")) {
        // Stored without the full stop, for the end line of the file. From now on keepUnsaved()
        // counts the sweep as finished.
        m_end = text;
        m_message = tr("Sweep %1.").arg(text);
    } else {
        m_message = text + QLatin1Char('.');
    }
    if (outcome.end == msOutcome::End::latched) {
        m_zeroedByLatch = outcome.zeroed;
        // Back to where it started: the latched current would latch it again.
        m_unlatchTarget = m_work == QLatin1String("unlatch") ? m_target : double(outcome.start);
        if (m_work == QLatin1String("sweep")) {
            m_sweepLatched = true;
            const double at = double(outcome.reading.current);
            const QString label = tr("latched at %1").arg(amps(at));
            m_voltage->markLatch(at, label);
            m_rate->markLatch(at, label);
        }
    }
    qDebug().noquote() << m_message;
    // Remembered beside m_message so that followCurrent() can tell whether the message still shown
    // is this ending.
    m_endingMessage = m_message;
    // The current the message speaks of: zero after a latch that was cleared, else what the engine
    // last left.
    m_endingCurrent =
        outcome.end == msOutcome::End::latched && outcome.zeroed ? 0.0f : outcome.left;
    emit sweepChanged();
    emit stateChanged();
}

// Runs with each data update and drops the ending once the module's current has moved away from
// it. A later refusal or a note about saving differs from m_endingMessage and stays.
void SspdMeasure::followCurrent()
{
    if (busy() || m_message.isEmpty() || m_message != m_endingMessage)
        return;
    const KX7SDM0V1_Data_t data = m_driver->deviceData()->currentValue();
    // Half a ramp step: a reading's own noise moves it less.
    if (!(std::fabs(double(data.current) - double(m_endingCurrent)) > msEngine::rampStep / 2.0))
        return;
    m_message.clear();
    m_endingMessage.clear();
    m_failed = false;
    emit stateChanged();
}

// Built from the start time of the sweep, not the present one, so the same sweep gets the same
// path on each call.
QString SspdMeasure::defaultSavePath() const
{
    const PanelHistory *history = m_core->panelState()->history();
    QString name = ModuleHistory::fileName(m_core->panelState()->unitAddress(),
                                           QStringLiteral("sspd"), m_address, m_started);
    // Turns a name ending in .csv into one ending in -sweep.csv, which keeps it apart from the
    // module's history under the plain name in that folder.
    name.replace(QStringLiteral(".csv"), QStringLiteral("-sweep.csv"));
    return QDir(history->logDirectory()).filePath(name);
}

// Writes head, points and end line as UTF-8 CSV; reason is filled only when false is returned.
bool SspdMeasure::writeSweep(const QString &path, QString *reason) const
{
    // The result is not looked at: if the folder could not be made, opening the file fails below
    // and gives the reason.
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString unit = QStringLiteral("%1 port %2")
                             .arg(m_core->transport()->address().toString())
                             .arg(m_core->transport()->port());
    QStringList lines = cuSweepCsv::preamble(
        QStringLiteral("zentrivo %1").arg(QStringLiteral(ZENTRIVO_VERSION)), m_address, unit,
        m_started, m_before, m_plan.setpoints.size(), m_plan.dwell, m_plan.rate);
    // Times are kept in ms and written in s, so 1500 becomes 1.5.
    for (const msPoint &point : m_points)
        lines << cuSweepCsv::row(point.index, point.setpoint, point.current, point.voltage,
                                 point.counts, point.elapsedMs / 1000.0, point.measuredAt);
    lines << cuSweepCsv::endLine(m_end);
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + '\n';
    // A file that was there stays as it was until the new one is whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *reason = file.errorString();
        return false;
    }
    // The bytes go straight to the descriptor, past QSaveFile's own write(), so QSaveFile does not
    // learn of a failure here. Without cancelWriting() the commit would put a half-written file in
    // place of the old one.
    if (!posixWholeWrite::write(file.handle(), bytes, reason)) {
        file.cancelWriting();
        file.commit(); // only removes the temporary file
        return false;
    }
    if (!file.commit()) {
        *reason = file.errorString();
        return false;
    }
    return true;
}

// A failed save leaves m_savedPath empty if it was empty, so the sweep still counts as unsaved and
// keepUnsaved() will try the log folder later.
bool SspdMeasure::save(const QString &target)
{
    if (!canSave())
        return false;
    const QString path =
        target.startsWith(QLatin1String("file:")) ? QUrl(target).toLocalFile() : target;
    QString reason;
    if (!writeSweep(path, &reason)) {
        // The message is now about saving; with the flag still set, onDrivenBy() would wipe it
        // when the other program lets go of the module.
        m_lockRefused = false;
        m_message =
            tr("The sweep was not saved: %1: %2").arg(QDir::toNativeSeparators(path), reason);
        m_failed = true;
        emit stateChanged();
        return false;
    }
    // A path here marks the sweep as saved, and keepUnsaved() then leaves it alone.
    m_savedPath = QDir::toNativeSeparators(path);
    m_lockRefused = false;
    m_message = tr("Saved as %1").arg(m_savedPath);
    m_failed = false;
    emit sweepChanged();
    emit stateChanged();
    return true;
}

// Writes a finished, unsaved sweep to its default path before the caller replaces it. Does nothing
// without points, for a sweep with no ending yet, or for one already saved.
void SspdMeasure::keepUnsaved()
{
    if (m_points.isEmpty() || m_end.isEmpty() || !m_savedPath.isEmpty())
        return;
    const QString path = defaultSavePath();
    // m_started is in UTC, as the file wants it; the notice shows the user's clock.
    const QString started = m_started.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
    QString reason;
    if (writeSweep(path, &reason)) {
        // Marks it as saved, so that a second call does not write the same sweep again.
        m_savedPath = QDir::toNativeSeparators(path);
        m_keptText = tr("The sweep of module %1 started %2 was not saved: kept as %3")
                         .arg(m_address)
                         .arg(started, m_savedPath);
    } else {
        // The caller is not held up by a failure; this text is how the user learns the path and
        // the reason.
        m_keptText = tr("The sweep of module %1 started %2 was not saved and could not be kept: "
                        "%3: %4")
                         .arg(m_address)
                         .arg(started, QDir::toNativeSeparators(path), reason);
    }
    qInfo().noquote() << m_keptText;
    emit sweepChanged();
}

// appCoreType is the id under which AppCore was registered as a singleton, so that registration
// has to come first.
void SspdMeasure::registerQmlType(int appCoreType)
{
    g_appCoreType = appCoreType;
    qmlRegisterSingletonType<SspdMeasure>(
        "AppCore", 1, 0, "SspdMeasure", [](QQmlEngine *engine, QJSEngine *) -> QObject * {
            // Asks the engine for its own AppCore, so the page gets the SspdMeasure that belongs
            // to the core it already uses and no second one is made.
            auto *core = engine->singletonInstance<AppCore *>(g_appCoreType);
            if (!core)
                return nullptr;
            // AppCore owns it; the engine must not delete it a second time.
            QQmlEngine::setObjectOwnership(core->sspdMeasure(), QQmlEngine::CppOwnership);
            return core->sspdMeasure();
        });
}
