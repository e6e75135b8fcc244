/*
 * Takes a module's readings one at a time and passes them to the trend buffer, the latest values
 * and, for a page's polls, the open log file. The plot sources read the shared buffer and are told
 * of a new reading by appended(). Logging can start at once or wait for the next poll, and needs
 * the log context set first. Pauses are remembered between polls, so that the file tells a gap in
 * polling from a missed answer. A failed write closes the log, which logChanged() reports.
 */
#include "modulehistory.h"

#include "app/historyseries.h"
#include "app/siformat.h"
#include "readings/cureadingcsv.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QVariantList>

#include <cmath>
#include <limits>

ModuleHistory::ModuleHistory(const QString &kind, int address, const QVector<Series> &series,
                             const QString &csvHeader, int capacity, QObject *parent)
    : QObject(parent), m_kind(kind), m_address(address), m_series(series), m_csvHeader(csvHeader),
      m_buffer(series.size(), capacity),
      m_latest(series.size(), std::numeric_limits<float>::quiet_NaN())
{
    for (int index = 0; index < series.size(); ++index) {
        auto *source = new HistorySeries(&m_buffer, index, this);
        connect(this, &ModuleHistory::appended, source, &PlotSource::changed);
        // source() hands these objects to QML; C++ ownership keeps its garbage collector from
        // deleting one that m_sources still points to.
        QQmlEngine::setObjectOwnership(source, QQmlEngine::CppOwnership);
        m_sources.append(source);
    }
}

ModuleHistory::~ModuleHistory() = default;

QStringList ModuleHistory::names() const
{
    QStringList list;
    // A name heads its panel of the trend: it starts upper case, whatever its words.
    for (const Series &series : m_series) {
        QString name = tr(series.name);
        if (!name.isEmpty())
            name[0] = name[0].toUpper();
        list.append(name);
    }
    return list;
}

QStringList ModuleHistory::units() const
{
    QStringList list;
    for (const Series &series : m_series)
        list.append(QString::fromUtf8(series.unit));
    return list;
}

QVariantList ModuleHistory::logScales() const
{
    QVariantList list;
    for (const Series &series : m_series)
        list.append(series.logScale);
    return list;
}

QStringList ModuleHistory::latest() const
{
    QStringList list;
    for (int index = 0; index < m_series.size(); ++index) {
        const Series &series = m_series[index];
        list.append(siFormat::full(m_latest[index], QString::fromUtf8(series.unit), series.prefixed,
                                   series.minDecimals));
    }
    return list;
}

PlotSource *ModuleHistory::source(int series) const
{
    // An index out of range gives null.
    return m_sources.value(series, nullptr);
}

QString ModuleHistory::fileName(const QString &unitAddress, const QString &kind, int address,
                                const QDateTime &startUtc)
{
    QString unit = unitAddress;
    // A unit "lab:80" with kind "sspd" and address 3 gives a name starting "lab_80_sspd-3_".
    // Percent signs are replaced too, so the chained arg() calls below cannot take one in the
    // unit's text for a place marker.
    unit.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.-]")), QStringLiteral("_"));
    return QStringLiteral("%1_%2-%3_%4.csv")
        .arg(unit, kind)
        .arg(address)
        .arg(startUtc.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
}

void ModuleHistory::setLogging(bool on)
{
    // The last poll is not in the file about to start, so its first row gets no "resumed" line.
    m_loggedLastPoll = false;
    if (!on) {
        // Switching off also cancels a start still waiting for the next poll.
        m_logFromNextPoll = false;
        m_log.close();
        emit logChanged();
        return;
    }
    if (m_log.isOpen() || !m_context)
        return;
    const LogContext context = m_context();
    m_logStart = QDateTime::currentDateTimeUtc();
    // Two sessions started within a second get a file each.
    const QDir dir(context.directory);
    // A taken name gets "-2" before its extension, then "-3" and so on until one is free, so an
    // earlier log is not appended to.
    QString path = dir.filePath(fileName(context.unitAddress, m_kind, m_address, m_logStart));
    for (int copy = 2; QFileInfo::exists(path); ++copy)
        path =
            dir.filePath(fileName(context.unitAddress, m_kind, m_address, m_logStart)
                             .replace(QStringLiteral(".csv"), QStringLiteral("-%1.csv").arg(copy)));
    m_log.open(path, {QStringLiteral("# unit %1").arg(context.unitAddress),
                      QStringLiteral("# module %1 %2").arg(m_kind).arg(m_address),
                      QStringLiteral("# program zentrivo %1").arg(QStringLiteral(ZENTRIVO_VERSION)),
                      QStringLiteral("# started %1").arg(m_logStart.toString(Qt::ISODateWithMs)),
                      QStringLiteral("# settings %1")
                          .arg(m_settings.isEmpty() ? tr("not read yet") : m_settings),
                      m_csvHeader});
    // Sent whether or not the file opened: on failure logging() is false and logError() holds the
    // reason.
    emit logChanged();
}

void ModuleHistory::setSettings(const QString &settings)
{
    // Settings that have not changed add no line, however often they are passed in.
    if (settings == m_settings)
        return;
    m_settings = settings;
    // A successful write changes no log property, so only a failure is signalled.
    if (m_log.isOpen() && !m_log.write(QStringLiteral("# settings %1").arg(settings)))
        emit logChanged();
}

void ModuleHistory::append(const QDateTime &utc, bool answered, bool latched, const float *values,
                           const std::function<QString(const QString &, double)> &row)
{
    quint8 flags = 0;
    if (answered)
        flags |= TrendBuffer::answered;
    // Latched counts only with an answer; a missed poll carries neither flag.
    if (answered && latched)
        flags |= TrendBuffer::latched;
    const bool poll = bool(row);
    // The file is opened before this poll's row is made, so the poll that triggered the start is
    // also its first row.
    if (poll && m_logFromNextPoll) {
        m_logFromNextPoll = false;
        setLogging(true);
    }
    m_buffer.append(utc.toMSecsSinceEpoch(), flags, values);
    m_missing = !answered;
    // A missed poll leaves the latest values as they were; m_missing tells that they are old.
    if (answered) {
        for (int index = 0; index < m_series.size(); ++index)
            m_latest[index] = values[index];
    }
    if (poll) {
        // A stretch without polls is said, so that nothing is drawn across it as if read
        // (in a file that had the poll before: a new one starts afresh).
        const qint64 sincePoll = m_lastPoll.isValid() ? m_lastPoll.msecsTo(utc) : 0;
        // Worked out before m_paused and m_lastPoll are overwritten below. A long silence counts
        // as a pause even if pause() was not called, but only when the poll before went into this
        // same file.
        const bool resumed = m_loggedLastPoll && (m_paused || sincePoll > TrendBuffer::joinLimitMs);
        m_paused = false;
        m_lastPoll = utc;
        m_loggedLastPoll = m_log.isOpen();
        if (m_log.isOpen()) {
            const QString timestamp = utc.toString(Qt::ISODateWithMs);
            const double elapsed = m_logStart.msecsTo(utc) / 1000.0;
            bool written = true;
            if (resumed)
                written = m_log.write(
                    QStringLiteral("# resumed %1, %2 s after the last poll")
                        .arg(timestamp, cuReadingCsv::fixed(sincePoll / 1000.0, 1.0, 1)));
            const QString line = answered
                                     ? row(timestamp, elapsed)
                                     : cuReadingCsv::missedRow(m_csvHeader, timestamp, elapsed);
            // If the "resumed" line failed, the log is closed already: the row is not tried, and
            // one signal covers both.
            if (!written || !m_log.write(line))
                emit logChanged();
        }
    }
    // Sent last, for readings without a row too, so that receivers find the buffer and the latest
    // values updated.
    emit appended();
}

void ModuleHistory::pause(const QString &why)
{
    // A pause is noted once until the next poll clears it, and not at all before the first poll,
    // when there is nothing to interrupt.
    if (m_paused || !m_lastPoll.isValid())
        return;
    m_paused = true;
    if (m_log.isOpen() &&
        !m_log.write(QStringLiteral("# paused %1: %2")
                         .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), why)))
        emit logChanged();
}
