#ifndef REPLYLAYOUT_H
#define REPLYLAYOUT_H

#include <QByteArray>
#include <QDataStream>
#include <QVector>

// What the panel's drivers expect of each module code, written down independently of
// the simulator so the tests check it against them.
namespace replyLayout {

struct ReadCode
{
    quint8 code;
    int length; // data bytes of the reply; -1 for a text ended by a zero byte
};

struct WriteCode
{
    quint8 code;
    int length; // data bytes of the request
};

// The common read codes, the same for every kind.
const QVector<ReadCode> commonReads = {{5, 12}, {6, -1}, {7, -1}, {8, -1}, {9, -1}, {10, -1}};
const QVector<quint8> commonCommands = {0, 1, 2, 3, 4, 11, 12};

const QVector<ReadCode> sspdReads = {{16, 16}, {17, 4}, {19, 4}, {20, 4}, {21, 1}, {29, 20},
                                     {31, 4},  {33, 4}, {35, 4}, {37, 4}, {39, 4}, {41, 32},
                                     {43, 8},  {45, 8}, {47, 8}, {49, 8}};
const QVector<WriteCode> sspdWrites = {
    {18, 4}, {22, 1}, {23, 1}, {24, 1}, {25, 1},  {26, 1}, {27, 1}, {28, 1}, {30, 20}, {32, 4},
    {34, 4}, {36, 4}, {38, 4}, {40, 4}, {42, 32}, {44, 8}, {46, 8}, {48, 8}, {50, 8}};

// Code 40 takes (first, count) and answers count x 8 bytes; read here with (0, 10).
const QVector<ReadCode> temperatureReads = {{16, 28}, {17, 4}, {18, 4},  {19, 4}, {21, 4}, {22, 4},
                                            {23, 4},  {24, 1}, {26, 48}, {28, 8}, {30, 8}, {32, 8},
                                            {34, 8},  {36, 8}, {38, 8},  {40, 80}};
const QVector<WriteCode> temperatureWrites = {{20, 4}, {25, 1}, {27, 48}, {29, 8}, {31, 8},
                                              {33, 8}, {35, 8}, {37, 8},  {39, 8}, {41, 82}};

inline QByteArray f32(float value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << value;
    return bytes;
}

inline QByteArray u32(quint32 value)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << value;
    return bytes;
}

inline QByteArray floats(const QVector<float> &values)
{
    QByteArray bytes;
    for (float v : values)
        bytes += f32(v);
    return bytes;
}

// The float at a byte offset of a reply.
inline float floatAt(const QByteArray &data, int offset)
{
    QDataStream in(data.mid(offset, 4));
    in.setByteOrder(QDataStream::LittleEndian);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    float value = 0;
    in >> value;
    return value;
}

inline quint32 u32At(const QByteArray &data, int offset)
{
    QDataStream in(data.mid(offset, 4));
    in.setByteOrder(QDataStream::LittleEndian);
    quint32 value = 0;
    in >> value;
    return value;
}

} // namespace replyLayout

#endif // REPLYLAYOUT_H
