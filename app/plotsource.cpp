#include "plotsource.h"

PlotSource::PlotSource(QObject *parent) : QObject(parent) {}

int PlotSource::lowerBound(double value) const
{
    int low = 0;
    int high = count();
    while (low < high) {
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
