/*
 * Reduces the text of a device-list reply to entries by pattern matching alone, with no state that
 * changes between calls.
 */
#include "devicelist.h"

#include <QRegularExpression>
#include <QStringList>

QVector<cuDeviceListEntry> parseDeviceList(const QString &reply)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n|\r"));
    // The colon must follow one or two digits, so "address=123:" does not match and its piece
    // gives no entry.
    static const QRegularExpression addressField(QStringLiteral("address=[0-9]{1,2}:"));

    QString text = reply;
    // Done before the split, so a separator or address broken across lines is whole again.
    text.remove(lineBreak);
    QStringList pieces = text.split(QStringLiteral(";<br>"));
    pieces.removeFirst(); // split always gives at least one piece

    QVector<cuDeviceListEntry> entries;
    for (const QString &piece : pieces) {
        const QRegularExpressionMatch found = addressField.match(piece);
        if (!found.hasMatch())
            continue;
        cuDeviceListEntry entry;
        // "address=" and the ":" around the digits.
        entry.address = found.captured().mid(8).chopped(1);
        if (piece.contains(QLatin1String("KX7SD")))
            entry.type = QStringLiteral("SSPD Driver");
        if (piece.contains(QLatin1String("KX7TD")))
            entry.type = QStringLiteral("Temperature");
        entries.append(entry);
    }
    return entries;
}
