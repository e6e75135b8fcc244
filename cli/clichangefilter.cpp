/*
 * Decides row by row what gets written, comparing each reading with the last one written and not
 * with the last one seen.
 */
#include "clichangefilter.h"

#include <cmath>

bool cliChangeFilter::reading(const QVector<double> &values, const QVector<int> &states)
{
    if (!m_on)
        return true;
    const bool write = !m_written || m_inGap || states != m_states || moved(values);
    // Skipped readings leave the reference alone, so slow drift adds up: with deadband 0.5, after
    // 1.0 is written, 1.3 is skipped and 1.6 is written.
    if (write) {
        m_values = values;
        m_states = states;
        m_written = true;
        m_inGap = false;
    }
    return write;
}

bool cliChangeFilter::missed()
{
    if (!m_on)
        return true;
    const bool first = !m_inGap;
    m_inGap = true;
    return first;
}

bool cliChangeFilter::moved(const QVector<double> &values) const
{
    if (values.size() != m_values.size())
        return true;
    for (int i = 0; i < values.size(); ++i) {
        // A value that becomes or stops being a number has changed.
        if (std::isnan(values.at(i)) != std::isnan(m_values.at(i)))
            return true;
        // Two NaNs count as unchanged: their difference is NaN, which compares false.
        if (std::fabs(values.at(i) - m_values.at(i)) > m_deadband)
            return true;
    }
    return false;
}
