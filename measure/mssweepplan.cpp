#include "mssweepplan.h"

#include <cmath>

QVector<double> msSweepPlan::range(double from, double to, double step)
{
    QVector<double> points;
    if (!(step > 0.0) || !std::isfinite(step) || !std::isfinite(from) || !std::isfinite(to))
        return points;
    const double span = std::fabs(to - from);
    const int steps = int(std::floor(span / step + 1e-9));
    const double sign = to >= from ? 1.0 : -1.0;
    for (int i = 0; i <= steps; ++i)
        points.append(from + sign * i * step);
    // A whole number of steps ends exactly at to, whatever the sums rounded.
    if (steps > 0 && std::fabs(span - steps * step) <= 1e-9 * step)
        points.last() = to;
    return points;
}

QVector<double> msSweepPlan::thereAndBack(const QVector<double> &points)
{
    QVector<double> both = points;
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
    return !(float(dwell) < autoDwell(timeConst));
}
