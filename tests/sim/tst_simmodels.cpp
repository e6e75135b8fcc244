/*
 * Checks the simulated SSPD and temperature modules by handing them request codes and data
 * directly, with no unit or socket in between. Each bench owns a clock that stands still until a
 * test advances it, and a module that reads that clock; a test sets the module up, moves the time
 * and compares the replies with values worked out by hand. Because the noise comes from a seed,
 * the statistical limits are checked against the same draws in each run. Tests with random
 * requests look for malformed replies, and the last one compares the numbers in the simulator's
 * reference text with the constants in the code.
 */
#include "drivers/ckx7sdm0settings.h"
#include "sim/simclock.h"
#include "sim/simconfig.h"
#include "sim/simcontrolunit.h"
#include "sim/simcryostat.h"
#include "sim/simsspdmodule.h"
#include "sim/simtemperaturemodule.h"
#include "tests/sim/replylayout.h"

#include <QtTest>

#include <cmath>
#include <memory>

using namespace replyLayout;

namespace {

// Another seed redraws all the noise, and checks with statistical limits, such as those on counts,
// could then fall on the other side.
constexpr quint64 fixedSeed = 20240611;
// The modules work in SI units; these factors let the rows be written in microamperes and
// millivolts.
constexpr double uA = 1e-6;
constexpr double mV = 1e-3;

// Currents are compared as the bytes on the wire: QCOMPARE takes any float below
// 1e-5 for zero, and so every microampere for every other.

// The read-out noise of the bias voltage is a few microvolts.
constexpr double voltageTolerance = 20e-6;

// An SSPD module on a clock that moves only when told, spoken to in frames.
struct SspdBench
{
    // The constructor changes only the critical current; the other properties of the wire keep
    // their defaults, so the retrapping current moves along as a fraction of it.
    explicit SspdBench(double criticalCurrent = 20 * uA, quint64 seed = fixedSeed)
    {
        simNanowireParameters wire;
        wire.criticalCurrent = criticalCurrent;
        module = std::make_unique<simSspdModule>(3, &clock, seed, wire);
    }

    // Takes and returns the data alone, without the 3-byte frame header, so offsets in a reply
    // count from its first data byte.
    QByteArray request(quint8 code, const QByteArray &data = QByteArray())
    {
        return module->handleRequest(code, data);
    }
    // The value travels as a 32-bit float, so the module keeps the rounded number; comparisons
    // with its setpoint have to round the same way.
    void setCurrent(double amps) { request(18, f32(float(amps))); }
    void setStatus(quint8 status) { request(22, QByteArray(1, char(status))); }
    void setComparator(double volts) { request(32, f32(float(volts))); }
    void setTimeConst(double seconds) { request(34, f32(float(seconds))); }
    // The current that is on the wire now. While an automatic reset holds the bias off this is 0,
    // although the setpoint is kept.
    double current() { return floatAt(request(17), 0); }
    double voltage() { return floatAt(request(19), 0); }
    double counts() { return floatAt(request(20), 0); }
    // The number of automatic resets so far, as an integer and not a float.
    quint32 alarms() { return u32At(request(39), 0); }
    // Ramps from zero, as an operator turns the knob.
    void rampTo(double amps, int steps = 20)
    {
        // Starts one step above zero and ends at amps: a ramp to 25 uA goes 1.25, 2.5, ... 25 uA.
        // No time passes between the steps.
        for (int i = 1; i <= steps; ++i)
            setCurrent(amps * i / steps);
    }

    // Declared before the module, which keeps a pointer to it. Members are destroyed in reverse
    // order, so the clock outlives the module.
    simClock clock{simClock::Mode::manual};
    std::unique_ptr<simSspdModule> module;
};

// Power-on status with the short off: RF key, amplifier, comparator and counter on.
constexpr quint8 readOut = 0x3C;

// The counterpart for the temperature module. Its commutator is off at power-on, and the readings
// are zero until code 25 switches it on.
struct TemperatureBench
{
    explicit TemperatureBench(double base = 2.5, quint64 seed = fixedSeed)
    {
        // Only the base temperature differs from the defaults; drift and noise stay as they are.
        simCryostatParameters cryostat;
        cryostat.baseTemperature = base;
        module = std::make_unique<simTemperatureModule>(12, &clock, seed, cryostat);
    }
    QByteArray request(quint8 code, const QByteArray &data = QByteArray())
    {
        return module->handleRequest(code, data);
    }

    // Before the module for the same reason as in SspdBench.
    simClock clock{simClock::Mode::manual};
    std::unique_ptr<simTemperatureModule> module;
};

// The two bytes that open a table request: the first entry and the number of entries. A write adds
// 8 bytes for each entry, a resistance and a temperature as floats.
QByteArray chunkRequest(int first, int count)
{
    return QByteArray(1, char(first)) + QByteArray(1, char(count));
}

// The simulator's reference, its line breaks and runs of spaces as single spaces.
QString reference()
{
    // The path is fixed when the test is built. A file that cannot be opened gives an empty text,
    // which the test that uses it reports as a failure. Joining the white space lets a phrase
    // match even where the document breaks the line.
    QFile file(QStringLiteral(ZENTRIVO_SOURCE_DIR "/docs/simulator.md"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).simplified()
                                          : QString();
}

// Whether a number as the reference writes it ("20", "0.75", "1e4", "−2.5",
// "100 000") is the value at the precision written: 1013 stands for 1013.25.
bool writtenAs(const QString &written, double value)
{
    QString text = written;
    // The document may use the typographic minus sign and spaces between groups of digits; toInt()
    // and toLongLong() take neither.
    text.replace(QChar(0x2212), QLatin1Char('-')).remove(QLatin1Char(' '));
    // Splits "1e4" into the mantissa "1" and the exponent 4; without an "e" the exponent is 0.
    const int e = text.indexOf(QLatin1Char('e'));
    const int exponent = e < 0 ? 0 : text.mid(e + 1).toInt();
    const QString mantissa = e < 0 ? text : text.left(e);
    const int point = mantissa.indexOf(QLatin1Char('.'));
    // The number of decimals written sets the precision of the comparison.
    const int decimals = point < 0 ? 0 : mantissa.size() - point - 1;
    const qint64 digits = QString(mantissa).remove(QLatin1Char('.')).toLongLong();
    // Both sides become whole numbers in units of the last digit written. "0.75" gives 75, and
    // 0.75 × 100 is 75; "1e4" gives 1, and 10000 / 1e4 is 1; "1013" gives 1013, and 1013.25 rounds
    // to 1013.
    return digits == std::llround(value / std::pow(10.0, exponent) * std::pow(10.0, decimals));
}

} // namespace

class tst_SimModels : public QObject
{
    Q_OBJECT

private slots:
    void ivCurve_data();
    void ivCurve();
    void panelTellsEveryLatchOfTheWire_data();
    void panelTellsEveryLatchOfTheWire();
    void latchedWireRecoversOnlyBelowRetrappingCurrent_data();
    void latchedWireRecoversOnlyBelowRetrappingCurrent();
    void autoReset_data();
    void autoReset();
    void autoResetSpanEqualsManySmallSteps();
    void countsGatedByReadOut_data();
    void countsGatedByReadOut();
    void countsRiseWithBiasCurrent();
    void countsArePoissonNoise();
    void noiseIsReproducibleFromTheSeed();
    void counterShowsTheLastCompleteGate();
    void commonCommandsResetParkAndEeprom_data();
    void commonCommandsResetParkAndEeprom();

    void commutatorSwitchesReadings_data();
    void commutatorSwitchesReadings();
    void temperatureDriftsSlowlyAroundBase();
    void temperatureTableRoundTrip();
    void temperatureTableChunks_data();
    void temperatureTableChunks();
    void defaultTableIsTheSensorCurve();

    void randomRequestsKeepRepliesWellFormed_data();
    void randomRequestsKeepRepliesWellFormed();

    void referenceGivesTheDefaults_data();
    void referenceGivesTheDefaults();
};

void tst_SimModels::ivCurve_data()
{
    QTest::addColumn<double>("criticalCurrent");
    QTest::addColumn<double>("current");
    QTest::addColumn<bool>("latched");
    QTest::addColumn<double>("voltage");
    // Below the critical current only the 50 ohm in series; above it the 2 kohm hotspot too.
    QTest::newRow("well below") << 20 * uA << 10 * uA << false << 0.5 * mV;
    QTest::newRow("just below") << 20 * uA << 19.9 * uA << false << 0.995 * mV;
    // 20.1 uA through 50 + 2000 ohm gives 41.205 mV. Just below the critical current, 19.9 uA
    // through 50 ohm gives 0.995 mV, so the step between the two rows is about fortyfold.
    QTest::newRow("just above") << 20 * uA << 20.1 * uA << true << 41.205 * mV;
    QTest::newRow("far above") << 20 * uA << 40 * uA << true << 82 * mV;
    QTest::newRow("negative below") << 20 * uA << -10 * uA << false << -0.5 * mV;
    QTest::newRow("negative above") << 20 * uA << -25 * uA << true << -51.25 * mV;
    // 25 uA would latch the default wire, but here it is below the critical current of 30 uA.
    QTest::newRow("higher critical current") << 30 * uA << 25 * uA << false << 1.25 * mV;
    // 1 A is asked for, but the source stops at 100 uA, and 100 uA × 2050 ohm is 205 mV.
    QTest::newRow("beyond the source clamps") << 20 * uA << 1.0 << true << 205 * mV;
}

void tst_SimModels::ivCurve()
{
    QFETCH(double, criticalCurrent);
    QFETCH(double, current);
    QFETCH(bool, latched);
    QFETCH(double, voltage);
    SspdBench bench(criticalCurrent);
    // Takes the short off the output. With the short on, as at power-on, the voltage would read 0
    // at any current.
    bench.setStatus(readOut);
    bench.rampTo(current);
    // The wire's state is compared as well as the voltage, so a right voltage from a wrong state
    // cannot pass.
    QCOMPARE(bench.module->latched(), latched);
    QVERIFY2(std::fabs(bench.voltage() - voltage) < voltageTolerance,
             qPrintable(QString::number(bench.voltage())));
    // The data record carries the same voltage.
    QVERIFY(std::fabs(floatAt(bench.request(16), 4) - voltage) < voltageTolerance);
}

// The panel tells a latch from the data record alone (cKx7SdM0Settings::wireLatched):
// up past the critical current and down through the hysteresis to zero, in either
// sign, what it reads agrees with the wire's state at every step, read-out noise and
// all, for the smallest and the default critical current.
void tst_SimModels::panelTellsEveryLatchOfTheWire_data()
{
    // The smallest critical current is the hard case, since there the voltage of a latched wire is
    // closest to the read-out noise.
    QTest::addColumn<double>("criticalCurrent");
    QTest::addColumn<double>("sign");
    QTest::newRow("smallest critical current") << simSspdModel::minCriticalCurrent << 1.0;
    QTest::newRow("smallest, negative") << simSspdModel::minCriticalCurrent << -1.0;
    QTest::newRow("default critical current") << 20 * uA << 1.0;
    QTest::newRow("default, negative") << 20 * uA << -1.0;
}

void tst_SimModels::panelTellsEveryLatchOfTheWire()
{
    QFETCH(double, criticalCurrent);
    QFETCH(double, sign);
    SspdBench bench(criticalCurrent);
    bench.setStatus(readOut);
    const int steps = 200;
    int latchedSteps = 0;
    // A triangle: part climbs from 0 to 1 over the first 200 steps and returns to 0 over the next
    // 200, with the peak at 1.5 times the critical current. The wire has to be followed in this
    // order, since its state depends on where it came from.
    for (int i = 0; i <= 2 * steps; ++i) {
        const double part = i <= steps ? double(i) / steps : double(2 * steps - i) / steps;
        bench.setCurrent(sign * 1.5 * criticalCurrent * part);
        const QByteArray data = bench.request(16);
        // The panel's function gets nothing but the measured current and voltage from the record,
        // at offsets 0 and 4.
        const bool told = cKx7SdM0Settings::wireLatched(floatAt(data, 0), floatAt(data, 4));
        QVERIFY2(told == bench.module->latched(), qPrintable(QStringLiteral("step %1: %2 A, %3 V")
                                                                 .arg(i)
                                                                 .arg(floatAt(data, 0))
                                                                 .arg(floatAt(data, 4))));
        // The wire latches once 1.5 × i / 200 passes 1, at step 134, and recovers when the falling
        // current drops below a quarter of the critical value, after step 366. That makes about
        // 233 latched steps, well above the 100 demanded below.
        latchedSteps += told ? 1 : 0;
    }
    // It did latch, and recovered only on the way down below the retrapping current.
    QVERIFY(latchedSteps > steps / 2);
    // The last step is at zero current, where the wire must have recovered.
    QVERIFY(!bench.module->latched());
}

void tst_SimModels::latchedWireRecoversOnlyBelowRetrappingCurrent_data()
{
    QTest::addColumn<double>("lowered");
    QTest::addColumn<bool>("latchedAtLowered");
    QTest::addColumn<bool>("latchedBackAt15");
    // Latched at 25 uA first; the wire retraps below 5 uA (a quarter of 20 uA).
    QTest::newRow("down to 15 uA stays latched") << 15 * uA << true << true;
    // 6 uA is far below the critical current but above the 5 uA at which the wire lets go, so it
    // stays resistive.
    QTest::newRow("down to 6 uA stays latched") << 6 * uA << true << true;
    QTest::newRow("down to 4 uA recovers") << 4 * uA << false << false;
    QTest::newRow("down to 0 recovers") << 0.0 << false << false;
}

void tst_SimModels::latchedWireRecoversOnlyBelowRetrappingCurrent()
{
    QFETCH(double, lowered);
    QFETCH(bool, latchedAtLowered);
    QFETCH(bool, latchedBackAt15);
    SspdBench bench;
    bench.setStatus(readOut);
    // Past the critical current of 20 uA, so every row starts from a latched wire.
    bench.rampTo(25 * uA);
    QVERIFY(bench.module->latched());
    bench.setCurrent(lowered);
    QCOMPARE(bench.module->latched(), latchedAtLowered);
    // 15 uA lies between the retrapping and the critical current, where both states are possible.
    // The wire keeps the one it had, so this shows whether the lowered current released it.
    bench.setCurrent(15 * uA);
    QCOMPARE(bench.module->latched(), latchedBackAt15);
    // 30.75 mV if still latched, 0.75 mV if recovered; the two are far apart compared with the
    // tolerance.
    const double expected = 15 * uA * (latchedBackAt15 ? 2050.0 : 50.0);
    QVERIFY(std::fabs(bench.voltage() - expected) < voltageTolerance);
}

void tst_SimModels::autoReset_data()
{
    QTest::addColumn<double>("current");
    QTest::addColumn<bool>("autoReset");
    QTest::addColumn<double>("threshold");
    QTest::addColumn<bool>("flash");
    QTest::addColumn<double>("after"); // seconds after the latch
    QTest::addColumn<quint32>("alarms");
    QTest::addColumn<double>("applied"); // current on the wire then
    QTest::addColumn<bool>("latched");

    // Time-out 0.5 s. A flash latches a wire biased below its critical current; the
    // reset brings it back for good.
    QTest::newRow("flash: current dropped at once")
        << 15 * uA << true << 0.02 << true << 0.0 << 1u << 0.0 << false;
    // This row and the next lie 10 ms on either side of the 0.5 s time-out.
    QTest::newRow("flash: still held before the time-out")
        << 15 * uA << true << 0.02 << true << 0.49 << 1u << 0.0 << false;
    QTest::newRow("flash: restored after the time-out")
        << 15 * uA << true << 0.02 << true << 0.51 << 1u << 15 * uA << false;
    QTest::newRow("flash: one alarm only")
        << 15 * uA << true << 0.02 << true << 10.0 << 1u << 15 * uA << false;
    // Above the critical current every restore latches again: one reset per time-out.
    QTest::newRow("above critical: first reset")
        << 25 * uA << true << 0.02 << false << 0.0 << 1u << 0.0 << false;
    // The wire latches each time the current returns, so the resets fall at 0, 0.5, 1.0 and 1.5 s.
    // At 1.75 s the fourth one still holds the current at 0.
    QTest::newRow("above critical: four resets in 1.75 s")
        << 25 * uA << true << 0.02 << false << 1.75 << 4u << 0.0 << false;
    // Without the automatic reset nothing releases the wire: the current stays on and no alarm is
    // counted.
    QTest::newRow("auto-reset off: stays latched")
        << 25 * uA << false << 0.02 << false << 5.0 << 0u << 25 * uA << true;
    // 25 uA × 2050 ohm is 51 mV, less than the 100 mV threshold, so the latch goes unnoticed.
    QTest::newRow("threshold above the latched voltage")
        << 25 * uA << true << 0.1 << false << 5.0 << 0u << 25 * uA << true;
    QTest::newRow("latched at 6 uA shows 12 mV, below the threshold")
        << 6 * uA << true << 0.02 << true << 5.0 << 0u << 6 * uA << true;
}

void tst_SimModels::autoReset()
{
    QFETCH(double, current);
    QFETCH(bool, autoReset);
    QFETCH(double, threshold);
    QFETCH(bool, flash);
    QFETCH(double, after);
    QFETCH(quint32, alarms);
    QFETCH(double, applied);
    QFETCH(bool, latched);
    SspdBench bench;
    // 0x40 is the automatic reset, added to the usual read-out bits.
    bench.setStatus(readOut | (autoReset ? 0x40 : 0));
    // Threshold and time-out are set before any current flows, so they are in force when the wire
    // latches.
    bench.request(36, f32(float(threshold)));
    bench.request(38, f32(0.5f));
    // Goes up to a bias that does not latch by itself: the flash rows reach their own current, the
    // others stop at 15 uA and pass the critical current in a single step below.
    bench.rampTo(flash ? current : 15 * uA);
    // The ramp alone must not have caused a reset, or the counts below would be off by one.
    QCOMPARE(bench.alarms(), 0u);
    if (flash)
        bench.module->flash();
    else
        bench.setCurrent(current);
    // The clock has not moved since the latch, so the time passed here is the time since then.
    bench.clock.advance(after);
    QCOMPARE(bench.alarms(), alarms);
    // Compares what is on the wire, which is 0 during a reset, while the setpoint checked last
    // must not change.
    QCOMPARE(bench.request(17), f32(float(applied)));
    QCOMPARE(bench.module->latched(), latched);
    // The setpoint is kept through every reset.
    QCOMPARE(bench.module->currentSetpoint(), double(float(current)));
}

void tst_SimModels::autoResetSpanEqualsManySmallSteps()
{
    // A long quiet spell (no request for minutes) gives the same resets as polling.
    SspdBench polled;
    SspdBench idle;
    for (SspdBench *bench : {&polled, &idle}) {
        bench->setStatus(readOut | 0x40);
        bench->request(38, f32(0.25f));
        // Above the critical current, so the wire latches at once and again after each time-out.
        bench->setCurrent(30 * uA);
    }
    // 1211 steps of 0.1 s make the 121.1 s that the other bench skips in one go. Reading the
    // current each time makes the polled module catch up in small pieces.
    for (int i = 0; i < 1211; ++i) {
        polled.clock.advance(0.1);
        polled.current();
    }
    idle.clock.advance(121.1);
    QCOMPARE(polled.alarms(), idle.alarms());
    // 121.0 / 0.25 is 484, plus the one at time 0. The end at 121.1 s lies clear of the resets at
    // 121.0 and 121.25 s, so rounding in the sum of the small steps cannot add or lose one.
    QCOMPARE(idle.alarms(), 485u); // at 0, 0.25, ..., 121.0 s
    // Both must also be in the same phase of the cycle, not just at the same count.
    QCOMPARE(polled.module->autoResetHolding(), idle.module->autoResetHolding());
}

void tst_SimModels::countsGatedByReadOut_data()
{
    // The rows convert their masks to quint8 because the & and | operators give an int, and QtTest
    // demands the exact type of the column.
    QTest::addColumn<quint8>("status");
    QTest::addColumn<double>("comparator");
    QTest::addColumn<double>("minCounts");
    QTest::addColumn<double>("maxCounts");
    // At 15 uA: 0.75 V pulses, about 1270 detections per 1 s gate.
    QTest::newRow("read-out on") << readOut << 0.2 << 1100.0 << 1450.0;
    // This row and the next three each take one bit away from the read-out: counter, amplifier,
    // comparator and RF key. Any one of them missing is enough to bring the counts to zero.
    QTest::newRow("counter off") << quint8(readOut & ~0x20) << 0.2 << 0.0 << 0.0;
    QTest::newRow("amplifier off") << quint8(readOut & ~0x04) << 0.2 << 0.0 << 0.0;
    QTest::newRow("comparator off") << quint8(readOut & ~0x10) << 0.2 << 0.0 << 0.0;
    QTest::newRow("RF key off") << quint8(readOut & ~0x08) << 0.2 << 0.0 << 0.0;
    QTest::newRow("output shorted") << quint8(readOut | 0x02) << 0.2 << 0.0 << 0.0;
    // The pulses are 0.75 V high at this current, so none of them reaches 1.2 V.
    QTest::newRow("reference above the pulses") << readOut << 1.2 << 0.0 << 0.0;
    // The pulse heights scatter evenly around 0.75 V, so about half of the 1270 detections, some
    // 635, pass the reference.
    QTest::newRow("reference at the pulse height halves them") << readOut << 0.75 << 550.0 << 720.0;
    // Amplifier noise alone crosses a reference set close to zero.
    QTest::newRow("reference in the noise, RF key off")
        << quint8(readOut & ~0x08) << 0.02 << 5e5 << 7e5;
}

void tst_SimModels::countsGatedByReadOut()
{
    QFETCH(quint8, status);
    QFETCH(double, comparator);
    QFETCH(double, minCounts);
    QFETCH(double, maxCounts);
    SspdBench bench;
    bench.setStatus(status);
    bench.setComparator(comparator);
    bench.setCurrent(15 * uA);
    // Long enough for a whole 1 s gate with all the settings in place.
    bench.clock.advance(2.0);
    const double counts = bench.counts();
    QVERIFY2(counts >= minCounts && counts <= maxCounts, qPrintable(QString::number(counts)));
    if (status & 0x02)
        QCOMPARE(bench.voltage(), 0.0); // shorted: exactly nothing, not noise
}

void tst_SimModels::countsRiseWithBiasCurrent()
{
    SspdBench bench;
    bench.setStatus(readOut);
    // Below any possible count, so the first current passes even if it gives no counts at all.
    double previous = -1;
    // Rises towards the critical current of 20 uA but stays below it; a latched wire would spoil
    // the comparison.
    const QVector<double> currents = {6 * uA, 12 * uA, 14 * uA, 16 * uA, 18 * uA, 19.5 * uA};
    for (double current : currents) {
        // The current changes every 2 s and a gate lasts 1 s, so the count read is from the second
        // gate, taken entirely at this current.
        bench.setCurrent(current);
        bench.clock.advance(2.0); // a whole gate at this current
        const double counts = bench.counts();
        QVERIFY2(counts > previous,
                 qPrintable(QStringLiteral("%1 counts at %2 uA").arg(counts).arg(current / uA)));
        previous = counts;
    }
    // On the plateau: 80 % of 1e4 photons per second, plus the dark counts near Ic.
    QVERIFY2(previous > 7800 && previous < 8900, qPrintable(QString::number(previous)));
}

void tst_SimModels::countsArePoissonNoise()
{
    SspdBench bench;
    bench.setStatus(readOut);
    // Short gates keep the counts small, about 127 per gate, so their scatter is large compared
    // with the mean.
    bench.setTimeConst(0.1);
    bench.setCurrent(15 * uA);
    const double expected = bench.module->countRate() * 0.1;
    // Half a gate out of step with the gate ends: rounding in the sum of 0.1 s steps cannot push a
    // read across one, and each read sees exactly one new gate.
    bench.clock.advance(0.15); // reads fall between gate ends from here on
    constexpr int gates = 400;
    double sum = 0;
    double squares = 0;
    for (int i = 0; i < gates; ++i) {
        bench.clock.advance(0.1);
        const double c = bench.counts();
        sum += c;
        squares += c * c;
    }
    const double mean = sum / gates;
    const double variance = squares / gates - mean * mean;
    // For Poisson counts the standard error of the mean is the square root of expected / gates:
    // with 127 counts and 400 gates about 0.56. The limit is four times that, some 2.3 counts.
    QVERIFY2(std::fabs(mean - expected) < 4 * std::sqrt(expected / gates),
             qPrintable(QStringLiteral("mean %1, expected %2").arg(mean).arg(expected)));
    // The variance of Poisson counts equals their mean. Estimated from 400 gates it scatters by
    // about 7 %, so 20 % leaves room for chance but would catch noise of another kind.
    QVERIFY2(variance > 0.8 * mean && variance < 1.2 * mean,
             qPrintable(QStringLiteral("variance %1, mean %2").arg(variance).arg(mean)));
}

void tst_SimModels::noiseIsReproducibleFromTheSeed()
{
    // Builds a new bench for each call, so nothing but the seed can differ between two series.
    // Counts and voltage are both included, which covers both kinds of noise.
    auto series = [](quint64 seed) {
        SspdBench bench(20 * uA, seed);
        bench.setStatus(readOut);
        bench.setTimeConst(0.1);
        bench.setCurrent(15 * uA);
        QVector<double> values;
        for (int i = 0; i < 20; ++i) {
            bench.clock.advance(0.1);
            values << bench.counts() << bench.voltage();
        }
        return values;
    };
    QCOMPARE(series(7), series(7));
    // A different seed must give a different series; otherwise the test above would pass with no
    // noise at all.
    QVERIFY(series(7) != series(8));
}

void tst_SimModels::counterShowsTheLastCompleteGate()
{
    SspdBench bench;
    bench.setStatus(readOut);
    bench.setCurrent(15 * uA);
    bench.clock.advance(0.9);
    QCOMPARE(bench.counts(), 0.0); // the first 1 s gate is not complete
    // Now at 1.1 s, past the end of the first gate.
    bench.clock.advance(0.2);
    const double first = bench.counts();
    QVERIFY(first > 0);
    // At 1.6 s, still inside the second gate.
    bench.clock.advance(0.5);
    QCOMPARE(bench.counts(), first); // unchanged until the next gate ends
    // Switched off, the counter reads zero; switched on, it starts a fresh gate.
    bench.request(27, QByteArray(1, '\0'));
    QCOMPARE(bench.counts(), 0.0);
    // With the counter off, time passes without filling a gate.
    bench.clock.advance(5.0);
    QCOMPARE(bench.counts(), 0.0);
    // Switched on at 6.6 s, so the new gate ends at 7.6 s and not at a full second of the clock.
    // The reads at 7.59 and 7.61 s lie on either side.
    bench.request(27, QByteArray(1, '\1'));
    bench.clock.advance(0.99);
    QCOMPARE(bench.counts(), 0.0);
    bench.clock.advance(0.02);
    QVERIFY(bench.counts() > 0);
}

void tst_SimModels::commonCommandsResetParkAndEeprom_data()
{
    QTest::addColumn<QList<int>>("commands"); // run after the changes below
    QTest::addColumn<float>("current");
    QTest::addColumn<quint8>("status");
    QTest::addColumn<float>("timeConst");
    QTest::addColumn<float>("firstCoefficient");
    // Changed beforehand: current 12 uA, status 0x7C, time constant 0.3 s, first
    // calibration coefficient 2.5 (stored coefficients: 1).
    QTest::newRow("nothing") << QList<int>{} << 12e-6f << quint8(0x7C) << 0.3f << 2.5f;
    // Park adds the short, 0x02, to the status and leaves its other bits: 0x7C becomes 0x7E. The
    // time constant stays as it was set.
    QTest::newRow("park: no bias, shorted")
        << QList<int>{1} << 0.0f << quint8(0x7E) << 0.3f << 2.5f;
    // The power-on status 0x3E has the short on and the automatic reset, 0x40, off. Code 0 goes
    // back to it without touching the calibration in use.
    QTest::newRow("init: power-on state, calibration kept")
        << QList<int>{0} << 0.0f << quint8(0x3E) << 1.0f << 2.5f;
    // Code 11 also replaces the coefficients in use by the stored ones, so an unsaved change is
    // lost.
    QTest::newRow("reboot: calibration reloaded")
        << QList<int>{11} << 0.0f << quint8(0x3E) << 1.0f << 1.0f;
    // Code 12 stores the changed coefficients first, so the reboot brings back 2.5 and not 1. The
    // order of the two is what matters.
    QTest::newRow("saved, then reboot")
        << QList<int>{12, 11} << 0.0f << quint8(0x3E) << 1.0f << 2.5f;
}

void tst_SimModels::commonCommandsResetParkAndEeprom()
{
    QFETCH(QList<int>, commands);
    QFETCH(float, current);
    QFETCH(quint8, status);
    QFETCH(float, timeConst);
    QFETCH(float, firstCoefficient);
    SspdBench bench;
    bench.setStatus(0x7C);
    bench.setCurrent(12e-6);
    bench.setTimeConst(0.3);
    bench.request(44, floats({2.5f, 0.0f}));
    // Each of these commands is acknowledged with an empty reply.
    for (int command : commands)
        QVERIFY(bench.request(quint8(command)).isEmpty());
    QCOMPARE(bench.request(17), f32(current));
    QCOMPARE(quint8(bench.request(21).at(0)), status);
    QCOMPARE(bench.request(33), f32(timeConst));
    // Only the first coefficient, the first 4 bytes of the reply, is compared.
    QCOMPARE(bench.request(43).left(4), f32(firstCoefficient));
}

void tst_SimModels::commutatorSwitchesReadings_data()
{
    QTest::addColumn<double>("base");
    QTest::addColumn<bool>("on");
    QTest::addColumn<float>("sensorCurrent");
    QTest::addColumn<double>("pressure"); // mbar; 0 for none
    QTest::addColumn<bool>("temperatureRead");
    QTest::newRow("off") << 2.5 << false << 10e-6f << 0.0 << false;
    QTest::newRow("on") << 2.5 << true << 10e-6f << 102.5 << true;
    // At 4.2 K the pressure is capped at one atmosphere, 1013.25 mbar.
    QTest::newRow("on at 4.2 K: one atmosphere") << 4.2 << true << 10e-6f << 1013.25 << true;
    QTest::newRow("on, pumped to 1.8 K") << 1.8 << true << 10e-6f << 11.0 << true;
    // No sensor current: the thermometer cannot be read, the pressure can.
    QTest::newRow("on without sensor current") << 2.5 << true << 0.0f << 102.5 << false;
}

void tst_SimModels::commutatorSwitchesReadings()
{
    QFETCH(double, base);
    QFETCH(bool, on);
    QFETCH(float, sensorCurrent);
    QFETCH(double, pressure);
    QFETCH(bool, temperatureRead);
    TemperatureBench bench(base);
    QCOMPARE(quint8(bench.request(24).at(0)), quint8(0)); // off at power-on
    // Set while the commutator is still off; the setting is kept and takes effect when it is
    // switched on.
    bench.request(20, f32(sensorCurrent));
    bench.request(25, QByteArray(1, char(on ? 1 : 0)));
    bench.clock.advance(1.0);

    // The record holds six floats, in order temperature, pressure, sensor current, sensor voltage
    // and the two bridge voltages, then the commutator state in byte 24 and three zero bytes: 28
    // in all.
    const QByteArray record = bench.request(16);
    QCOMPARE(record.size(), 28);
    const float t = floatAt(record, 0);
    const float p = floatAt(record, 4);
    const float v = floatAt(record, 12);
    const float vp = floatAt(record, 16);
    const float vn = floatAt(record, 20);
    QCOMPARE(record.mid(8, 4), f32(sensorCurrent)); // the source's setting, read back
    QCOMPARE(quint8(record.at(24)), quint8(on ? 1 : 0));
    QCOMPARE(record.mid(25), QByteArray(3, '\0'));
    // Without a reading the values must be exactly 0, with no noise on them, since the panel takes
    // 0 as the sign that there is none.
    if (!temperatureRead) {
        QVERIFY(t == 0.0f); // shown as "N/C"
        QVERIFY(v == 0.0f);
    } else {
        QVERIFY2(std::fabs(t - base) < 0.05, qPrintable(QString::number(t)));
        // The voltage follows from the thermometer's resistance at the base temperature times the
        // sensor current.
        const double ohms = simCryostat::sensorResistance(base);
        QVERIFY2(std::fabs(v - sensorCurrent * ohms) < 1e-3 * sensorCurrent * ohms,
                 qPrintable(QString::number(v)));
    }
    if (pressure == 0.0) {
        QVERIFY(p == 0.0f && vp == 0.0f && vn == 0.0f);
    } else {
        // A wide limit, because the vapour pressure changes steeply with the small drift in
        // temperature.
        QVERIFY2(std::fabs(p - pressure) < 0.1 * pressure, qPrintable(QString::number(p)));
        QVERIFY(std::fabs(vp - 2.5) < 0.05 && std::fabs(vn - 2.5) < 0.05);
        // The bridge's difference carries the pressure, 20 uV per mbar.
        QVERIFY2(std::fabs((vp - vn) - 20e-6 * p) < 0.05 * 20e-6 * p + 1e-5,
                 qPrintable(QString::number(vp - vn)));
    }
    // The single reads agree with the record's commutator state.
    if (!on) {
        // With the commutator off, the codes that read one value have to give zero just as the
        // record does.
        for (quint8 code : {17, 18, 21, 22, 23})
            QCOMPARE(bench.request(code), f32(0.0f));
    }
}

void tst_SimModels::temperatureDriftsSlowlyAroundBase()
{
    TemperatureBench bench(2.5);
    // Without this the reading checked in the loop would be 0.
    bench.request(25, QByteArray(1, '\1'));
    double lowest = 1e9;
    double highest = -1e9;
    // The largest change between two neighbouring steps tells a slow drift from jumps.
    double largestStep = 0;
    double previous = bench.module->temperature();
    for (int i = 0; i < 720; ++i) { // two hours in 10 s steps
        bench.clock.advance(10.0);
        const double t = bench.module->temperature();
        lowest = std::min(lowest, t);
        highest = std::max(highest, t);
        largestStep = std::max(largestStep, std::fabs(t - previous));
        previous = t;
        // The reading stays close to the truth.
        QVERIFY(std::fabs(floatAt(bench.request(17), 0) - t) < 0.006);
    }
    QVERIFY2(lowest > 2.44 && highest < 2.56,
             qPrintable(QStringLiteral("%1 .. %2").arg(lowest).arg(highest)));
    // The limits above would also hold for a constant temperature, so some movement is demanded as
    // well.
    QVERIFY2(highest - lowest > 0.005, "the temperature does not drift");
    QVERIFY2(largestStep < 0.01, qPrintable(QString::number(largestStep)));
}

void tst_SimModels::temperatureTableRoundTrip()
{
    TemperatureBench bench;
    QByteArray written;
    // Ten entries of 8 bytes with the 2 header bytes make 82 bytes, so the table of 100 goes over
    // in ten requests.
    for (int first = 0; first < 100; first += 10) {
        QByteArray chunk = chunkRequest(first, 10);
        // Every entry is different, so one stored in the wrong place shows. The values are exact
        // as floats, which lets the bytes be compared.
        for (int i = first; i < first + 10; ++i)
            chunk += floats({float(1000 + i), float(0.5 * i)});
        // Keeps the entries without the header, the form in which they are read back.
        written += chunk.mid(2);
        QVERIFY(bench.request(41, chunk).isEmpty());
    }
    QCOMPARE(bench.module->lastError(), quint8(0));
    QByteArray read;
    for (int first = 0; first < 100; first += 10)
        read += bench.request(40, chunkRequest(first, 10));
    QCOMPARE(read, written);
    // The table lives in non-volatile memory.
    bench.request(11);
    // Entry 90 starts at byte 90 × 8 = 720, so this is the last tenth of what was written.
    QCOMPARE(bench.request(40, chunkRequest(90, 10)), written.mid(720));
}

void tst_SimModels::temperatureTableChunks_data()
{
    QTest::addColumn<quint8>("code");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("replyLength");
    QTest::addColumn<quint8>("error");
    QTest::addColumn<int>("changedEntry"); // written entry that took, or -1

    // The same pair of values, 7 and 8, in every entry, so that a changed entry is easy to
    // predict.
    auto entries = [](int first, int count) {
        QByteArray chunk = chunkRequest(first, count);
        for (int i = 0; i < count; ++i)
            chunk += floats({7.0f, 8.0f});
        return chunk;
    };
    QTest::newRow("read first chunk") << quint8(40) << chunkRequest(0, 10) << 80 << quint8(0) << -1;
    QTest::newRow("read last chunk") << quint8(40) << chunkRequest(90, 10) << 80 << quint8(0) << -1;
    QTest::newRow("read last entry") << quint8(40) << chunkRequest(99, 1) << 8 << quint8(0) << -1;
    // Starting just behind the last entry is allowed as long as no entries are asked for.
    QTest::newRow("read nothing") << quint8(40) << chunkRequest(100, 0) << 0 << quint8(0) << -1;
    // 31 × 8 is 248 bytes, within the 255 that the length byte can express; the row with 32
    // entries would need 256.
    QTest::newRow("read 31, the most a frame holds")
        << quint8(40) << chunkRequest(0, 31) << 248 << quint8(0) << -1;
    // Entries 95 to 99 exist, but the request goes on to 104 and is refused as a whole, without a
    // partial reply.
    QTest::newRow("read past entry 99")
        << quint8(40) << chunkRequest(95, 10) << 0 << quint8(4) << -1;
    QTest::newRow("read from entry 255")
        << quint8(40) << chunkRequest(255, 255) << 0 << quint8(4) << -1;
    QTest::newRow("read more than a frame holds")
        << quint8(40) << chunkRequest(0, 32) << 0 << quint8(4) << -1;
    QTest::newRow("read request too short")
        << quint8(40) << QByteArray(1, '\0') << 0 << quint8(1) << -1;
    QTest::newRow("write last entry") << quint8(41) << entries(99, 1) << 0 << quint8(0) << 99;
    // Here too the five entries that would fit must not be written.
    QTest::newRow("write past entry 99") << quint8(41) << entries(95, 10) << 0 << quint8(4) << -1;
    // The header announces 10 entries but the data is one byte short of them; nothing is taken.
    QTest::newRow("write with a byte missing")
        << quint8(41) << entries(10, 10).chopped(1) << 0 << quint8(1) << -1;
    QTest::newRow("write with no header")
        << quint8(41) << QByteArray(1, '\0') << 0 << quint8(1) << -1;
    QByteArray notANumber = entries(20, 2);
    // Offset 10 is behind the 2 header bytes and the 8 bytes of entry 20, so the NaN is the
    // resistance of entry 21. Entry 20 is valid and still must not be stored: a write takes effect
    // as a whole or not at all.
    notANumber.replace(10, 4, f32(std::nanf("")));
    QTest::newRow("write a NaN") << quint8(41) << notANumber << 0 << quint8(3) << -1;
}

void tst_SimModels::temperatureTableChunks()
{
    QFETCH(quint8, code);
    QFETCH(QByteArray, request);
    QFETCH(int, replyLength);
    QFETCH(quint8, error);
    QFETCH(int, changedEntry);
    TemperatureBench bench;
    // The whole table before the request, to prove afterwards that no other entry changed.
    QByteArray before;
    for (int first = 0; first < 100; first += 10)
        before += bench.request(40, chunkRequest(first, 10));

    QCOMPARE(bench.request(code, request).size(), replyLength);
    // Read straight after the request under test, before further requests are sent to the module.
    QCOMPARE(quint8(bench.request(4).at(0)), error);

    QByteArray after;
    for (int first = 0; first < 100; first += 10)
        after += bench.request(40, chunkRequest(first, 10));
    // For entry 99 these are the 8 bytes from offset 792.
    if (changedEntry >= 0)
        before.replace(changedEntry * 8, 8, floats({7.0f, 8.0f}));
    QCOMPARE(after, before);
}

void tst_SimModels::defaultTableIsTheSensorCurve()
{
    TemperatureBench bench;
    // Start values that any first entry passes.
    float previousOhms = 1e30f;
    float previousKelvin = 0;
    for (int i = 0; i < 100; ++i) {
        const QByteArray entry = bench.request(40, chunkRequest(i, 1));
        const float ohms = floatAt(entry, 0);
        const float kelvin = floatAt(entry, 4);
        // The resistance falls as the temperature rises. Strict order in both columns means that
        // each resistance belongs to one temperature.
        QVERIFY(kelvin > previousKelvin && ohms < previousOhms);
        previousOhms = ohms;
        previousKelvin = kelvin;
    }
    QCOMPARE(qRound(previousKelvin), 300);
}

void tst_SimModels::randomRequestsKeepRepliesWellFormed_data()
{
    QTest::addColumn<bool>("sspd");
    QTest::newRow("SSPD module") << true;
    QTest::newRow("temperature module") << false;
}

void tst_SimModels::randomRequestsKeepRepliesWellFormed()
{
    // Whatever a client writes, every read keeps its length and carries only finite
    // numbers: no NaN reaches the wire.
    QFETCH(bool, sspd);
    SspdBench s;
    TemperatureBench t;
    // The two pointers have different types, so one is cast to the common base class to give the
    // conditional expression a type.
    simModule *module = sspd ? static_cast<simModule *>(s.module.get()) : t.module.get();
    // Has to be the clock of the chosen module; advancing the other would leave its time standing
    // still.
    simClock &clock = sspd ? s.clock : t.clock;
    const QVector<ReadCode> &reads = sspd ? sspdReads : temperatureReads;
    // The seed is fixed, so a failure comes back with the same sequence of requests.
    QRandomGenerator random(fixedSeed);
    // 200 rounds of 100 requests. The state is not reset in between, so damage done in one round
    // carries on into the next.
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 100; ++i) {
            const quint8 code = quint8(random.bounded(64));
            // Half of the requests have up to 255 bytes of data and half fewer than 50, so that
            // short lengths, which most writes use, come up often enough to be accepted now and
            // then.
            QByteArray data(random.bounded(2) ? random.bounded(256) : random.bounded(50), '\0');
            for (char &byte : data)
                byte = char(random.bounded(256));
            // The length of a reply goes out as a single byte.
            QVERIFY(module->handleRequest(code, data).size() <= 255);
            // Up to half a second each time, so that gates and time-outs run out between the
            // requests.
            clock.advance(random.bounded(0.5));
        }
        for (const ReadCode &read : reads) {
            // Code 40 needs to be told which entries to read; the other codes are asked without
            // data.
            const QByteArray reply = module->handleRequest(
                read.code, read.code == 40 ? chunkRequest(0, 10) : QByteArray());
            QCOMPARE(reply.size(), read.length);
            // Codes 21, 24 are a byte, 39 an integer; everything else is floats.
            if (read.length % 4 != 0 || read.code == 39)
                continue;
            for (int offset = 0; offset + 4 <= reply.size(); offset += 4) {
                // The floats of the record end at byte 12 for the SSPD module and at byte 24 for
                // the temperature module. What follows is read as other types, and its bytes could
                // look like a NaN.
                if ((read.code == 16) && offset >= (sspd ? 12 : 24))
                    break;
                if (read.code == 29 && offset == 16)
                    break; // the alarm count
                QVERIFY2(
                    std::isfinite(floatAt(reply, offset)),
                    qPrintable(QStringLiteral("code %1 offset %2").arg(read.code).arg(offset)));
            }
        }
    }
}

void tst_SimModels::referenceGivesTheDefaults_data()
{
    // Each phrase of docs/simulator.md with its numbers ({}), and what they must be.
    QTest::addColumn<QString>("phrase");
    // One value for each {} of the phrase, in the order in which they appear there and in the unit
    // the text uses.
    QTest::addColumn<QVector<double>>("values");

    // Default-constructed, so these hold the very defaults that the document has to state.
    const simNanowireParameters wire;
    const simSspdModel::Params params;
    const double ic = wire.criticalCurrent / uA;
    // A quarter of 20 uA is 5 uA; the next two rows look for this number in different sentences.
    const double retrapping = ic * wire.retrappingFraction;
    using S = simSspdModel;
    const auto range = [](S::Param p) { return S::range(p); };
    QTest::newRow("SSPD power-on parameters")
        << "comparator level {} V, counter time constant {} s, auto-reset threshold {} V, "
           "time-out {} s"
        << QVector<double>{params.cmpReferenceLevel, params.timeConst, params.autoResetThreshold,
                           params.autoResetTimeOut};
    QTest::newRow("critical current")
        << "Critical current {} µA (`--critical-current`" << QVector<double>{ic};
    QTest::newRow("retrapping current") << "a quarter of it ({} µA)" << QVector<double>{retrapping};
    QTest::newRow("flash") << "latches it if biased above {} µA" << QVector<double>{retrapping};
    // 20 uA × 50 ohm is 1 mV. The values are worked out from the constants, so a change to the
    // wire also asks for a new example in the text.
    QTest::newRow("superconducting")
        << "I × {} Ω while superconducting ({} mV at {} µA)"
        << QVector<double>{wire.seriesResistance, ic * uA * wire.seriesResistance / mV, ic};
    QTest::newRow("latched") << "I × ({} Ω + {} kΩ) when latched ({} mV at {} µA)"
                             << QVector<double>{
                                    wire.seriesResistance, wire.normalResistance / 1e3,
                                    ic * uA * (wire.seriesResistance + wire.normalResistance) / mV,
                                    ic};
    QTest::newRow("voltage read-out noise")
        << "read-out noise {} µV rms" << QVector<double>{S::voltageReadNoise / 1e-6};
    QTest::newRow("current source")
        << "Current source ±{} µA" << QVector<double>{S::maxCurrent / uA};
    QTest::newRow("dark counts") << "Dark counts {}/s plus {}/s × exp((I/Ic − 1)/{})"
                                 << QVector<double>{wire.darkRateBackground,
                                                    wire.darkRateAtCritical, wire.darkRateSlope};
    QTest::newRow("efficiency") << "efficiency {} / (1 + exp(−(I/Ic − {})/{}))"
                                << QVector<double>{wire.maxEfficiency, wire.efficiencyMidpoint,
                                                   wire.efficiencyWidth};
    QTest::newRow("photon rate") << "{} photons/s (`--photon-rate`"
                                 << QVector<double>{S::defaultPhotonRate};
    const double exampleBias = 15 * uA;
    // 15 uA is the example in the text, and the height is worked out for it as current × load
    // resistance × gain.
    QTest::newRow("pulse height") << "Pulse height |I| × {} Ω × {} ({} V at {} µA), {} % spread"
                                  << QVector<double>{S::loadResistance, S::amplifierGain,
                                                     exampleBias * S::loadResistance *
                                                         S::amplifierGain,
                                                     exampleBias / uA, S::pulseHeightSpread * 100};
    QTest::newRow("amplifier noise")
        << "noise {} mV rms, {} crossings/s at a zero level"
        << QVector<double>{S::amplifierNoise / mV, S::noiseCrossingRate};
    // The lower limits of the two times are written in milliseconds and the upper ones in seconds,
    // hence the division by 1e-3.
    QTest::newRow("parameter ranges")
        << "comparator {} to {} V, time constant {} ms to {} s, threshold {} to {} V, time-out "
           "{} ms to {} s"
        << QVector<double>{
               range(S::Param::cmpReferenceLevel).lo,       range(S::Param::cmpReferenceLevel).hi,
               range(S::Param::timeConst).lo / 1e-3,        range(S::Param::timeConst).hi,
               range(S::Param::autoResetThreshold).lo,      range(S::Param::autoResetThreshold).hi,
               range(S::Param::autoResetTimeOut).lo / 1e-3, range(S::Param::autoResetTimeOut).hi};
    QTest::newRow("critical current range")
        << "(`ic 3 5` is refused: {} to {} A)"
        << QVector<double>{S::minCriticalCurrent, S::maxCriticalCurrent};

    using T = simTemperatureModel;
    const simCryostatParameters cryostat;
    const double base = cryostat.baseTemperature;
    const double sensorCurrent = T::defaultSensorCurrent / uA;
    QTest::newRow("sensor current")
        << "sensor current {} µA, calibration" << QVector<double>{sensorCurrent};
    QTest::newRow("base temperature")
        << "Base temperature {} K (`--base-temperature`" << QVector<double>{base};
    QTest::newRow("drift and read noise")
        << "drifting {} mK rms with a {}-minute memory; read noise {} mK"
        << QVector<double>{cryostat.driftAmplitude / 1e-3, cryostat.driftTime / 60,
                           T::temperatureReadNoise / 1e-3};
    const double liquid = 4.2;
    // Two examples, at the base temperature and at 4.2 K, where the pressure reaches the cap.
    QTest::newRow("bath pressure")
        << "capped at {} mbar (about {} mbar at {} K, {} mbar at {} K); read noise {} %"
        << QVector<double>{simCryostat::atmosphere,
                           simCryostat::vapourPressure(base),
                           base,
                           simCryostat::vapourPressure(liquid),
                           liquid,
                           T::pressureReadNoise * 100};
    const double ohms = simCryostat::sensorResistance(base);
    QTest::newRow("thermometer") << "R = {} kΩ × exp(√({} K / T)), {} kΩ at {} K; the sensor "
                                    "voltage is the sensor current × R ({} mV at {} µA)"
                                 << QVector<double>{simCryostat::sensorR0 / 1e3,
                                                    simCryostat::sensorT0,
                                                    ohms / 1e3,
                                                    base,
                                                    T::defaultSensorCurrent * ohms / mV,
                                                    sensorCurrent};
    // The sensitivity is kept in volts per mbar and written in microvolts.
    QTest::newRow("pressure bridge")
        << "P and N at {} V, P − N = {} µV per mbar"
        << QVector<double>{T::bridgeCommonMode, T::bridgeSensitivity / 1e-6};
    QTest::newRow("temperature table")
        << "{} entries of (resistance in Ω, temperature in K), filled with the "
           "thermometer's curve from {} K to {} K"
        << QVector<double>{simTemperatureModule::tableEntries,
                           simTemperatureModule::tableFirstKelvin,
                           simTemperatureModule::tableLastKelvin};

    // The limit on unsent replies is kept in bytes; dividing by 2^20 gives the MiB of the text.
    QTest::newRow("limits")
        << "Limits: {} clients at once (`--max-clients`), more are closed at once (with "
           "`--one-at-a-time` they wait instead); a client whose unsent replies pass {} MiB is "
           "dropped; a `SYST:` line longer than {} bytes "
           "without its CR LF is discarded; the frame log keeps the latest {} frames."
        << QVector<double>{double(simConfig().maxClients),
                           double(simControlUnit::maxPendingReplyBytes) / (1 << 20),
                           simControlUnit::maxQueryLine, simControlUnit::maxLoggedFrames};
}

// The reference states the numbers of the code, so neither can change alone.
void tst_SimModels::referenceGivesTheDefaults()
{
    QFETCH(QString, phrase);
    QFETCH(QVector<double>, values);
    // Static, so the document is read once and not again for every row.
    static const QString text = reference();
    QVERIFY(!text.isEmpty());

    const QStringList parts = phrase.split(QStringLiteral("{}"));
    // One group is captured for each {}, so a phrase with the wrong number of values is caught
    // here rather than at an index out of range.
    QCOMPARE(parts.size() - 1, values.size());
    // The text between the numbers is escaped, since the phrases contain brackets, plus signs and
    // other characters with a meaning in a pattern.
    QString pattern = QRegularExpression::escape(parts.first());
    // Each {} becomes a group that matches a number: an optional minus of either kind, digits with
    // groups of three set off by a space, decimals and an exponent. "100 000" is thus taken as one
    // number.
    for (const QString &part : parts.mid(1))
        pattern += QStringLiteral("([−-]?\\d+(?: \\d{3})*(?:\\.\\d+)?(?:e[−-]?\\d+)?)") +
                   QRegularExpression::escape(part);
    const QRegularExpressionMatch match = QRegularExpression(pattern).match(text);
    // If the wording changed, the phrase is not found and the test fails, so the phrases above
    // have to follow the text.
    QVERIFY2(match.hasMatch(), qPrintable(phrase));
    for (int i = 0; i < values.size(); ++i) {
        // Group 0 is the whole match, so the numbers start at 1.
        QVERIFY2(writtenAs(match.captured(i + 1), values.at(i)),
                 qPrintable(QStringLiteral("%1: written %2, the code has %3")
                                .arg(phrase, match.captured(i + 1))
                                .arg(values.at(i), 0, 'g', 10)));
    }
}

// No window is needed, so a display is not either. The .moc file is included for the Q_OBJECT
// class defined in this source file.
QTEST_GUILESS_MAIN(tst_SimModels)
#include "tst_simmodels.moc"
