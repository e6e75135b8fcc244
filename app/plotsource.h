#ifndef PLOTSOURCE_H
#define PLOTSOURCE_H

#include <QColor>
#include <QObject>
#include <QString>
#include <QVector>

// What a PlotItem draws: points in ascending x, each with a y or none (NaN: a gap),
// whether each is joined to the one before it, and stretches of the x axis to mark.
// A trend's history is one. A source whose x goes back and forth (a sweep there and
// back) says so with ascending(): it is drawn point by point in its order, whole.
class PlotSource : public QObject
{
    Q_OBJECT

public:
    // A stretch of the x axis marked in a colour, named in the plot's legend.
    struct Span
    {
        double from;
        double to;
        QColor color;
        QString label;
    };

    // What the points from one index to before another hold: how many have a value,
    // the least and greatest of those, and whether the line breaks among them (a
    // point without a value, or one not joined to the point before it).
    struct Summary
    {
        int values = 0;
        double low = 0.0;
        double high = 0.0;
        bool breaks = false;
    };

    explicit PlotSource(QObject *parent = nullptr);

    virtual int count() const = 0;
    virtual double x(int index) const = 0;
    // NaN where the point has no value: the line breaks there, never bridged. A plot
    // on a log scale takes a value of 0 or below as none.
    virtual double y(int index) const = 0;
    // Whether the line runs from the point before to this one (both having values).
    virtual bool joined(int index) const = 0;
    // Whether x never decreases from point to point; lowerBound() needs it.
    virtual bool ascending() const { return true; }
    // The first point at or after x; count() when none. By bisection over x.
    virtual int lowerBound(double x) const;
    // The marked stretches that overlap from..to.
    virtual QVector<Span> spans(double from, double to) const;
    // By a look at every point; a source that keeps summaries answers from those. The
    // first point's own joint to the one before does not count as a break.
    virtual Summary summary(int from, int end) const;

signals:
    // Points were added or changed.
    void changed();
};

#endif // PLOTSOURCE_H
