#ifndef PANELSTATE_H
#define PANELSTATE_H

#include "drivers/ckx7sdm0limits.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

class ModuleState;
class PanelHistory;

// What the QML pages know beside AppCore's values, whose interface stays as it is:
// the state of the modules the pages show and of the unit, and the descriptions of
// the SSPD module's settings. One instance, owned by AppCore, offered to QML as the
// singleton PanelState in the module AppCore 1.0.
class PanelState : public QObject
{
    Q_OBJECT
    // The address text of the last connection attempt, as it was given.
    Q_PROPERTY(QString unitAddress READ unitAddress NOTIFY unitChanged)
    // False from a failed connection attempt, or an unanswered exchange with the unit's
    // connection down, until the next answer.
    Q_PROPERTY(bool unitReachable READ unitReachable NOTIFY unitChanged)
    // Since when it has not been reachable; invalid until it first was not.
    Q_PROPERTY(QDateTime unreachableSince READ unreachableSince NOTIFY unitChanged)
    Q_PROPERTY(ModuleState *sspdModule READ sspdModule CONSTANT)
    Q_PROPERTY(ModuleState *temperatureModule READ temperatureModule CONSTANT)
    // The SSPD module's wire is latched by the one latch rule (cKx7SdM0Settings::latched:
    // its voltage against its current, or above the auto-reset threshold, the output not
    // shorted), in its last values.
    Q_PROPERTY(bool sspdLatched READ sspdLatched NOTIFY sspdLatchedChanged)
    // The SSPD module's auto-reset holds its output at zero: it reports only its
    // output, so the set point (A) is the one the panel knows, and the alarm count is
    // the one it read last while the output was held.
    Q_PROPERTY(bool sspdHeld READ sspdHeld NOTIFY sspdHoldChanged)
    Q_PROPERTY(float sspdSetpoint READ sspdSetpoint NOTIFY sspdHoldChanged)
    Q_PROPERTY(int sspdAlarms READ sspdAlarms NOTIFY sspdHoldChanged)
    // Another program holds the SSPD module's bias lock: who ("cuctl (pid 4711, user
    // lab)"), empty while none does. Looked at with every poll; the panel writes nothing
    // to the module meanwhile.
    Q_PROPERTY(QString sspdDrivenBy READ sspdDrivenBy NOTIFY sspdDrivenByChanged)
    // Per SSPD page row that shows a number ("current", "voltage", "cmp", ...), as
    // cuSspdFacts has it: factor (page units per module unit), decimals, step, unit
    // (the page's), and for a setting its record ("data" or "params").
    Q_PROPERTY(QVariantMap sspdSettings READ sspdSettings CONSTANT)
    // Per row of a setting, the values the SSPD module shown may be given, minimum and maximum
    // in page units: the lab's limits for the module within the module's range.
    Q_PROPERTY(QVariantMap sspdLimits READ sspdLimits NOTIFY sspdLimitsChanged)
    // The limits in force for the SSPD module shown, in words, with the file they come
    // from ("No limits set for module 3 (FILE)"); whether that file is in doubt (it
    // cannot be read or means nothing: no setting is written), or another name
    // should be used.
    Q_PROPERTY(QString sspdLimitsText READ sspdLimitsText NOTIFY sspdLimitsChanged)
    Q_PROPERTY(bool sspdLimitsInDoubt READ sspdLimitsInDoubt NOTIFY sspdLimitsChanged)
    // The modules' polls kept for the trend view and the logs.
    Q_PROPERTY(PanelHistory *history READ history CONSTANT)

public:
    explicit PanelState(QObject *parent = nullptr);

    QString unitAddress() const { return m_unitAddress; }
    bool unitReachable() const { return m_unitReachable; }
    QDateTime unreachableSince() const { return m_unreachableSince; }
    ModuleState *sspdModule() const { return m_sspdModule; }
    ModuleState *temperatureModule() const { return m_temperatureModule; }
    bool sspdLatched() const { return m_sspdLatched; }
    bool sspdHeld() const { return m_sspdHeld; }
    float sspdSetpoint() const { return m_sspdSetpoint; }
    int sspdAlarms() const { return m_sspdAlarms; }
    QString sspdDrivenBy() const { return m_sspdDrivenBy; }
    QVariantMap sspdSettings() const { return m_sspdSettings; }
    QVariantMap sspdLimits() const { return m_sspdLimits; }
    const cKx7SdM0Limits &limits() const { return m_limits; }
    QString sspdLimitsText() const { return m_sspdLimitsText; }
    bool sspdLimitsInDoubt() const { return !m_limits.problem(m_limitsAddress).isEmpty(); }

    // Why a row's value (in page units) is not written to the SSPD module shown:
    // empty when it may be, otherwise the words the page shows.
    Q_INVOKABLE QString sspdRefusal(const QString &row, double value) const;
    PanelHistory *history() const { return m_history; }

    void setUnit(const QString &address, bool reachable);
    void setUnitReachable(bool reachable);
    void setSspdLatched(bool latched);
    void setSspdHold(bool held, float setpoint, int alarms);
    void setSspdDrivenBy(const QString &holder);
    // The lab's limits, as they are for the SSPD module at address now.
    void setSspdLimits(int address, const cKx7SdM0Limits &limits);

    // Registers the singleton; appCoreType is AppCore's singleton type, whose instance
    // owns the one PanelState.
    static void registerQmlType(int appCoreType);

signals:
    void unitChanged();
    void sspdLatchedChanged();
    void sspdHoldChanged();
    void sspdDrivenByChanged();
    void sspdLimitsChanged();

private:
    QString m_unitAddress;
    bool m_unitReachable = true;
    QDateTime m_unreachableSince;
    ModuleState *m_sspdModule;        // owned (QObject child)
    ModuleState *m_temperatureModule; // owned (QObject child)
    bool m_sspdLatched = false;
    bool m_sspdHeld = false;
    float m_sspdSetpoint = 0.0f;
    int m_sspdAlarms = 0;
    QString m_sspdDrivenBy;
    QVariantMap m_sspdSettings;
    int m_limitsAddress = -1;
    cKx7SdM0Limits m_limits;
    QVariantMap m_sspdLimits;
    QString m_sspdLimitsText;

    PanelHistory *m_history; // owned (QObject child)
};

#endif // PANELSTATE_H
