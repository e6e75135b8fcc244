#ifndef SWEEPSERIES_H
#define SWEEPSERIES_H

#include "app/plotsource.h"

#include <QPointF>
#include <QString>
#include <QVector>

// One curve of a sweep as a PlotSource: x the current set, y a reading at it, in the
// order measured (there and back, so not ascending). A latch marks its current.
class SweepSeries : public PlotSource
{
    Q_OBJECT

public:
    explicit SweepSeries(QObject *parent = nullptr);

    void clear();
    void append(double x, double y);
    // Marks the current at which the wire latched, named label in the legend.
    void markLatch(double x, const QString &label);

    int count() const override { return int(m_points.size()); }
    double x(int index) const override { return m_points.at(index).x(); }
    double y(int index) const override { return m_points.at(index).y(); }
    bool joined(int) const override { return true; }
    bool ascending() const override { return false; }
    QVector<Span> spans(double from, double to) const override;

    bool latched() const { return m_latched; }
    double latchX() const { return m_latchX; }

private:
    QVector<QPointF> m_points;
    bool m_latched = false;
    double m_latchX = 0.0;
    QString m_latchLabel;
};

#endif // SWEEPSERIES_H
