#include "clisweep.h"

#include "clicommand.h"
#include "cliconnection.h"
#include "cliinterrupt.h"
#include "cliprogress.h"
#include "cliquantity.h"

#include "drivers/ckx7sdm0settings.h"

#include <QElapsedTimer>

#include <cmath>
#include <cstdio>

namespace {

// Measured values in messages: four digits say enough.
QString current(double amps)
{
    return cliQuantity::readable(amps, cliDimension::Current, 4);
}

QString voltage(double volts)
{
    return cliQuantity::readable(volts, cliDimension::Voltage, 4);
}

} // namespace

cliSweep::cliSweep(cliConnection &unit, const cliCommand &command, cliInterrupt &interrupt)
    : m_unit(unit), m_command(command), m_interrupt(interrupt)
{
}

bool cliSweep::openOutput()
{
    const bool opened = m_command.output.isEmpty()
                            ? m_output.open(stdout, QIODevice::WriteOnly)
                            : (m_output.setFileName(m_command.output),
                               m_output.open(QIODevice::WriteOnly | QIODevice::Truncate));
    if (!opened)
        cliOutput::error(
            QStringLiteral("cannot write %1: %2")
                .arg(m_command.output.isEmpty() ? QStringLiteral("stdout") : m_command.output,
                     m_output.errorString()));
    return opened;
}

// Every row is flushed as it is made: a stopped sweep keeps what it measured.
void cliSweep::writeLine(const QString &line)
{
    m_output.write(line.toUtf8() + '\n');
    m_output.flush();
}

void cliSweep::warnAboutSettings(const cKx7SdM0Driver *driver)
{
    const quint8 status = driver->deviceData()->currentValue().status;
    const KX7SDM0V1_Param_t params = driver->deviceParams()->currentValue();
    const QString address = QString::number(m_command.address);
    if (cKx7SdM0Settings::isOn(status, cKx7SdM0Driver::shortEnableBit))
        cliOutput::warning(QStringLiteral("the bias output is shorted: the wire gets no current "
                                          "and the voltage reads 0 (cuctl sspd %1 switch short "
                                          "off)")
                               .arg(address));
    if (!cKx7SdM0Settings::isOn(status, cKx7SdM0Driver::counterEnableBit))
        cliOutput::warning(QStringLiteral("the counter is off: the counts read 0 (cuctl sspd %1 "
                                          "switch comparator on)")
                               .arg(address));
    if (m_command.dwell < double(params.timeConst))
        cliOutput::warning(QStringLiteral("the dwell %1 is shorter than the counter's time "
                                          "constant %2: the counts lag the bias")
                               .arg(cliQuantity::readable(m_command.dwell, cliDimension::Time),
                                    cliQuantity::readable(params.timeConst, cliDimension::Time)));
}

int cliSweep::run()
{
    if (!openOutput())
        return exitFile;
    int code = exitOk;
    cKx7SdM0Driver *driver = m_unit.openSspd(m_command.address, &code);
    if (!driver)
        return code;
    code = m_unit.read(driver, driver->deviceParams(), &cKx7SdM0Driver::paramsUpdated,
                       QStringLiteral("the parameter request"));
    if (code != exitOk)
        return code;
    const float startCurrent = driver->deviceData()->currentValue().current;
    // The level at which the module's own auto-reset takes the wire for latched.
    const float threshold = driver->deviceParams()->currentValue().autoResetThreshold;
    warnAboutSettings(driver);

    writeLine(QStringLiteral("point,setpoint_uA,current_uA,voltage_mV,counts,elapsed_s"));
    cliProgress progress(m_command.points);
    const int dwellMs = int(std::lround(m_command.dwell * 1000.0));
    QElapsedTimer clock;
    clock.start();

    enum class stopReason
    {
        done,
        interrupted,
        failed,
        latched
    } stop = stopReason::done;
    KX7SDM0V1_Data_t data;
    for (int i = 0; i < m_command.points; ++i) {
        if (cliInterrupt::requested()) {
            stop = stopReason::interrupted;
            break;
        }
        const double setpoint = m_command.sweepPoint(i);
        code = m_unit.write(driver, driver->current(), float(setpoint),
                            QStringLiteral("the current write"));
        if (code != exitOk) {
            stop = stopReason::failed;
            break;
        }
        if (!m_interrupt.sleep(dwellMs)) {
            stop = stopReason::interrupted;
            break;
        }
        code = m_unit.readData(driver);
        if (code != exitOk) {
            stop = stopReason::failed;
            break;
        }
        data = driver->deviceData()->currentValue();
        writeLine(QStringLiteral("%1,%2,%3,%4,%5,%6")
                      .arg(i)
                      .arg(cliQuantity::fixed(setpoint, 1e6, 4))
                      .arg(cliQuantity::fixed(data.current, 1e6, 4))
                      .arg(cliQuantity::fixed(data.voltage, 1e3, 4))
                      .arg(cliQuantity::shortest(data.counts))
                      .arg(cliQuantity::fixed(clock.elapsed() / 1000.0, 1.0, 3)));
        progress.update(i + 1, current(setpoint));
        if (!cKx7SdM0Settings::isOn(data.status, cKx7SdM0Driver::autoResetEnableBit) &&
            std::fabs(data.voltage) > threshold) {
            stop = stopReason::latched;
            break;
        }
    }
    progress.finish();

    if (stop == stopReason::latched) {
        const int zeroed = m_unit.write(driver, driver->current(), 0.0f,
                                        QStringLiteral("the current write to zero"));
        cliOutput::error(QStringLiteral("the wire latched at %1: %2 is above the auto-reset "
                                        "threshold %3 and auto-reset is off; %4")
                             .arg(current(data.current), voltage(data.voltage), voltage(threshold),
                                  zeroed == exitOk
                                      ? QStringLiteral("the current is set to zero and the sweep "
                                                       "stopped")
                                      : QStringLiteral("setting the current to zero failed")));
        return zeroed == exitOk ? int(exitLatched) : zeroed;
    }

    const int restored = m_unit.write(driver, driver->current(), startCurrent,
                                      QStringLiteral("the restore of the starting current"));
    if (restored != exitOk)
        cliOutput::error(QStringLiteral("the starting current %1 could not be restored")
                             .arg(current(startCurrent)));
    switch (stop) {
    case stopReason::interrupted:
        if (restored == exitOk)
            cliOutput::error(QStringLiteral("interrupted; the current is back at its starting "
                                            "value %1")
                                 .arg(current(startCurrent)));
        return restored == exitOk ? exitForSignal(cliInterrupt::signal()) : restored;
    case stopReason::failed:
        return code;
    default:
        return restored;
    }
}
