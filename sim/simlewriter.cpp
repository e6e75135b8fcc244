#include "simlewriter.h"

#include <cstring>

simLeWriter &simLeWriter::u8(quint8 value)
{
    m_data.append(char(value));
    return *this;
}

simLeWriter &simLeWriter::u32(quint32 value)
{
    for (int shift = 0; shift < 32; shift += 8)
        m_data.append(char((value >> shift) & 0xff));
    return *this;
}

simLeWriter &simLeWriter::f32(float value)
{
    quint32 bits = 0;
    static_assert(sizeof bits == sizeof value, "IEEE-754 single precision expected");
    std::memcpy(&bits, &value, sizeof bits);
    return u32(bits);
}

simLeWriter &simLeWriter::bytes(const QByteArray &value)
{
    m_data.append(value);
    return *this;
}

simLeWriter &simLeWriter::zeros(int count)
{
    m_data.append(QByteArray(count, '\0'));
    return *this;
}
