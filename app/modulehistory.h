#ifndef MODULEHISTORY_H
#define MODULEHISTORY_H

#include "app/modulelog.h"
#include "app/trendbuffer.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class HistorySeries;
class PlotSource;

// One module's history for its trend view and its log: the polls its page made, kept
// in a TrendBuffer for as long as the panel runs (a closed page leaves a gap), and,
// while logging is on, one CSV row per poll. PanelHistory makes and feeds it.
class ModuleHistory : public QObject
{
    Q_OBJECT
    // "sspd" or "temperature".
    Q_PROPERTY(QString kind READ kind CONSTANT)
    Q_PROPERTY(int address READ address CONSTANT)
    // Per series: its name, its unit (without prefix), and whether it is best seen on
    // a log scale.
    Q_PROPERTY(QStringList names READ names CONSTANT)
    Q_PROPERTY(QStringList units READ units CONSTANT)
    Q_PROPERTY(QVariantList logScales READ logScales CONSTANT)
    // Per series its last answered value in full, "–" before the first.
    Q_PROPERTY(QStringList latest READ latest NOTIFY appended)
    // The last poll went unanswered.
    Q_PROPERTY(bool missing READ missing NOTIFY appended)
    Q_PROPERTY(bool logging READ logging NOTIFY logChanged)
    // The file being written, or last written.
    Q_PROPERTY(QString logPath READ logPath NOTIFY logChanged)
    // Why logging stopped or could not start; empty while it goes well.
    Q_PROPERTY(QString logError READ logError NOTIFY logChanged)

public:
    struct Series
    {
        const char *name;
        const char *unit;
        bool prefixed;   // the latest value is shown with an SI prefix
        int minDecimals; // in unit (or under the prefix)
        bool logScale;
    };
    // What a log needs besides the rows: its directory, the unit's address text, and
    // the module's settings as the panel has read them ("" when not yet).
    struct LogContext
    {
        QString directory;
        QString unitAddress;
    };

    ModuleHistory(const QString &kind, int address, const QVector<Series> &series,
                  const QString &csvHeader, int capacity, QObject *parent = nullptr);
    ~ModuleHistory() override;

    QString kind() const { return m_kind; }
    int address() const { return m_address; }
    QStringList names() const;
    QStringList units() const;
    QVariantList logScales() const;
    QStringList latest() const;
    bool missing() const { return m_missing; }
    bool logging() const { return m_log.isOpen(); }
    QString logPath() const { return m_log.path(); }
    QString logError() const { return m_log.error(); }
    const TrendBuffer &buffer() const { return m_buffer; }

    Q_INVOKABLE PlotSource *source(int series) const;
    // From the log control: starts a new file, or closes the one being written.
    Q_INVOKABLE void setLogging(bool on);

    // Logging starts with the next poll, so the header has the settings it brings.
    void logFromNextPoll() { m_logFromNextPoll = true; }
    // Where the logs go; PanelHistory sets it before logging starts.
    void setLogContext(const std::function<LogContext()> &context) { m_context = context; }
    // The module's settings as the panel has read them, for the log's header; a change
    // while logging goes into the file as a # line.
    void setSettings(const QString &settings);
    // One poll: values (one per series) when answered; row makes its CSV row from the
    // UTC timestamp and the seconds since the log started (not called when missed).
    // Without row the reading is no poll of the page (the measurement engine's): it
    // goes into the trend only.
    void append(const QDateTime &utc, bool answered, bool latched, const float *values,
                const std::function<QString(const QString &, double)> &row);
    // The module's polls pause (its page closed, a run drives it): said in the log at
    // once, and its next poll says that they resumed.
    Q_INVOKABLE void pause(const QString &why);

    static QString fileName(const QString &unitAddress, const QString &kind, int address,
                            const QDateTime &startUtc);

signals:
    void appended();
    void logChanged();

private:
    const QString m_kind;
    const int m_address;
    const QVector<Series> m_series;
    const QString m_csvHeader;
    TrendBuffer m_buffer;
    QVector<HistorySeries *> m_sources; // owned (QObject children)
    QVector<float> m_latest;
    bool m_missing = false;
    QString m_settings;
    std::function<LogContext()> m_context;
    ModuleLog m_log;
    QDateTime m_logStart;
    bool m_logFromNextPoll = false;
    // The last poll (not the engine's readings), and whether polling paused since.
    QDateTime m_lastPoll;
    bool m_loggedLastPoll = false; // into the file open now
    bool m_paused = false;
};

#endif // MODULEHISTORY_H
