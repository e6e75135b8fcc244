#include "clicommandline.h"

#include "app/qCustomLib.h"

#include <QRegularExpression>

namespace cliCommandLine {

QHostAddress hostAddress(const QString &text)
{
    // As the panel stores it ("127.000.000.001"); nothing a resolver would read otherwise.
    return dottedDecimalAddress(text);
}

bool isHostName(const QString &text)
{
    // Labels of letters, digits and inner hyphens; the last one starts with a letter, as
    // every top-level domain does, so that nothing a resolver reads as a number
    // ("127.0.84", "2130706433", "0x7f.0.0.1") passes for a name.
    static const QRegularExpression name(
        QStringLiteral("^([A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\.)*"
                       "[A-Za-z]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?\\.?$"));
    return text.size() <= 253 && name.match(text).hasMatch();
}

} // namespace cliCommandLine
