#ifndef CLICHANGEFILTER_H
#define CLICHANGEFILTER_H

#include <QVector>

// watch --on-change: a reading is written only when one of its values moved by more
// than the deadband since the last reading written (each value in its field's own
// unit), or one of its states (switches, status) changed. The first reading is always
// written, so is the first of a gap and the first after one. Off, every row is written.
class cliChangeFilter
{
public:
    cliChangeFilter(bool on, double deadband) : m_on(on), m_deadband(deadband) {}

    // True when the reading is to be written.
    bool reading(const QVector<double> &values, const QVector<int> &states);
    // True when the missed reading is to be written: the first of a gap.
    bool missed();

private:
    bool moved(const QVector<double> &values) const;

    const bool m_on;
    const double m_deadband;
    bool m_written = false; // a reading was written
    bool m_inGap = false;
    QVector<double> m_values; // of the last reading written
    QVector<int> m_states;
};

#endif // CLICHANGEFILTER_H
