#ifndef PANELHISTORY_H
#define PANELHISTORY_H

#include "drivers/ckx7sdm0driver.h"
#include "drivers/ckx7tdm0driver.h"

#include <QHash>
#include <QObject>
#include <QString>

class ModuleHistory;

// The history of every module a page has polled, kept while the panel runs, and where
// their logs go. AppCore reports each poll's outcome; the trend view and the log
// control reach a module's history through module(). Owned by PanelState, offered to
// QML as its property history.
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

    // kind: the page's kind, "SSPD Driver" or "Temperature"; null for any other.
    Q_INVOKABLE ModuleHistory *module(const QString &kind, int address);
    Q_INVOKABLE double countRate(double counts, double timeConst) const;
    Q_INVOKABLE QString siText(double value, const QString &unit, int digits) const;

    // A poll's outcome. The SSPD count rate takes the time constant the panel holds;
    // params are known once the module has given its parameter record.
    void sspdPolled(uchar address, bool answered, const KX7SDM0V1_Data_t &data,
                    const KX7SDM0V1_Param_t &params, bool paramsKnown, bool latched);
    void temperaturePolled(uchar address, bool answered, const KX7TDM0V1_Data_t &data);

    static QString defaultLogDirectory();

private:
    ModuleHistory *history(bool sspd, int address);

    QString m_logDirectory;
    bool m_logEveryPage = false;
    QString m_unitAddress;
    QHash<int, ModuleHistory *> m_sspd;        // owned (QObject children)
    QHash<int, ModuleHistory *> m_temperature; // owned (QObject children)
};

#endif // PANELHISTORY_H
