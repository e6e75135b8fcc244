/*
 * Gives tests settings folders of their own, a record of Qt's messages, and helpers for files and
 * CPU time. The settings calls and labFile() depend on the environment that IsolatedSettings sets,
 * so one must be constructed first. The message lists are globals shared by the whole process.
 */
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSettings>

#include <sys/resource.h>

namespace testSupport {

IsolatedSettings::IsolatedSettings()
{
    // QSettings works out its user folder once, so this must precede the first QSettings of the
    // process.
    qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", m_runtimeDir.path().toLocal8Bit());
}

void IsolatedSettings::setStoredAddress(const QString &address)
{
    QSettings settings(QStringLiteral("Mirtavo"), QStringLiteral("zentrivo"));
    settings.setValue(QStringLiteral("TcpIpAddress"), address);
}

// A missing key reads as an empty string; hasStoredAddress() tells it from a stored empty one.
QString IsolatedSettings::storedAddress() const
{
    QSettings settings(QStringLiteral("Mirtavo"), QStringLiteral("zentrivo"));
    return settings.value(QStringLiteral("TcpIpAddress")).toString();
}

bool IsolatedSettings::hasStoredAddress() const
{
    QSettings settings(QStringLiteral("Mirtavo"), QStringLiteral("zentrivo"));
    return settings.contains(QStringLiteral("TcpIpAddress"));
}

void IsolatedSettings::clear()
{
    QSettings settings(QStringLiteral("Mirtavo"), QStringLiteral("zentrivo"));
    settings.clear();
}

namespace {
// Messages can come from any thread, so both lists are touched only under this mutex.
QMutex g_logMutex;
QStringList g_warnings;
QStringList g_messages;
QtMessageHandler g_previous = nullptr;

void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        // The lock ends before the previous handler runs, so a slow handler does not block
        // readers.
        QMutexLocker lock(&g_logMutex);
        g_messages.append(text);
        if (type != QtDebugMsg && type != QtInfoMsg)
            g_warnings.append(text);
    }
    if (g_previous)
        g_previous(type, context, text);
}
} // namespace

// Only one may exist at a time: a second would take record() as its previous handler, and record()
// would call itself endlessly.
MessageLog::MessageLog()
{
    clear();
    g_previous = qInstallMessageHandler(record);
}

MessageLog::~MessageLog()
{
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
}

QStringList MessageLog::warnings() const
{
    QMutexLocker lock(&g_logMutex);
    return g_warnings;
}

QStringList MessageLog::messages() const
{
    QMutexLocker lock(&g_logMutex);
    return g_messages;
}

bool MessageLog::contains(const QString &text) const
{
    QMutexLocker lock(&g_logMutex);
    for (const QString &line : g_messages) {
        if (line.contains(text))
            return true;
    }
    return false;
}

void MessageLog::clear()
{
    QMutexLocker lock(&g_logMutex);
    g_warnings.clear();
    g_messages.clear();
}

// A file that cannot be opened gives the same empty result as an empty one.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // write() may only fill the buffer; flush() brings out errors such as a full disk.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.flush();
}

QString labFile(const QString &name)
{
    const QDir folder(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) +
                      QStringLiteral("/Mirtavo"));
    // Creates the folder itself, not the file.
    folder.mkpath(QStringLiteral("."));
    return folder.filePath(name);
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // User plus system time: 1 s + 2 s and 600000 µs + 700000 µs give 4.3.
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace testSupport
