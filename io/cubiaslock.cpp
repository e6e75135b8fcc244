/*
 * Keeps one QLockFile per module, its path built from the unit's address, port and module number
 * so that equal arguments lead to the same file name. The constructor settles the path, creating
 * the folder if needed. tryLock() then takes the lock, and holder() reads the lock file.
 */
#include "cubiaslock.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace {

QString lockPath(const QHostAddress &unit, quint16 port, quint8 module)
{
    return cuBiasLock::directory() +
           QStringLiteral("/bias-%1-%2-%3.lock").arg(unit.toString()).arg(port).arg(module);
}

} // namespace

cuBiasLock::cuBiasLock(const QHostAddress &unit, quint16 port, quint8 module)
    : m_path(lockPath(unit, port, module)), m_file(m_path)
{
    // Held for as long as a sweep runs: only a holder that has died makes it stale.
    m_file.setStaleLockTime(0);
}

QString cuBiasLock::directory()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // Falls back to the temporary folder when the variable is unset or names no existing folder;
    // there the user id, as in zentrivo-1000, keeps users apart.
    const QString base = !runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists()
                             ? QString::fromLocal8Bit(runtime) + QStringLiteral("/zentrivo")
                             : QDir::tempPath() + QStringLiteral("/zentrivo-%1").arg(::getuid());
    if (!QDir(base).exists() && QDir().mkpath(base))
        QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner);
    return base;
}

cuBiasLock::Outcome cuBiasLock::tryLock()
{
    // Zero timeout: a held lock is reported at once, not waited for.
    if (m_file.tryLock(0))
        return Outcome::taken;
    return m_file.error() == QLockFile::LockFailedError ? Outcome::busy : Outcome::unavailable;
}

QString cuBiasLock::holder() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    // Also fails if the lock was released after tryLock() found it busy.
    if (!m_file.getLockInfo(&pid, &host, &application))
        return QString();
    return QStringLiteral("%1 (pid %2)")
        .arg(application.isEmpty() ? QStringLiteral("a program") : application)
        .arg(pid);
}
