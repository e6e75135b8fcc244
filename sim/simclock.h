#ifndef SIMCLOCK_H
#define SIMCLOCK_H

#include <QElapsedTimer>

// The models' time, in seconds. Wall mode follows the real clock (cu-sim); manual
// mode moves only when told to, so tests step the physics exactly. Time never runs
// backwards, also across a change of mode.
class simClock
{
public:
    enum class Mode
    {
        wall,
        manual
    };

    explicit simClock(Mode mode = Mode::wall);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    double now() const;
    // Jumps forward by seconds in either mode; anything not positive and finite is ignored.
    void advance(double seconds);

private:
    Mode m_mode;
    QElapsedTimer m_wall;
    double m_offset = 0.0;
};

#endif // SIMCLOCK_H
