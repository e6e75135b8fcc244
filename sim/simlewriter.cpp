/*
 * Builds a reply by appending to one buffer; each method returns the writer itself, so the order
 * of chained calls is the byte order on the wire.
 */
#include "simlewriter.h"

#include <QtEndian>

simLeWriter &simLeWriter::u8(quint8 value)
{
    m_data.append(char(value));
    return *this;
}

// The argument's type alone sets how many bytes go out: a quint32 of 1 becomes 01 00 00 00.
template <typename T> static void appendLittleEndian(QByteArray &data, T value)
{
    char bytes[sizeof(T)];
    qToLittleEndian<T>(value, bytes);
    data.append(bytes, int(sizeof bytes));
}

simLeWriter &simLeWriter::u32(quint32 value)
{
    appendLittleEndian(m_data, value);
    return *this;
}

simLeWriter &simLeWriter::f32(float value)
{
    static_assert(sizeof(float) == 4, "IEEE-754 single precision expected");
    appendLittleEndian(m_data, value);
    return *this;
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
