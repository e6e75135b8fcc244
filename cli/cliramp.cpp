#include "cliramp.h"

#include "clicommand.h"
#include "cliconnection.h"
#include "cliinterrupt.h"
#include "cliquantity.h"

#include "drivers/ckx7sdm0settings.h"

#include <QElapsedTimer>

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

} // namespace

namespace cliRamp {

bool latched(const KX7SDM0V1_Data_t &data, float threshold)
{
    return !cKx7SdM0Settings::isOn(data.status, cKx7SdM0Driver::autoResetEnableBit) &&
           cKx7SdM0Settings::aboveResetThreshold(data.voltage, threshold);
}

int judgeable(quint8 address, const KX7SDM0V1_Data_t &data, float threshold)
{
    if (cKx7SdM0Settings::isOn(data.status, cKx7SdM0Driver::autoResetEnableBit))
        return exitOk; // the module watches its wire itself
    if (std::isnan(data.voltage) || std::isnan(threshold)) {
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

int stopLatched(cliConnection &unit, cKx7SdM0Driver *driver, const KX7SDM0V1_Data_t &data,
                float threshold)
{
    const int zeroed =
        unit.write(driver->current(), 0.0f, QStringLiteral("the current write to zero"));
    cliOutput::error(
        QStringLiteral("the wire latched at %1: %2 is above the auto-reset threshold %3 and "
                       "auto-reset is off; %4")
            .arg(current(data.current), voltage(data.voltage), voltage(threshold),
                 zeroed == exitOk ? QStringLiteral("the current is set to zero and cuctl stopped")
                                  : QStringLiteral("setting the current to zero failed")));
    return zeroed == exitOk ? int(exitLatched) : zeroed;
}

bool holds(const KX7SDM0V1_Data_t &data, float written)
{
    if (data.current == written)
        return true;
    return data.current == 0.0f &&
           cKx7SdM0Settings::isOn(data.status, cKx7SdM0Driver::autoResetEnableBit);
}

int notTaken(quint8 address, const KX7SDM0V1_Data_t &data, float written, int writes)
{
    if (writes < cliConnection::attempts) {
        cliOutput::warning(QStringLiteral("module %1 holds the current %2, not the %3 written "
                                          "(write %4 of %5): writing it again")
                               .arg(address)
                               .arg(current(data.current), current(written))
                               .arg(writes)
                               .arg(cliConnection::attempts));
        return exitOk;
    }
    cliOutput::error(QStringLiteral("module %1 did not take the current %2: it still holds %3 "
                                    "after %4 writes")
                         .arg(address)
                         .arg(current(written), current(data.current))
                         .arg(writes));
    return exitRefused;
}

int move(cliConnection &unit, cKx7SdM0Driver *driver, double target, double rate, float threshold,
         const QString &why)
{
    const double start = double(driver->deviceData()->currentValue().current);
    const double distance = target - start;
    const int steps =
        rate > 0.0 ? std::max(1, int(std::ceil(std::fabs(distance) / cliCommand::rampStep - 1e-9)))
                   : 1;
    const double stepSeconds = rate > 0.0 ? std::fabs(distance) / steps / rate : 0.0;
    // With auto-reset on the module catches a latch itself: where the link is slow, a
    // step may then cover what the rate allows since the last one, up to
    // rampStepAutoReset; with it off the latch check needs every small step.
    const bool autoReset = cKx7SdM0Settings::isOn(driver->deviceData()->currentValue().status,
                                                  cKx7SdM0Driver::autoResetEnableBit);
    const int maxJump =
        autoReset && steps > 1
            ? std::max(1, int(std::floor(
                              cliCommand::rampStepAutoReset * steps / std::fabs(distance) + 1e-9)))
            : 1;
    cliInterrupt *interrupt = cliInterrupt::instance();
    // Only a signal during the move stops it: the restore after a first Ctrl-C goes
    // all the way back, a second one stops it where it is.
    const int signalsBefore = cliInterrupt::count();
    QElapsedTimer clock;
    clock.start();
    for (int k = 0; k < steps;) {
        if (k > 0) {
            // Paced from the start, so the exchanges' own time counts towards the rate.
            const qint64 due = std::llround(k * stepSeconds * 1000.0);
            const int wait = int(std::max<qint64>(0, due - clock.elapsed()));
            if ((interrupt && !interrupt->sleepSince(wait, signalsBefore)) ||
                cliInterrupt::count() != signalsBefore) {
                const double reached = double(driver->deviceData()->currentValue().current);
                cliOutput::error(QStringLiteral("%1 during %2: the current stays at %3")
                                     .arg(signalsBefore > 0 ? QStringLiteral("interrupted again")
                                                            : QStringLiteral("interrupted"),
                                          why, current(reached)));
                return exitForSignal(cliInterrupt::signal());
            }
        }
        // The steps the rate allows by now (the first at once), within the bound.
        const int due = stepSeconds > 0.0
                            ? int(std::floor(clock.elapsed() / 1000.0 / stepSeconds + 1e-9)) + 1
                            : steps;
        k = std::min({steps, k + maxJump, std::max(k + 1, due)});
        const float value = float(k == steps ? target : start + distance * k / steps);
        for (int writes = 1;; ++writes) {
            int code = unit.write(driver->current(), value, QStringLiteral("the current write"));
            if (code == exitOk)
                code = unit.readData(driver);
            if (code != exitOk)
                return code;
            const KX7SDM0V1_Data_t data = driver->deviceData()->currentValue();
            code = judgeable(driver->devAddress(), data, threshold);
            if (code != exitOk)
                return code;
            if (latched(data, threshold))
                return stopLatched(unit, driver, data, threshold);
            if (holds(data, value))
                break;
            code = notTaken(driver->devAddress(), data, value, writes);
            if (code != exitOk)
                return code;
        }
    }
    return exitOk;
}

} // namespace cliRamp
