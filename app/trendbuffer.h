#ifndef TRENDBUFFER_H
#define TRENDBUFFER_H

#include <QtGlobal>

#include <vector>

// A module's recent polls in a ring of fixed capacity: per poll its time, what it
// was (answered, latched) and one float per series. A poll that went unanswered holds
// no values (NaN in every series). Once full, each new poll replaces the oldest, so
// the memory stays what the capacity says. Times only grow: a poll stamped before
// the last one (the clock set back) is kept at the last one's time.
class TrendBuffer
{
public:
    enum Flag : quint8
    {
        answered = 0x01,
        latched = 0x02,
    };

    TrendBuffer(int seriesCount, int capacity);

    // values: seriesCount floats; ignored (stored as NaN) unless flags has answered.
    void append(qint64 timeMs, quint8 flags, const float *values);
    void clear();

    int size() const { return m_size; }
    int capacity() const { return m_capacity; }
    int seriesCount() const { return m_seriesCount; }
    // By age, 0 the oldest poll kept.
    qint64 time(int index) const { return m_times[slot(index)]; }
    quint8 flags(int index) const { return m_flags[slot(index)]; }
    float value(int index, int series) const
    {
        return m_values[std::size_t(slot(index)) * std::size_t(m_seriesCount) +
                        std::size_t(series)];
    }
    // The first poll at or after timeMs; size() when there is none.
    int lowerBound(qint64 timeMs) const;
    // What the ring holds allocated, whether filled or not.
    qint64 memoryBytes() const;

private:
    int slot(int index) const { return (m_first + index) % m_capacity; }

    int m_seriesCount;
    int m_capacity;
    int m_first = 0;
    int m_size = 0;
    std::vector<qint64> m_times;
    std::vector<quint8> m_flags;
    std::vector<float> m_values;
};

#endif // TRENDBUFFER_H
