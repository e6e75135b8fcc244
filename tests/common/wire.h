#ifndef WIRE_H
#define WIRE_H

#include "drivers/cuvaluecodec.h"
#include "sim/simcontrolunit.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>

// What tests expect to see on the wire. The numbers' bytes (f32, i32, u8, pair) are
// written out by hand with Qt's byte-order helpers, not the drivers' codec, so a test
// states what the module really sends.
namespace wire {

QByteArray f32(float value);
QByteArray i32(qint32 value);
QByteArray u8(quint8 value);
QByteArray pair(float first, float second);
// size zero bytes with bytes written from offset on.
QByteArray placed(int size, int offset, const QByteArray &bytes);
// size bytes none of which is zero, different for each seed.
QByteArray pattern(int size, int seed);

// The frames the unit logged, as "address:command:hexdata" lines, for readable comparisons.
QStringList describe(const QVector<simFrameRecord> &frames);
// One such line.
QString frame(int address, int command, const QByteArray &data = QByteArray());
QStringList repeated(int times, const QString &line);

// A value as the drivers would put it on the wire; to compare cells and signals.
template <typename T> QByteArray bytesOf(const T &value)
{
    std::array<quint8, cuValueCodec<T>::wireSize> bytes;
    cuValueCodec<T>::encode(value, bytes.data());
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}
inline QByteArray bytesOf(const QString &text)
{
    return text.toUtf8();
}

} // namespace wire

#endif // WIRE_H
