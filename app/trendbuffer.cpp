/*
 * Holds the latest polls in a ring of times, flags and one value per series, with a low/high
 * summary for each block of polls. append() updates the ring, the summaries and the stretches of
 * unanswered or latched polls together, and summary() then takes whole blocks at once where it
 * can. Both rest on m_total, the count of polls since the last clear(), which ties a poll to its
 * block.
 */
#include "trendbuffer.h"

#include <limits>

// The capacity is whole blocks, so a block's polls always share one summary.
TrendBuffer::TrendBuffer(int seriesCount, int capacity)
    : m_seriesCount(qMax(1, seriesCount)),
      m_capacity((qMax(1, capacity) + blockSize - 1) / blockSize * blockSize),
      m_times(std::size_t(m_capacity)), m_flags(std::size_t(m_capacity)),
      m_values(std::size_t(m_capacity) * std::size_t(m_seriesCount)),
      m_blocks(std::size_t(m_capacity / blockSize) * std::size_t(m_seriesCount))
{
}

void TrendBuffer::fold(Summary &summary, float value, bool resumed)
{
    summary.resumed = summary.resumed || resumed;
    // A missing value only sets its flag: as the first low or high, NaN would spoil the
    // comparisons after it.
    if (value != value) { // NaN
        summary.missing = true;
        return;
    }
    if (summary.values == 0) {
        summary.low = value;
        summary.high = value;
    } else {
        summary.low = qMin(summary.low, value);
        summary.high = qMax(summary.high, value);
    }
    ++summary.values;
}

void TrendBuffer::append(qint64 timeMs, quint8 flags, const float *values)
{
    flags &= quint8(answered | latched);
    if (m_size > 0) {
        const qint64 last = time(m_size - 1);
        // Times never go back, which lowerBound() needs: after 1000, a poll stamped 900 is stored
        // as 1000.
        timeMs = qMax(timeMs, last);
        if (timeMs - last > joinLimitMs)
            flags |= resumed;
    }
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

    // Were blockSize 4 and the capacity 8, poll 9 would go to slot 1 and block 0, whose summary
    // poll 8 had started afresh.
    const std::size_t block =
        std::size_t((m_total / blockSize) % (m_capacity / blockSize)) * std::size_t(m_seriesCount);
    for (int series = 0; series < m_seriesCount; ++series) {
        Summary &summary = m_blocks[block + std::size_t(series)];
        if (m_total % blockSize == 0)
            summary = Summary();
        fold(summary, row[series], flags & resumed);
    }
    ++m_total;

    const bool on[stretchKinds] = {!(flags & answered), (flags & latched) != 0};
    const qint64 oldest = time(0);
    for (int kind = 0; kind < stretchKinds; ++kind) {
        std::deque<Stretch> &stretches = m_stretches[kind];
        // The poll that ends a stretch still sets its end: unanswered at 1000 and 2000, then
        // answered at 3000, gives 1000 to 3000.
        if (!stretches.empty() && stretches.back().open) {
            stretches.back().to = timeMs;
            stretches.back().open = on[kind];
        } else if (on[kind]) {
            stretches.push_back({timeMs, timeMs, true});
        }
        while (!stretches.empty() && stretches.front().to < oldest)
            stretches.pop_front();
    }
}

TrendBuffer::Summary TrendBuffer::summary(int series, int from, int end) const
{
    Summary summary;
    from = qMax(0, from);
    end = qMin(end, m_size);
    const qint64 firstPoll = m_total - m_size;
    for (int index = from; index < end;) {
        const qint64 poll = firstPoll + index;
        // A block is used only when it lies whole inside the range; the rest is folded poll by
        // poll. A partly overwritten block has lost its first poll, so its replaced summary is
        // never taken for the polls left of it.
        if (poll % blockSize == 0 && index + blockSize <= end) {
            const Summary &block =
                m_blocks[std::size_t((poll / blockSize) % (m_capacity / blockSize)) *
                             std::size_t(m_seriesCount) +
                         std::size_t(series)];
            summary.resumed = summary.resumed || block.resumed;
            summary.missing = summary.missing || block.missing;
            if (block.values > 0) {
                fold(summary, block.low, false);
                fold(summary, block.high, false);
                // Folding low and high counted two values, which this corrects: five values give 2
                // + 3, a single one 2 - 1.
                summary.values += block.values - 2;
            }
            index += blockSize;
        } else {
            fold(summary, value(index, series), flags(index) & resumed);
            ++index;
        }
    }
    return summary;
}

void TrendBuffer::clear()
{
    m_first = 0;
    m_size = 0;
    // At a total of zero the next append() resets the first block's summary, so the old arrays
    // need no wiping.
    m_total = 0;
    for (std::deque<Stretch> &stretches : m_stretches)
        stretches.clear();
}

// The first poll at or after timeMs, or m_size when there is none: with times 10, 20, 20, 30,
// asking for 20 gives 1 and for 31 gives 4.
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
                  m_values.capacity() * sizeof(float) + m_blocks.capacity() * sizeof(Summary));
}
