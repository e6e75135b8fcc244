#ifndef PANELHISTORY_H
#define PANELHISTORY_H

#include "drivers/ckx7sdm0driver.h"
#include "drivers/ckx7tdm0driver.h"
#include "readings/cugatecounter.h"

#include <QHash>
#include <QObject>
#include <QPair>
#include <QString>

class ModuleHistory;

// The history of every module a page has polled, kept while the panel runs, and where
// their logs go: one per unit and module, so that another unit's module of the same
// address starts a trend and a log of its own. AppCore reports each poll's outcome;
// the trend view and the log control reach a module's history through module().
// Owned by PanelState, offered to QML as its property history.
class PanelHistory : public QObject
{
    Q_OBJECT
    // Where logs are written: --log-dir, or the default under $XDG_DATA_HOME.
    Q_PROPERTY(QString logDirectory READ logDirectory CONSTANT)

public:
    // Polls kept per module: a day and more at the pages' 2 Hz.
    static constexpr int capacity = 25 * 3600 * 2;

    explicit PanelHistory(QObject *parent = nullptr);

    QString logDirectory() const { return m_logDirectory; }
    // --log-dir: logs go to directory, and every module page that opens logs.
    void logEveryPage(const QString &directory);
    void setUnitAddress(const QString &address) { m_unitAddress = address; }

    // kind: the page's kind, "SSPD Driver" or "Temperature"; null for any other. The
    // module at address on unit (its address text), or on the unit of the last
    // connection attempt when unit is empty.
    Q_INVOKABLE ModuleHistory *module(const QString &kind, int address,
                                      const QString &unit = QString());
    Q_INVOKABLE double countRate(double counts, double timeConst) const;
    Q_INVOKABLE QString siText(double value, const QString &unit, int digits) const;

    // A poll's outcome. The SSPD count rate takes the time constant the panel holds;
    // params are known once the module has given its parameter record. A reading the
    // measurement engine took (polled false) goes into the trend, not into the log,
    // which has a row per poll: a run's readings go to its own file.
    void sspdPolled(uchar address, bool answered, const KX7SDM0V1_Data_t &data,
                    const KX7SDM0V1_Param_t &params, bool paramsKnown, bool latched,
                    bool polled = true);
    void temperaturePolled(uchar address, bool answered, const KX7TDM0V1_Data_t &data);

    static QString defaultLogDirectory();

private:
    // A module's history and what its rows need beside it.
    struct Module
    {
        ModuleHistory *history; // owned (QObject child)
        cuGateCounter gates;
    };
    // Histories by unit (as unitKey() gives it) and bus address.
    using Key = QPair<QString, int>;

    Module &entry(bool sspd, int address, const QString &unit = QString());
    ModuleHistory *history(bool sspd, int address) { return entry(sspd, address).history; }
    // One text per unit: the address as the transport takes it ("127.000.081.003" is
    // 127.0.81.3).
    static QString unitKey(const QString &unit);

    QString m_logDirectory;
    bool m_logEveryPage = false;
    QString m_unitAddress;
    QHash<Key, Module> m_sspd;
    QHash<Key, Module> m_temperature;
};

#endif // PANELHISTORY_H
