#ifndef PANELSTATE_H
#define PANELSTATE_H

#include <QObject>
#include <QVariantMap>

// What the QML pages know beside AppCore's values, whose interface stays as it is:
// the descriptions of the SSPD module's settings. One instance, owned by AppCore,
// offered to QML as the singleton PanelState in the module AppCore 1.0.
class PanelState : public QObject
{
    Q_OBJECT
    // Per SSPD page row that holds a setting ("current", "cmp", ...): factor (page
    // units per module unit), decimals, step, unit (the page's), minimum and maximum
    // (in page units) and record ("data" or "params").
    Q_PROPERTY(QVariantMap sspdSettings READ sspdSettings CONSTANT)

public:
    explicit PanelState(QObject *parent = nullptr);

    QVariantMap sspdSettings() const { return m_sspdSettings; }

    // Registers the singleton; appCoreType is AppCore's singleton type, whose instance
    // owns the one PanelState.
    static void registerQmlType(int appCoreType);

private:
    QVariantMap m_sspdSettings;
};

#endif // PANELSTATE_H
