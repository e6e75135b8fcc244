#include "simlereader.h"

#include <cstring>

quint8 simLeReader::u8()
{
    if (remaining() < 1) {
        m_ok = false;
        return 0;
    }
    return quint8(m_data.at(m_pos++));
}

quint32 simLeReader::u32()
{
    if (remaining() < 4) {
        m_ok = false;
        m_pos = m_data.size();
        return 0;
    }
    quint32 value = 0;
    for (int shift = 0; shift < 32; shift += 8)
        value |= quint32(quint8(m_data.at(m_pos++))) << shift;
    return value;
}

float simLeReader::f32()
{
    const quint32 bits = u32();
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QByteArray simLeReader::bytes(int count)
{
    if (count < 0 || remaining() < count) {
        m_ok = false;
        m_pos = m_data.size();
        return QByteArray(qMax(count, 0), '\0');
    }
    const QByteArray part = m_data.mid(m_pos, count);
    m_pos += count;
    return part;
}
