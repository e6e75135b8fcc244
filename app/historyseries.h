#ifndef HISTORYSERIES_H
#define HISTORYSERIES_H

#include "app/plotsource.h"

class TrendBuffer;

// One series of a module's history as a PlotSource: x the poll's time (ms since the
// epoch), y its value. A poll after a pause (TrendBuffer::resumed) is not joined: the
// page was closed or its polling paused in between. Unanswered and latched polls mark
// their stretches of the time axis. Summaries come from the buffer's blocks.
class HistorySeries : public PlotSource
{
    Q_OBJECT

public:
    // buffer is not owned; it outlives the series (both belong to one ModuleHistory).
    HistorySeries(const TrendBuffer *buffer, int series, QObject *parent = nullptr);

    int count() const override;
    double x(int index) const override;
    double y(int index) const override;
    bool joined(int index) const override;
    int lowerBound(double x) const override;
    QVector<Span> spans(double from, double to) const override;
    Summary summary(int from, int end) const override;

private:
    const TrendBuffer *m_buffer; // not owned
    int m_series;
};

#endif // HISTORYSERIES_H
