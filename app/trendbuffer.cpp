#include "trendbuffer.h"

#include <limits>

TrendBuffer::TrendBuffer(int seriesCount, int capacity)
    : m_seriesCount(qMax(1, seriesCount)), m_capacity(qMax(1, capacity)),
      m_times(std::size_t(m_capacity)), m_flags(std::size_t(m_capacity)),
      m_values(std::size_t(m_capacity) * std::size_t(m_seriesCount))
{
}

void TrendBuffer::append(qint64 timeMs, quint8 flags, const float *values)
{
    if (m_size > 0)
        timeMs = qMax(timeMs, time(m_size - 1));
    int at;
    if (m_size < m_capacity) {
        at = slot(m_size);
        ++m_size;
    } else {
        at = m_first;
        m_first = (m_first + 1) % m_capacity;
    }
    m_times[std::size_t(at)] = timeMs;
    m_flags[std::size_t(at)] = flags;
    float *row = &m_values[std::size_t(at) * std::size_t(m_seriesCount)];
    for (int series = 0; series < m_seriesCount; ++series)
        row[series] =
            (flags & answered) && values ? values[series] : std::numeric_limits<float>::quiet_NaN();
}

void TrendBuffer::clear()
{
    m_first = 0;
    m_size = 0;
}

int TrendBuffer::lowerBound(qint64 timeMs) const
{
    int low = 0;
    int high = m_size;
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (time(middle) < timeMs)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

qint64 TrendBuffer::memoryBytes() const
{
    return qint64(m_times.capacity() * sizeof(qint64) + m_flags.capacity() * sizeof(quint8) +
                  m_values.capacity() * sizeof(float));
}
