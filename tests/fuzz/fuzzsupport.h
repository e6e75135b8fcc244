#ifndef FUZZSUPPORT_H
#define FUZZSUPPORT_H

#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// A harness's finding: said on stderr, then abort(), which libFuzzer reports with the input.
[[noreturn]] inline void fail(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "%s: %s%s%s\n", program_invocation_short_name, what,
                 detail.isEmpty() ? "" : " ", qPrintable(detail));
    std::abort();
}

// The debug log of every query and connection would only slow the runs down.
inline void dropDebugLines(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

#endif // FUZZSUPPORT_H
