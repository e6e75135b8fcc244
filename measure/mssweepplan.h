#ifndef MSSWEEPPLAN_H
#define MSSWEEPPLAN_H

#include <QVector>

// What a sweep does: the setpoints in the order they are set, the dwell at each before
// it is read, and the rate of the ramped moves (to the first point, to a point farther
// than a ramp step from the last, and back to the starting current at the end).
struct msSweepPlan
{
    QVector<double> setpoints; // A
    double dwell = 0.0;        // s
    double rate = 0.0;         // A/s; 0: every move is one write

    // from, from + step, ... up to to (exactly to when the range is a whole number of
    // steps); step is the size, its sign follows from and to. Empty when step is not
    // a positive number.
    static QVector<double> range(double from, double to, double step);
    // Point i of such a range of count points.
    static double rangePoint(double from, double to, double step, int count, int i);
    // The points, then back through them to the first: 1 2 3 -> 1 2 3 2 1.
    static QVector<double> thereAndBack(const QVector<double> &points);

    // The dwell that lets the counter's gate see only the point it counts: twice its
    // time constant, as the module holds it (a float).
    static float autoDwell(float timeConst);
    // Whether dwell meets that rule, compared as floats: 100 ms against a time
    // constant of 50 ms (0.0500000007 as a float) does.
    static bool meetsDwellRule(double dwell, float timeConst);
};

#endif // MSSWEEPPLAN_H
