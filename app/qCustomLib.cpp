#include "qCustomLib.h"

#include <QStringList>

QHostAddress convertToHostAddress(QString text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return QHostAddress(text);

    quint32 value = 0;
    for (int i = 0; i < parts.size(); ++i) {
        bool ok = false;
        const uint part = parts.at(i).toUInt(&ok, 10);
        // A part above 255 would carry into the part before it and name another
        // host (1.2.3.256 as 1.2.4.0), so it is not taken as a part at all.
        if (!ok || part > 255)
            return QHostAddress(text);
        value += part;
        if (i != 3)
            value <<= 8;
    }
    return QHostAddress(value);
}
