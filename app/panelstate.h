#ifndef PANELSTATE_H
#define PANELSTATE_H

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
    Q_PROPERTY(ModuleState *sspdModule READ sspdModule CONSTANT)
    Q_PROPERTY(ModuleState *temperatureModule READ temperatureModule CONSTANT)
    // The SSPD module's wire is latched: the bias voltage above the auto-reset
    // threshold with the output not shorted, in its last values.
    Q_PROPERTY(bool sspdLatched READ sspdLatched NOTIFY sspdLatchedChanged)
    // Per SSPD page row that holds a setting ("current", "cmp", ...): factor (page
    // units per module unit), decimals, step, unit (the page's), minimum and maximum
    // (in page units) and record ("data" or "params").
    Q_PROPERTY(QVariantMap sspdSettings READ sspdSettings CONSTANT)
    // The modules' polls kept for the trend view and the logs.
    Q_PROPERTY(PanelHistory *history READ history CONSTANT)

public:
    explicit PanelState(QObject *parent = nullptr);

    QString unitAddress() const { return m_unitAddress; }
    bool unitReachable() const { return m_unitReachable; }
    ModuleState *sspdModule() const { return m_sspdModule; }
    ModuleState *temperatureModule() const { return m_temperatureModule; }
    bool sspdLatched() const { return m_sspdLatched; }
    QVariantMap sspdSettings() const { return m_sspdSettings; }
    PanelHistory *history() const { return m_history; }

    void setUnit(const QString &address, bool reachable);
    void setUnitReachable(bool reachable);
    void setSspdLatched(bool latched);

    // Registers the singleton; appCoreType is AppCore's singleton type, whose instance
    // owns the one PanelState.
    static void registerQmlType(int appCoreType);

signals:
    void unitChanged();
    void sspdLatchedChanged();

private:
    QString m_unitAddress;
    bool m_unitReachable = true;
    ModuleState *m_sspdModule;        // owned (QObject child)
    ModuleState *m_temperatureModule; // owned (QObject child)
    bool m_sspdLatched = false;
    QVariantMap m_sspdSettings;
    PanelHistory *m_history; // owned (QObject child)
};

#endif // PANELSTATE_H
