#include "sspdstore.h"

#include "app/modulehistory.h"
#include "app/modulestate.h"
#include "app/panelhistory.h"
#include "app/panelstate.h"
#include "io/cubiaslock.h"
#include "io/cutcpsocketiointerface.h"
#include "measure/msengine.h"
#include "readings/cureadingcsv.h"
#include "readings/cusspdfacts.h"

#include <QDebug>

#include <cmath>

SspdStore::SspdStore(cuTcpSocketIOInterface *transport, PanelState *panel, QObject *parent)
    : ModuleStore(transport, panel, panel->sspdModule(), parent), m_driver(new cKx7SdM0Driver(this))
{
    connect(m_driver, &cKx7SdM0Driver::switchSetted, this, &SspdStore::switchAcknowledged);
}

// Bits set in ackedMask come from ackedBits, the rest from the last read: reported 0x05 with mask
// 0x04 and bits 0x00 gives 0x01. With no data yet, the reported part counts as 0.
quint8 SspdStore::status(const Values &values)
{
    const quint8 reported = values.data ? values.data->status : 0;
    return quint8((reported & ~values.ackedMask) | (values.ackedBits & values.ackedMask));
}

// The reply names the switch but not its state, so the state comes from the oldest frame pending
// for that mask. A reply with no pending frame, or for a module without an entry, changes nothing.
void SspdStore::switchAcknowledged(cKx7SdM0Driver::StatusBit bit)
{
    const auto values = m_values.find(m_driver->devAddress());
    if (values == m_values.end())
        return;
    const quint8 mask = cKx7SdM0Driver::statusMask(bit);
    for (int i = 0; i < values->sentSwitches.size(); ++i) {
        if (values->sentSwitches.at(i).first != mask)
            continue;
        const bool on = values->sentSwitches.takeAt(i).second;
        values->ackedMask |= mask;
        values->ackedBits =
            on ? quint8(values->ackedBits | mask) : quint8(values->ackedBits & ~mask);
        return;
    }
}

bool SspdStore::held(const Values &values)
{
    const quint8 now = status(values);
    return values.data && values.setpoint &&
           cKx7SdM0Settings::isOn(now, cKx7SdM0Driver::autoResetEnableBit) &&
           !cKx7SdM0Settings::isOn(now, cKx7SdM0Driver::shortEnableBit) &&
           std::fabs(*values.setpoint) >= cKx7SdM0Settings::latchCurrentFloor &&
           std::fabs(values.data->current) < cKx7SdM0Settings::latchCurrentFloor;
}

void SspdStore::ended(uchar address, bool answered)
{
    // The settings themselves are kept; only the flag falls. The next answered poll() then reads
    // them again, and known() refuses writes to that record until one does.
    if (!answered) {
        const auto values = m_values.find(address);
        if (values != m_values.end())
            values->paramsCurrent = false;
    }
    if (m_module->address() == address)
        m_module->setSettingsCurrent(m_values.value(address).paramsCurrent);
    exchanged(address, answered);
}

bool SspdStore::readData(uchar address, int *attempts)
{
    if (!read(m_driver->deviceData(), attempts))
        return false;
    take(address);
    return true;
}

void SspdStore::take(uchar address)
{
    Values &values = m_values[address];
    values.data = m_driver->deviceData()->currentValue();
    // The status read holds every switch the module acknowledged before it.
    values.ackedMask = 0;
    values.ackedBits = 0;
    // With the mask cleared, status() is the reported byte. An output at or above the floor, or
    // any output with auto-reset off, is taken as the set point. With auto-reset on, a near-zero
    // output may be a held one, so the earlier set point stays: set to ten times the floor and
    // read as 0, it remains ten times the floor.
    if (!held(values) &&
        (std::fabs(values.data->current) >= cKx7SdM0Settings::latchCurrentFloor ||
         !cKx7SdM0Settings::isOn(values.data->status, cKx7SdM0Driver::autoResetEnableBit)))
        values.setpoint = values.data->current;
}

bool SspdStore::reread(uchar address)
{
    // The engine's run starts: the page's polls pause until it has ended.
    m_panel->history()
        ->module(QStringLiteral("SSPD Driver"), address)
        ->pause(tr("a ramp, sweep or unlatch of the panel drives the module (a sweep's "
                   "readings go to its own file)"));
    m_driver->pointAt(address, m_transport);
    m_values[address].unconfirmed.reset(); // the engine's run reads back its own writes
    const bool data = readData(address);
    const bool params = data && readParams(address);
    show(address, params, false);
    return params;
}

void SspdStore::measured(uchar address, bool answered)
{
    if (answered)
        take(address);
    show(address, answered, false);
}

bool SspdStore::readParams(uchar address)
{
    if (!read(m_driver->deviceParams()))
        return false;
    Values &values = m_values[address];
    values.params = m_driver->deviceParams()->currentValue();
    values.paramsCurrent = true;
    values.paramsRead.start();
    values.paramsWanted = false;
    m_params = *values.params;
    return true;
}

void SspdStore::show(uchar address, bool answered, bool polled)
{
    const Values values = m_values.value(address);
    m_data = values.data.value_or(KX7SDM0V1_Data_t());
    m_data.status = status(values);
    if (!values.params)
        m_params = KX7SDM0V1_Param_t();
    publishKnown(address, values.data.has_value(), values.params.has_value());
    ended(address, answered);
    m_panel->setSspdLatched(values.data &&
                            cKx7SdM0Settings::latched(m_data, m_params.autoResetThreshold));
    const bool isHeld = held(values);
    m_panel->setSspdHold(isHeld, isHeld ? *values.setpoint : 0.0f,
                         values.params ? values.params->autoResetAlarmsCounts : 0);
    m_panel->history()->sspdPolled(address, answered, m_data, m_params, values.params.has_value(),
                                   m_panel->sspdLatched(), polled);
}

void SspdStore::open(uchar address)
{
    m_driver->pointAt(address, m_transport);
    m_values.remove(address);
    m_module->begin(address);
    // The lab may have changed its limits since the last page.
    m_panel->setSspdLimits(address, cKx7SdM0Limits::load());
    qDebug() << "getDeviceData";
    const bool data = readData(address);
    qDebug() << "getDeviceParams";
    const bool params = readParams(address);
    lookAtLock(address);
    show(address, data && params, true);
}

void SspdStore::poll(uchar address)
{
    m_driver->pointAt(address, m_transport);
    const Values &last = m_values[address];
    const std::optional<KX7SDM0V1_Data_t> before = last.data;
    // The switches the panel itself sent since: their change is no news.
    quint8 own = last.ackedMask;
    for (const QPair<quint8, bool> &sent : last.sentSwitches)
        own |= sent.first;
    int attempts = 0;
    bool answered = readData(address, &attempts);
    if (answered) {
        Values &values = m_values[address];
        if (before && ((before->status ^ values.data->status) & ~own) != 0)
            values.paramsWanted = true;
        // A module that kept the current it had shows it in the row; one that holds a
        // third is put back.
        if (const auto written = std::exchange(values.unconfirmed, std::nullopt);
            written && !msEngine::holds(*values.data, written->second) &&
            values.data->current != written->first)
            m_notTaken = NotTaken{address, written->first, written->second, values.data->current};
        // A page that opened while the module was silent gets its settings once it
        // answers, and so does a module that answers again: it may have restarted
        // meanwhile. Another program may change them at any time: they are read again
        // now and then, and at once when the status byte changed by another's hand (a
        // switch, perhaps with a setting beside it); not while the module answers
        // only at a second attempt, which a second exchange would only slow down.
        bool due = !values.paramsCurrent ||
                   (attempts == 1 &&
                    (values.paramsWanted || !values.paramsRead.isValid() ||
                     values.paramsRead.elapsed() >= cuReadingCsv::settingsReadIntervalMs));
        // While the auto-reset holds the output, its alarm count is read more often.
        if (!held(values)) {
            values.alarmsRead.invalidate();
        } else if (!values.alarmsRead.isValid() ||
                   values.alarmsRead.elapsed() >= alarmsReadIntervalMs) {
            values.alarmsRead.start();
            due = true;
        }
        if (due)
            answered = readParams(address);
    }
    lookAtLock(address);
    show(address, answered, true);
}

void SspdStore::lookAtLock(uchar address)
{
    m_panel->setSspdDrivenBy(
        cuBiasLock::heldElsewhere(m_transport->address(), m_transport->port(), address));
}

bool SspdStore::lockFor(cuBiasLock &lock, const char *what)
{
    // Without a lock to be had here, as cuctl does: said, and gone on with.
    const cuBiasLock::Outcome outcome = lock.tryLock();
    if (outcome == cuBiasLock::Outcome::unavailable)
        qDebug().noquote() << "cannot make the lock" << lock.path()
                           << ": nothing keeps another program from driving the module meanwhile";
    if (outcome != cuBiasLock::Outcome::busy)
        return true;
    const QString holder = lock.holder();
    m_panel->setSspdDrivenBy(holder.isEmpty() ? QStringLiteral("another program") : holder);
    qDebug().noquote() << "did not send" << what << "to module" << m_driver->devAddress()
                       << ": its bias is driven by" << m_panel->sspdDrivenBy();
    return false;
}

bool SspdStore::known(cKx7SdM0Setting::Record record) const
{
    const auto values = m_values.constFind(m_driver->devAddress());
    if (values == m_values.constEnd())
        return false;
    // After an unanswered exchange the data record still counts as known, the settings do not.
    return record == cKx7SdM0Setting::Record::data ? values->data.has_value()
                                                   : values->params && values->paramsCurrent;
}

float &SspdStore::copyOf(cKx7SdM0Settings::Id id)
{
    switch (id) {
    case cKx7SdM0Settings::current:
        return m_data.current;
    case cKx7SdM0Settings::cmpReferenceLevel:
        return m_params.cmpReferenceLevel;
    case cKx7SdM0Settings::timeConst:
        return m_params.timeConst;
    case cKx7SdM0Settings::autoResetThreshold:
        return m_params.autoResetThreshold;
    // Stands for the time-out: a new Id needs a case of its own, or its writes would land in
    // autoResetTimeOut.
    default:
        return m_params.autoResetTimeOut;
    }
}

void SspdStore::setFloat(cKx7SdM0Settings::Id id, float value)
{
    const cKx7SdM0Setting &setting = cKx7SdM0Settings::setting(id);
    if (!std::isfinite(value)) {
        // Nothing that is not a number may reach the module.
        qDebug() << "ignored a value that is not a finite number:" << value;
        return;
    }
    if (!setting.canBe(value)) {
        qDebug() << "ignored" << setting.name << value << "which it cannot be";
        return;
    }
    const uchar address = m_driver->devAddress();
    const cuFact::View &shown = cuSspdFacts::ofSetting(id).page;
    const QString refusal =
        m_panel->limits().refusal(address, id, value, shown.factor, QString::fromUtf8(shown.unit));
    if (!refusal.isEmpty()) {
        qDebug().noquote() << "ignored" << setting.name << value << refusal;
        return;
    }
    if (!known(setting.record)) {
        qDebug() << "ignored" << setting.name << value << "for module" << address
                 << "which has given no values since its page opened";
        return;
    }
    cuBiasLock lock(m_transport->address(), m_transport->port(), address);
    if (!lockFor(lock, setting.name))
        return;
    const bool answered = write((m_driver->*setting.cell)(), value);
    // A value the module did not take is not shown as its own.
    if (answered) {
        copyOf(id) = value;
        if (id == cKx7SdM0Settings::current) {
            Values &values = m_values[address];
            values.setpoint = value;
            // The acknowledgement says the frame came, not that the module holds it:
            // the next poll tells.
            if (values.data && !values.unconfirmed)
                values.unconfirmed = qMakePair(values.data->current, value);
            else if (values.unconfirmed)
                values.unconfirmed->second = value;
        }
    }
    ended(address, answered);
}

// The switch shows as the module's once it acknowledges the frame.
void SspdStore::setSwitch(cKx7SdM0Driver::StatusBit bit, bool on)
{
    cuBiasLock lock(m_transport->address(), m_transport->port(), m_driver->devAddress());
    if (!lockFor(lock, "a switch"))
        return;
    const auto values = m_values.find(m_driver->devAddress());
    if (values != m_values.end())
        values->sentSwitches.append({cKx7SdM0Driver::statusMask(bit), on});
    switch (bit) {
    case cKx7SdM0Driver::shortEnableBit:
        m_driver->setShortEnable(on);
        break;
    case cKx7SdM0Driver::ampEnableBit:
        m_driver->setAmpEnable(on);
        break;
    default:
        m_driver->setAutoResetEnable(on);
        break;
    }
    // An earlier frame of this switch had its reply while this one went out, or is
    // lost: the next reply of the switch acknowledges this one.
    const auto sent = m_values.find(m_driver->devAddress());
    if (sent == m_values.end())
        return;
    const quint8 mask = cKx7SdM0Driver::statusMask(bit);
    QList<QPair<quint8, bool>> &switches = sent->sentSwitches;
    bool newest = true;
    for (int i = switches.size() - 1; i >= 0; --i) {
        if (switches.at(i).first != mask)
            continue;
        if (!newest)
            switches.removeAt(i);
        newest = false;
    }
}

void SspdStore::setComparator(bool on)
{
    // The other switches go with it: a module whose status is not known gets nothing.
    if (!known(cKx7SdM0Setting::Record::data)) {
        qDebug() << "ignored the comparator for module" << m_driver->devAddress()
                 << "which has given no status since its page opened";
        return;
    }
    const uchar address = m_driver->devAddress();
    cuBiasLock lock(m_transport->address(), m_transport->port(), address);
    if (!lockFor(lock, "the comparator"))
        return;
    const quint8 byte = cKx7SdM0Settings::withComparator(status(m_values[address]), on);
    const bool answered = write(m_driver->deviceStatus(), byte);
    if (answered) {
        // The module took the whole byte.
        Values &values = m_values[address];
        values.ackedMask = 0xff;
        values.ackedBits = byte;
        m_data.status = byte;
    }
    ended(address, answered);
}
