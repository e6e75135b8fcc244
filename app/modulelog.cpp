/*
 * Writes a text log line by line, straight to the file's descriptor. Any failure ends the log
 * through fail(), which keeps the reason for the owner to show until the next open().
 */
#include "modulelog.h"

#include "posix/posixwholewrite.h"

#include <QDir>
#include <QFileInfo>

bool ModuleLog::open(const QString &path, const QStringList &lines)
{
    close();
    m_path = path;
    m_error.clear();
    const QString dir = QFileInfo(path).absolutePath();
    if (!QFileInfo(dir).isDir())
        return fail(
            QObject::tr("the directory %1 does not exist").arg(QDir::toNativeSeparators(dir)));
    m_file.setFileName(path);
    // A device (a pipe, /dev/full) has no end to append at.
    const QFileInfo info(path);
    // NotOpen is zero, so for a device it adds no flag to the mode below.
    const QIODevice::OpenMode append =
        info.exists() && !info.isFile() ? QIODevice::NotOpen : QIODevice::Append;
    // Unbuffered, because write() bypasses QFile and uses its handle directly.
    if (!m_file.open(QIODevice::WriteOnly | append | QIODevice::Unbuffered))
        return fail(QObject::tr("%1 cannot be created: %2")
                        .arg(QDir::toNativeSeparators(path), m_file.errorString()));
    for (const QString &line : lines) {
        if (!write(line))
            return false;
    }
    return true;
}

bool ModuleLog::write(const QString &line)
{
    // A closed log refuses the line but keeps the error that closed it.
    if (!m_file.isOpen())
        return false;
    QString reason;
    if (!posixWholeWrite::write(m_file.handle(), line.toUtf8() + '\n', &reason))
        return fail(
            QObject::tr("writing %1 failed: %2").arg(QDir::toNativeSeparators(m_path), reason));
    return true;
}

void ModuleLog::close()
{
    if (m_file.isOpen())
        m_file.close();
}

bool ModuleLog::fail(const QString &reason)
{
    m_error = reason;
    // Closing leaves m_error and m_path alone, so both can still be read.
    close();
    return false;
}
