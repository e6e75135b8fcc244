/*
 * Draws a one-line progress bar on stderr by writing over the same line: update() composes the
 * line and sends it after a carriage return, finish() erases it. Whether to draw is settled once,
 * in the constructor, which also starts the clock for the estimate, so the object belongs where
 * the work begins. m_drawn links the two methods: finish() writes nothing unless a bar is showing.
 */
#include "cliprogress.h"

#include <algorithm>
#include <cstdio>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int maxBar = 30;

// Drawn only on a terminal that does not also carry the rows: on the same terminal
// the bar's carriage returns would garble them.
bool wanted(bool rowsOnStdout)
{
    if (::isatty(STDERR_FILENO) != 1)
        return false;
    if (!rowsOnStdout || ::isatty(STDOUT_FILENO) != 1)
        return true;
    struct stat out = {};
    struct stat err = {};
    if (::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0)
        return false;
    // Both are terminals here, so the device numbers tell whether they are the same one.
    return out.st_rdev != err.st_rdev;
}

int terminalColumns()
{
    struct winsize size = {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// "45s", "12m05s", "3h07m".
QString duration(qint64 seconds)
{
    if (seconds < 60)
        return QStringLiteral("%1s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1m%2s")
            .arg(seconds / 60)
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1h%2m")
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

cliProgress::cliProgress(int total, bool rowsOnStdout)
    : m_total(total), m_enabled(wanted(rowsOnStdout))
{
    m_clock.start();
}

cliProgress::~cliProgress()
{
    finish();
}

void cliProgress::update(int done, const QString &label)
{
    if (!m_enabled || m_total <= 0)
        return;
    // Asked each time: the window may have been resized. One column stays free, so
    // the line never wraps.
    const int columns = terminalColumns() - 1;
    QString count = QStringLiteral(" %1/%2  ").arg(done).arg(m_total);
    if (done > 0 && done < m_total) {
        // Time per finished item times the items left, rounded up to a whole second: 3 of 10 done
        // after 5000 ms gives 11666 ms, shown as 12s.
        const qint64 left = (m_clock.elapsed() * (m_total - done) / done + 999) / 1000;
        count += QStringLiteral("ETA %1  ").arg(duration(left));
    }
    // A long label or a narrow window brings this to 0, and the bar is then left out.
    const int width = std::clamp(columns - 2 - count.size() - int(label.size()), 0, maxBar);
    const int filled = int(qint64(width) * done / m_total);
    QString line = QStringLiteral("[%1%2]")
                       .arg(QString(filled, QLatin1Char('#')))
                       .arg(QString(width - filled, QLatin1Char('.'))) +
                   count + label;
    if (width == 0)
        line = count.trimmed() + QLatin1Char(' ') + label;
    line.truncate(std::max(columns, 0));
    // The escape sequence erases what a longer line before this one left behind.
    const QByteArray bytes = "\r" + line.toUtf8() + "\x1b[K";
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
    m_drawn = true;
}

void cliProgress::finish()
{
    if (!m_drawn)
        return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    m_drawn = false;
}
