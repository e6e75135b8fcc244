#include "panelhistory.h"

#include "app/modulehistory.h"
#include "app/qCustomLib.h"
#include "app/siformat.h"
#include "drivers/ckx7sdm0settings.h"
#include "readings/cureadingcsv.h"
#include "readings/cusspdfacts.h"

#include <QDateTime>
#include <QDir>
#include <QQmlEngine>
#include <QStandardPaths>

#include <iterator>
#include <limits>

namespace {

// Named and in the units of their facts.
ModuleHistory::Series sspdSeries(cuSspdFacts::Id id, bool logScale)
{
    const cuFact &fact = cuSspdFacts::fact(id);
    return {fact.title, fact.unit, true, 0, logScale};
}

// The order here is the order of the values array in sspdPolled(): count rate, voltage, current.
const QVector<ModuleHistory::Series> sspdTrend = {
    sspdSeries(cuSspdFacts::countRate, true),
    sspdSeries(cuSspdFacts::voltage, false),
    sspdSeries(cuSspdFacts::current, false),
};

// The page rounds the temperature to 0.1 K; here it shows mK at least.
const QVector<ModuleHistory::Series> temperatureSeries = {
    {QT_TR_NOOP("Temperature"), "K", false, 3, false},
    {QT_TR_NOOP("Pressure"), "mbar", false, 1, false},
};

// The parameter record as the header of a log names it, in the module's units.
QString sspdSettingsText(const KX7SDM0V1_Param_t &params)
{
    // Paired by position with ids below: a field added to one must be added to the other at the
    // same place, or a value is logged under another's name.
    const float values[] = {params.cmpReferenceLevel, params.timeConst, params.autoResetThreshold,
                            params.autoResetTimeOut};
    const cKx7SdM0Settings::Id ids[] = {
        cKx7SdM0Settings::cmpReferenceLevel, cKx7SdM0Settings::timeConst,
        cKx7SdM0Settings::autoResetThreshold, cKx7SdM0Settings::autoResetTimeOut};
    QStringList parts;
    for (std::size_t i = 0; i < std::size(ids); ++i) {
        const cKx7SdM0Setting &setting = cKx7SdM0Settings::setting(ids[i]);
        parts.append(QStringLiteral("%1_%2=%3")
                         .arg(QLatin1String(setting.name), QLatin1String(setting.unit),
                              cuReadingCsv::shortest(values[i])));
    }
    parts.append(QStringLiteral("%1=%2")
                     .arg(QLatin1String(
                         cKx7SdM0Settings::setting(cKx7SdM0Settings::autoResetAlarmsCounts).name))
                     .arg(params.autoResetAlarmsCounts));
    return parts.join(QLatin1Char(' '));
}

} // namespace

PanelHistory::PanelHistory(QObject *parent) : QObject(parent), m_logDirectory(defaultLogDirectory())
{
}

QString PanelHistory::defaultLogDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("zentrivo/logs"));
}

void PanelHistory::logEveryPage(const QString &directory)
{
    // Made absolute at once, so a later change of the working directory does not move the logs.
    m_logDirectory = QDir(directory).absolutePath();
    // Read when a history is created: those that exist already are not switched to logging, so
    // this has to come before the first page.
    m_logEveryPage = true;
}

ModuleHistory *PanelHistory::module(const QString &kind, int address, const QString &unit)
{
    if (kind == QLatin1String("SSPD Driver"))
        return entry(true, address, unit).history;
    if (kind == QLatin1String("Temperature"))
        return entry(false, address, unit).history;
    return nullptr;
}

QString PanelHistory::unitKey(const QString &unit)
{
    const QHostAddress address = convertToHostAddress(unit);
    return address.isNull() ? unit : address.toString();
}

PanelHistory::Module &PanelHistory::entry(bool sspd, int address, const QString &unit)
{
    QHash<Key, Module> &histories = sspd ? m_sspd : m_temperature;
    const QString unitAddress = unit.isEmpty() ? m_unitAddress : unit;
    const Key key(unitKey(unitAddress), address);
    const auto found = histories.find(key);
    if (found != histories.end())
        return *found;
    const QString kind = sspd ? QStringLiteral("sspd") : QStringLiteral("temperature");
    auto *made = sspd ? new ModuleHistory(kind, address, sspdTrend, cuReadingCsv::sspdHeader(),
                                          capacity, this)
                      : new ModuleHistory(kind, address, temperatureSeries,
                                          cuReadingCsv::temperatureHeader(), capacity, this);
    made->setLogContext([this, unitAddress] {
        // The default directory is made on first use; one given on the command line
        // must exist, and its absence is said on the page.
        if (!m_logEveryPage)
            QDir().mkpath(m_logDirectory);
        return ModuleHistory::LogContext{m_logDirectory, unitAddress};
    });
    // A temperature module has no settings record; what it is set to is in its rows.
    if (!sspd)
        made->setSettings(tr("none read: the sensor current and the commutator are in "
                             "every row"));
    // Handed to QML, which must never collect what the panel keeps.
    QQmlEngine::setObjectOwnership(made, QQmlEngine::CppOwnership);
    // The same module on the unit before, logged, goes on logging here, into a file
    // of its own.
    bool logged = m_logEveryPage;
    for (const Module &other : qAsConst(histories)) {
        if (other.history->address() == address && other.history->logging())
            logged = true;
    }
    if (logged)
        made->logFromNextPoll();
    return *histories.insert(key, Module{made, cuGateCounter()});
}
double PanelHistory::countRate(double counts, double timeConst) const
{
    return double(cuReadingCsv::countRate(float(counts), float(timeConst)));
}

QString PanelHistory::siText(double value, const QString &unit, int digits) const
{
    return siFormat::text(value, unit, digits);
}

void PanelHistory::sspdPolled(uchar address, bool answered, const KX7SDM0V1_Data_t &data,
                              const KX7SDM0V1_Param_t &params, bool paramsKnown, bool latched,
                              bool polled)
{
    Module &module = entry(true, address);
    if (paramsKnown)
        module.history->setSettings(sspdSettingsText(params));
    const float timeConst = paramsKnown ? params.timeConst : 0.0f;
    // No rate while the counter is off: its counts are no gate's.
    const bool counting = cKx7SdM0Settings::isOn(data.status, cKx7SdM0Driver::counterEnableBit);
    const float values[] = {counting ? cuReadingCsv::countRate(data.counts, timeConst)
                                     : std::numeric_limits<float>::quiet_NaN(),
                            data.voltage, data.current};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!polled) {
        module.history->append(now, answered, latched, values, {});
        return;
    }
    // Counted whether logged or not, so that a log started later numbers alike.
    const int gate =
        answered ? module.gates.reading(now.toMSecsSinceEpoch(), data.counts, timeConst, counting)
                 : 0;
    module.history->append(
        now, answered, latched, values, [&](const QString &timestamp, double elapsed) {
            return cuReadingCsv::sspdRow(timestamp, elapsed, data, timeConst, latched, gate);
        });
}

void PanelHistory::temperaturePolled(uchar address, bool answered, const KX7TDM0V1_Data_t &data)
{
    ModuleHistory *module = history(false, address);
    // With the commutator off the sensors read nothing: no value, as in the log; a
    // temperature of 0 is no sensor connected.
    const float none = std::numeric_limits<float>::quiet_NaN();
    // With the commutator on, a temperature of 0 and a pressure of 5 give {NaN, 5}; with it off
    // both are NaN. The order follows temperatureSeries.
    const float values[] = {data.commutatorOn && data.temperature != 0.0f ? data.temperature : none,
                            data.commutatorOn ? data.pressure : none};
    module->append(QDateTime::currentDateTimeUtc(), answered, false, values,
                   [&](const QString &timestamp, double elapsed) {
                       return cuReadingCsv::temperatureRow(timestamp, elapsed, data);
                   });
}
