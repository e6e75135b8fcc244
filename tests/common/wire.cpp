/*
 * Builds expected payload bytes and turns logged frames into text lines, so that a failed
 * comparison is readable.
 */
#include "wire.h"

#include <QtEndian>

#include <cstring>

namespace wire {

QByteArray f32(float value)
{
    quint32 bits;
    static_assert(sizeof bits == sizeof value, "float is 32 bits");
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray bytes(4, '\0');
    // 1.0f has the bits 0x3f800000 and becomes 00 00 80 3f, whatever the host's byte order.
    qToLittleEndian(bits, bytes.data());
    return bytes;
}

QByteArray i32(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray u8(quint8 value)
{
    return QByteArray(1, char(value));
}

QByteArray pair(float first, float second)
{
    return f32(first) + f32(second);
}

QByteArray placed(int size, int offset, const QByteArray &bytes)
{
    QByteArray result(size, '\0');
    // The bytes must fit: offset + bytes.size() beyond size makes the result longer.
    result.replace(offset, bytes.size(), bytes);
    return result;
}

QByteArray pattern(int size, int seed)
{
    QByteArray bytes;
    // For a seed from 0 up the remainder is 0 to 250, so the bytes run from 1 to 251: seed 1 gives
    // 38, 49, 60.
    for (int i = 0; i < size; ++i)
        bytes.append(char(1 + (seed * 37 + i * 11) % 251));
    return bytes;
}

QStringList describe(const QVector<simFrameRecord> &frames)
{
    QStringList lines;
    for (const simFrameRecord &record : frames)
        lines << frame(record.address, record.command, record.data);
    return lines;
}

QString frame(int address, int command, const QByteArray &data)
{
    // Without data the line still ends in a colon, as in 3:17:.
    return QStringLiteral("%1:%2:%3")
        .arg(address)
        .arg(command)
        .arg(QString::fromLatin1(data.toHex()));
}

QStringList repeated(int times, const QString &line)
{
    QStringList lines;
    for (int i = 0; i < times; ++i)
        lines << line;
    return lines;
}

} // namespace wire
