#ifndef WIRE_H
#define WIRE_H

#include "sim/simcontrolunit.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstring>

// Little helpers for what tests expect to see on the wire.
namespace wire {

inline QByteArray f32(float value)
{
    quint32 bits;
    static_assert(sizeof bits == sizeof value, "float is 32 bits");
    memcpy(&bits, &value, sizeof bits);
    QByteArray bytes;
    for (int i = 0; i < 4; ++i)
        bytes.append(char((bits >> (8 * i)) & 0xff));
    return bytes;
}

inline QByteArray u8(quint8 value)
{
    return QByteArray(1, char(value));
}

// The frames the unit logged, as "address:command:hexdata" lines, for readable comparisons.
inline QStringList describe(const QVector<simFrameRecord> &frames)
{
    QStringList lines;
    for (const simFrameRecord &frame : frames)
        lines << QStringLiteral("%1:%2:%3")
                     .arg(frame.address)
                     .arg(frame.command)
                     .arg(QString::fromLatin1(frame.data.toHex()));
    return lines;
}

inline QString frame(int address, int command, const QByteArray &data = QByteArray())
{
    return QStringLiteral("%1:%2:%3")
        .arg(address)
        .arg(command)
        .arg(QString::fromLatin1(data.toHex()));
}

inline QStringList repeated(int times, const QString &line)
{
    QStringList lines;
    for (int i = 0; i < times; ++i)
        lines << line;
    return lines;
}

} // namespace wire

#endif // WIRE_H
