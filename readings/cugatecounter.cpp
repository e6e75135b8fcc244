/*
 * Compares each reading with the state kept from the one before to number the gates.
 */
#include "cugatecounter.h"

#include <cmath>

int cuGateCounter::reading(qint64 timeMs, float counts, float timeConst, bool counting)
{
    if (!counting || !(timeConst > 0.0f) || !std::isfinite(timeConst)) {
        // m_gate is kept, so numbering goes on after a pause.
        m_known = false;
        return 0;
    }
    const bool fresh =
        !m_known || counts != m_counts || double(timeMs - m_newAtMs) >= double(timeConst) * 1000.0;
    if (fresh) {
        ++m_gate;
        m_newAtMs = timeMs;
    }
    m_known = true;
    m_counts = counts;
    return m_gate;
}
