#ifndef TRENDBUFFER_H
#define TRENDBUFFER_H

#include <QtGlobal>

#include <deque>
#include <vector>

// A module's recent polls in a ring of fixed capacity: per poll its time, what it
// was (answered, latched, the first after a pause) and one float per series. A poll
// that went unanswered holds no values (NaN in every series). Once full, each new poll
// replaces the oldest, so the memory stays what the capacity says. Times only grow: a
// poll stamped before the last one (the clock set back) is kept at the last one's
// time. Per block of polls the ring keeps each series' least and greatest value, so
// a summary of any stretch costs its blocks, not its polls; and it keeps the
// stretches that were unanswered or latched, from their first poll to the poll that
// ended them (or their last).
class TrendBuffer
{
public:
    enum Flag : quint8
    {
        answered = 0x01,
        latched = 0x02,
        // More than joinLimitMs after the poll before: the page was closed or its
        // polling paused in between, and nothing was read.
        resumed = 0x04,
    };
    static constexpr qint64 joinLimitMs = 3000;
    static constexpr int blockSize = 64;

    // What a stretch of polls holds in one series.
    struct Summary
    {
        int values = 0; // polls with a value
        float low = 0.0f;
        float high = 0.0f;
        bool missing = false; // a poll without a value
        bool resumed = false; // a poll after a pause
    };
    // A stretch unanswered or latched, by time.
    struct Stretch
    {
        qint64 from;
        qint64 to;
        bool open; // still going on at the last poll
    };
    enum StretchKind
    {
        notAnswering,
        latchedWire,
        stretchKinds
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
    // The polls from index to before end, in one series.
    Summary summary(int series, int from, int end) const;
    const std::deque<Stretch> &stretches(StretchKind kind) const { return m_stretches[kind]; }
    // What the ring holds allocated, whether filled or not.
    qint64 memoryBytes() const;

private:
    int slot(int index) const { return (m_first + index) % m_capacity; }
    static void fold(Summary &summary, float value, bool resumed);

    int m_seriesCount;
    int m_capacity;
    int m_first = 0;
    int m_size = 0;
    std::vector<qint64> m_times;
    std::vector<quint8> m_flags;
    std::vector<float> m_values;
    qint64 m_total = 0; // polls ever appended
    // Per block (by poll number / blockSize, modulo the blocks the ring holds).
    std::vector<Summary> m_blocks; // per block and series
    std::deque<Stretch> m_stretches[stretchKinds];
};

#endif // TRENDBUFFER_H
