/*
 * Default search, spans and summary for a plot source, built on the virtual count(), x(), y() and
 * joined(), so a subclass gets them without keeping an index of its own.
 */
#include "plotsource.h"

#include <algorithm>
#include <cmath>

PlotSource::PlotSource(QObject *parent) : QObject(parent) {}

int PlotSource::lowerBound(double value) const
{
    int low = 0;
    int high = count();
    while (low < high) {
        // Halving the gap rather than low + high keeps the sum within int.
        const int middle = low + (high - low) / 2;
        if (x(middle) < value)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

QVector<PlotSource::Span> PlotSource::spans(double, double) const
{
    return {};
}

PlotSource::Summary PlotSource::summary(int from, int end) const
{
    Summary summary;
    for (int index = from; index < end; ++index) {
        const double value = y(index);
        if (index > from && !joined(index))
            summary.breaks = true;
        if (!std::isfinite(value)) {
            summary.breaks = true;
            continue;
        }
        // The first finite value seeds both extremes, so Summary's initial zeros do not enter
        // them.
        summary.low = summary.values == 0 ? value : std::min(summary.low, value);
        summary.high = summary.values == 0 ? value : std::max(summary.high, value);
        ++summary.values;
    }
    return summary;
}
