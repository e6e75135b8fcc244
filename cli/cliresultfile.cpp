#include "cliresultfile.h"

#include "cliexitcode.h"
#include "clioutput.h"

#include "posix/posixwholewrite.h"

#include <QFileInfo>

cliResultFile::cliResultFile(const QString &path)
    : m_path(path), m_stdout(path.isEmpty() || path == QLatin1String("-")), m_save(path),
      m_direct(path)
{
    // A directory that takes no new file (but the file itself is writable) gets the
    // rows in the file itself, without the temporary one.
    m_save.setDirectWriteFallback(true);
}

QString cliResultFile::name() const
{
    return m_stdout ? QStringLiteral("stdout") : m_path;
}

bool cliResultFile::open()
{
    if (m_stdout) {
        m_open = true;
        return true;
    }
    // Renaming a temporary file over /dev/null would replace the device itself.
    const QFileInfo info(m_path);
    m_useDirect = info.exists() && !info.isFile();
    const bool opened =
        m_useDirect ? m_direct.open(QIODevice::WriteOnly) : m_save.open(QIODevice::WriteOnly);
    if (!opened) {
        m_failed = true;
        cliOutput::error(
            QStringLiteral("cannot write %1: %2")
                .arg(m_path, m_useDirect ? m_direct.errorString() : m_save.errorString()));
        return false;
    }
    m_open = true;
    return true;
}

bool cliResultFile::openLog(const QString &header, bool append)
{
    if (m_stdout) {
        m_open = true;
        return writeLine(header);
    }
    m_useDirect = true;
    bool needsHeader = true;
    if (append && m_direct.open(QIODevice::ReadOnly)) {
        const QByteArray first = m_direct.readLine().trimmed();
        m_direct.close();
        if (!first.isEmpty()) {
            if (first != header.toUtf8()) {
                m_failed = true;
                cliOutput::error(QStringLiteral("cannot append to %1: its first line is not the "
                                                "header of this log (%2)")
                                     .arg(m_path, header));
                return false;
            }
            needsHeader = false;
        }
    }
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!m_direct.open(mode)) {
        m_failed = true;
        cliOutput::error(QStringLiteral("cannot write %1: %2").arg(m_path, m_direct.errorString()));
        return false;
    }
    m_open = true;
    return !needsHeader || writeLine(header);
}

bool cliResultFile::fail(const QString &reason)
{
    if (!m_failed)
        cliOutput::error(QStringLiteral("cannot write %1: %2").arg(m_path, reason));
    m_failed = true;
    return false;
}

bool cliResultFile::write(const QByteArray &bytes)
{
    if (m_failed || !m_open)
        return false;
    if (m_stdout) {
        if (cliOutput::writeStdout(bytes))
            return true;
        m_failed = true;
        cliOutput::stdoutFailure(); // reports it
        return false;
    }
    // Past Qt's buffer, straight to the descriptor: a full disk is seen at the row it
    // cost, with its reason, and takes no part of that row.
    QFileDevice &device = m_useDirect ? static_cast<QFileDevice &>(m_direct) : m_save;
    QString reason;
    if (!posixWholeWrite::write(device.handle(), bytes, &reason))
        return fail(reason);
    return true;
}

bool cliResultFile::commit()
{
    if (m_stdout || !m_open)
        return !m_failed;
    m_open = false;
    if (m_useDirect) {
        m_direct.close();
        return !m_failed;
    }
    if (m_failed) {
        m_save.cancelWriting();
        m_save.commit(); // only removes the temporary file
        return false;
    }
    // QSaveFile::commit() of Qt 5.15 does not look at an earlier failed write; the
    // writes were checked above, the flush and the rename here.
    if (!m_save.flush() || m_save.error() != QFileDevice::NoError)
        return fail(m_save.errorString());
    if (!m_save.commit())
        return fail(m_save.errorString());
    return true;
}

void cliResultFile::cancel()
{
    if (m_stdout || !m_open)
        return;
    m_open = false;
    if (m_useDirect) {
        m_direct.close();
        return;
    }
    m_save.cancelWriting();
    m_save.commit();
}

int cliResultFile::failure() const
{
    if (m_stdout)
        return cliOutput::stdoutFailure();
    return exitFile;
}
