#include "sweepseries.h"

SweepSeries::SweepSeries(QObject *parent) : PlotSource(parent) {}

void SweepSeries::clear()
{
    m_points.clear();
    m_latched = false;
    emit changed();
}

void SweepSeries::append(double x, double y)
{
    m_points.append(QPointF(x, y));
    emit changed();
}

void SweepSeries::markLatch(double x, const QString &label)
{
    m_latched = true;
    m_latchX = x;
    m_latchLabel = label;
    emit changed();
}

QVector<PlotSource::Span> SweepSeries::spans(double from, double to) const
{
    if (!m_latched || m_latchX < from || m_latchX > to)
        return {};
    // A mark at one x, which the plot draws as a line across it.
    return {{m_latchX, m_latchX, QColor(0xd7, 0x3c, 0x3c), m_latchLabel}};
}
