/*
 * Works out a sweep's setpoints, each from its index, and its dwell rule; nothing is kept between
 * calls.
 */
#include "mssweepplan.h"

#include <cmath>

QVector<double> msSweepPlan::range(double from, double to, double step)
{
    QVector<double> points;
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(from) || !std::isfinite(to))
        return points;
    // The 1e-9 keeps a last step that division rounds just short: 0 to 0.3 by 0.1 gives
    // 2.9999999999999996, counted as 3 steps, so 4 points.
    const int count = int(std::floor(std::fabs(to - from) / step + 1e-9)) + 1;
    for (int i = 0; i < count; ++i)
        points.append(rangePoint(from, to, step, count, i));
    return points;
}

double msSweepPlan::rangePoint(double from, double to, double step, int count, int i)
{
    // A whole number of steps ends exactly at to, whatever the sums rounded.
    if (i >= count - 1 && count > 1 &&
        std::fabs(std::fabs(to - from) - (count - 1) * step) <= 1e-9 * step)
        return to;
    return from + (to >= from ? 1.0 : -1.0) * i * step;
}

QVector<double> msSweepPlan::thereAndBack(const QVector<double> &points)
{
    QVector<double> both = points;
    // Starts before the last point, so the turning point is not doubled; one point or none stays
    // as it is.
    for (int i = points.size() - 2; i >= 0; --i)
        both.append(points.at(i));
    return both;
}

float msSweepPlan::autoDwell(float timeConst)
{
    return 2.0f * timeConst;
}

bool msSweepPlan::meetsDwellRule(double dwell, float timeConst)
{
    // Negated, so a NaN on either side passes.
    return !(float(dwell) < autoDwell(timeConst));
}
