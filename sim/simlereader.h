#ifndef SIMLEREADER_H
#define SIMLEREADER_H

#include <QByteArray>

// Reads values from request data in the modules' wire order. Reading past the end
// yields zeros and clears ok(), so a caller checks once after reading a record.
class simLeReader
{
public:
    explicit simLeReader(const QByteArray &data) : m_data(data) {}

    quint8 u8();
    quint32 u32();
    float f32();
    QByteArray bytes(int count);

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos >= m_data.size(); }
    int remaining() const { return m_data.size() - m_pos; }

private:
    // A little-endian number of sizeof(T) bytes.
    template <typename T> T number();

    const QByteArray &m_data;
    int m_pos = 0;
    bool m_ok = true;
};

#endif // SIMLEREADER_H
