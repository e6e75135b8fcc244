/*
 * Shapes text for the terminal without keeping state: one function joins a list, the other follows
 * the output column to decide where lines break.
 */
#include "clitext.h"

namespace cliText {

QString names(const QStringList &list)
{
    return list.join(QStringLiteral(", "));
}

QString wrapped(const QString &text, int indent, int continuation)
{
    QString out;
    int column = indent;
    bool lineStart = true;
    for (const QString &word : text.split(QLatin1Char(' '))) {
        // At column 70 a space and 9 characters still fit, 10 wrap. A word is never split.
        if (!lineStart && column + 1 + word.size() > 80) {
            out += QLatin1Char('\n') + QString(continuation, QLatin1Char(' '));
            column = continuation;
            lineStart = true;
        }
        if (!lineStart) {
            out += QLatin1Char(' ');
            ++column;
        }
        out += word;
        column += word.size();
        lineStart = false;
    }
    return out;
}

} // namespace cliText
