/*
 * Decodes request bytes front to back through one shared position; a read that does not fit
 * returns zeros and leaves m_ok false for good.
 */
#include "simlereader.h"

#include <QtEndian>

quint8 simLeReader::u8()
{
    if (remaining() < 1) {
        m_ok = false;
        return 0;
    }
    return quint8(m_data.at(m_pos++));
}

template <typename T> T simLeReader::number()
{
    if (remaining() < int(sizeof(T))) {
        m_ok = false;
        // Jumping to the end makes later, shorter reads fail too, instead of taking the leftover
        // bytes of a cut-off number as values.
        m_pos = m_data.size();
        return T(0);
    }
    const T value = qFromLittleEndian<T>(m_data.constData() + m_pos);
    m_pos += int(sizeof(T));
    return value;
}

quint32 simLeReader::u32()
{
    return number<quint32>();
}

float simLeReader::f32()
{
    static_assert(sizeof(float) == 4, "IEEE-754 single precision expected");
    return number<float>();
}

QByteArray simLeReader::bytes(int count)
{
    if (count < 0 || remaining() < count) {
        m_ok = false;
        m_pos = m_data.size();
        // A failed read still has the requested length; a negative count gives an empty array.
        return QByteArray(qMax(count, 0), '\0');
    }
    const QByteArray part = m_data.mid(m_pos, count);
    m_pos += count;
    return part;
}
