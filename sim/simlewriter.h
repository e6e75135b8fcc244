#ifndef SIMLEWRITER_H
#define SIMLEWRITER_H

#include <QByteArray>

// Appends values to a reply in the modules' wire order: little-endian, floats as
// IEEE-754 single precision. Written through QtEndian, so the host's byte order never
// leaks onto the wire.
class simLeWriter
{
public:
    simLeWriter &u8(quint8 value);
    simLeWriter &u32(quint32 value);
    simLeWriter &f32(float value);
    simLeWriter &bytes(const QByteArray &value);
    simLeWriter &zeros(int count);

    const QByteArray &data() const { return m_data; }

private:
    QByteArray m_data;
};

#endif // SIMLEWRITER_H
