/*
 * Presents one column of a TrendBuffer to a plot without copying it: points, joins, marked
 * stretches and range summaries are read from the buffer at each call. Indexes therefore refer to
 * the buffer's present contents and should not be kept across an append.
 */
#include "historyseries.h"

#include "app/trendbuffer.h"

#include <cmath>

namespace {

const QColor notAnsweringColor(0x9e, 0x9e, 0x9e);
const QColor latchedColor(0xd7, 0x3c, 0x3c);

} // namespace

HistorySeries::HistorySeries(const TrendBuffer *buffer, int series, QObject *parent)
    : PlotSource(parent), m_buffer(buffer), m_series(series)
{
}

int HistorySeries::count() const
{
    return m_buffer->size();
}

double HistorySeries::x(int index) const
{
    return double(m_buffer->time(index));
}

double HistorySeries::y(int index) const
{
    return double(m_buffer->value(index, m_series));
}

bool HistorySeries::joined(int index) const
{
    // The first poll has none before it to be joined to.
    return index > 0 && !(m_buffer->flags(index) & TrendBuffer::resumed);
}

int HistorySeries::lowerBound(double value) const
{
    // Times are whole milliseconds, so a bound of 1000.2 must become 1001; cutting it to 1000
    // would admit an earlier poll.
    return m_buffer->lowerBound(qint64(std::ceil(value)));
}

QVector<PlotSource::Span> HistorySeries::spans(double from, double to) const
{
    const struct
    {
        TrendBuffer::StretchKind kind;
        QColor color;
        QString label;
    } marks[] = {
        {TrendBuffer::notAnswering, notAnsweringColor, tr("not answering")},
        {TrendBuffer::latchedWire, latchedColor, tr("latched")},
    };
    QVector<Span> found;
    for (const auto &mark : marks) {
        for (const TrendBuffer::Stretch &stretch : m_buffer->stretches(mark.kind)) {
            // A stretch that only touches the range counts too, and is given whole, not clipped to
            // it.
            if (double(stretch.to) >= from && double(stretch.from) <= to)
                found.append({double(stretch.from), double(stretch.to), mark.color, mark.label});
        }
    }
    return found;
}

PlotSource::Summary HistorySeries::summary(int from, int end) const
{
    const TrendBuffer::Summary all = m_buffer->summary(m_series, from, end);
    // A resumed flag on the first poll concerns its join to the poll before the range, so breaks
    // are looked for from the second one on. Values that are missing count from the first.
    const TrendBuffer::Summary inside = m_buffer->summary(m_series, from + 1, end);
    Summary summary;
    summary.values = all.values;
    summary.low = double(all.low);
    summary.high = double(all.high);
    summary.breaks = all.missing || inside.resumed;
    return summary;
}
