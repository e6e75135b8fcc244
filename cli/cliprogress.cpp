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
    return out.st_rdev != err.st_rdev;
}

int terminalColumns()
{
    struct winsize size = {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

cliProgress::cliProgress(int total, bool rowsOnStdout)
    : m_total(total), m_enabled(wanted(rowsOnStdout))
{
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
    const QString count = QStringLiteral(" %1/%2  ").arg(done).arg(m_total);
    const int width = std::clamp(columns - 2 - count.size() - int(label.size()), 0, maxBar);
    const int filled = int(qint64(width) * done / m_total);
    QString line = QStringLiteral("[%1%2]")
                       .arg(QString(filled, QLatin1Char('#')))
                       .arg(QString(width - filled, QLatin1Char('.'))) +
                   count + label;
    if (width == 0)
        line = count.trimmed() + QLatin1Char(' ') + label;
    line.truncate(std::max(columns, 0));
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
