#ifndef MSPOINT_H
#define MSPOINT_H

#include <QDateTime>
#include <QMetaType>

// One measured point of a sweep: the setpoint and the module's reading after the
// dwell, which holds that setpoint (or its auto-reset holds zero).
struct msPoint
{
    int index = 0;          // in the plan, from 0
    double setpoint = 0.0;  // A
    float current = 0.0f;   // A, as read
    float voltage = 0.0f;   // V
    float counts = 0.0f;    // of the counter's last gate
    float countRate = 0.0f; // counts over the time constant, 1/s; NaN when it says nothing
    qint64 elapsedMs = 0;   // since the sweep reached its first point
    QDateTime measuredAt;   // UTC, when the reading came
};
Q_DECLARE_METATYPE(msPoint)

#endif // MSPOINT_H
