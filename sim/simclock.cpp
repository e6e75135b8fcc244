/*
 * Keeps one offset in seconds, which is the whole time in manual mode and is added to the running
 * timer in wall mode.
 */
#include "simclock.h"

#include <cmath>

simClock::simClock(Mode mode) : m_mode(mode)
{
    m_wall.start();
}

void simClock::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    const double t = now();
    m_mode = mode;
    // Leaving manual at 5 s with 20 s on the timer stores -15, so now() still reads 5.
    m_offset = mode == Mode::manual ? t : t - m_wall.nsecsElapsed() * 1e-9;
}

double simClock::now() const
{
    if (m_mode == Mode::manual)
        return m_offset;
    return m_offset + m_wall.nsecsElapsed() * 1e-9;
}

void simClock::advance(double seconds)
{
    if (seconds > 0.0 && std::isfinite(seconds))
        m_offset += seconds;
}
