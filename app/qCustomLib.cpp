#include "qCustomLib.h"

#include <QRegularExpression>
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

QHostAddress dottedDecimalAddress(const QString &text)
{
    static const QRegularExpression quad(
        QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch match = quad.match(text);
    if (!match.hasMatch())
        return QHostAddress();
    quint32 address = 0;
    for (int part = 1; part <= 4; ++part) {
        const int number = match.captured(part).toInt();
        if (number > 255)
            return QHostAddress();
        address = (address << 8) | quint32(number);
    }
    return QHostAddress(address);
}
