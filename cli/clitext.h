#ifndef CLITEXT_H
#define CLITEXT_H

#include <QString>
#include <QStringList>

// The plain-text shaping of cuctl's messages and help.
namespace cliText {

// "a, b, c".
QString names(const QStringList &list);
// Words on lines of 80 columns from column indent on, the lines after the first
// indented by continuation.
QString wrapped(const QString &text, int indent, int continuation = 2);

} // namespace cliText

#endif // CLITEXT_H
