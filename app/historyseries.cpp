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
    return index > 0 && m_buffer->time(index) - m_buffer->time(index - 1) <= joinLimitMs;
}

int HistorySeries::lowerBound(double value) const
{
    return m_buffer->lowerBound(qint64(std::ceil(value)));
}

// A stretch runs from its first poll to the poll that ended it (or its own last).
QVector<PlotSource::Span> HistorySeries::spans(double from, double to) const
{
    QVector<Span> found;
    const int count = m_buffer->size();
    int index = qMax(0, m_buffer->lowerBound(qint64(from)) - 1);
    struct Mark
    {
        bool (*on)(quint8 flags);
        QColor color;
        QString label;
        int start;
    };
    Mark marks[] = {
        {[](quint8 f) { return !(f & TrendBuffer::answered); }, notAnsweringColor,
         tr("not answering"), -1},
        {[](quint8 f) { return (f & TrendBuffer::latched) != 0; }, latchedColor, tr("latched"), -1},
    };
    for (; index < count; ++index) {
        const quint8 flags = m_buffer->flags(index);
        for (Mark &mark : marks) {
            const bool on = mark.on(flags);
            if (on && mark.start < 0) {
                mark.start = index;
            } else if (!on && mark.start >= 0) {
                found.append({x(mark.start), x(index), mark.color, mark.label});
                mark.start = -1;
            }
        }
        if (x(index) > to)
            break;
    }
    for (const Mark &mark : marks) {
        if (mark.start >= 0)
            found.append({x(mark.start), x(count - 1), mark.color, mark.label});
    }
    return found;
}
