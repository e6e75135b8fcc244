#include "cliprogress.h"

#include <cstdio>
#include <unistd.h>

namespace {
constexpr int kWidth = 30;
}

cliProgress::cliProgress(int total) : m_total(total), m_enabled(::isatty(STDERR_FILENO) == 1) {}

cliProgress::~cliProgress()
{
    finish();
}

void cliProgress::update(int done, const QString &label)
{
    if (!m_enabled || m_total <= 0)
        return;
    const int filled = int(qint64(kWidth) * done / m_total);
    const QString line = QStringLiteral("\r[%1%2] %3/%4  %5\x1b[K")
                             .arg(QString(filled, QLatin1Char('#')))
                             .arg(QString(kWidth - filled, QLatin1Char('.')))
                             .arg(done)
                             .arg(m_total)
                             .arg(label);
    const QByteArray bytes = line.toUtf8();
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
