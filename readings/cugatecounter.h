#ifndef CUGATECOUNTER_H
#define CUGATECOUNTER_H

#include <QtGlobal>

// Numbers the SSPD module's counter gates as the readings of a watch or a log meet
// them, so that a file tells a new gate's counts from the same gate read again (a
// 1 s gate read every 0.5 s gives each count twice). The module reports no gate
// number: counts other than the last reading's are a new gate's; the same counts are
// a new gate's only once a whole gate length has passed since the last new gate was
// seen, for one must have ended by then. Two gates of equal counts within a gate
// length read as one: nothing on the wire tells them apart.
class cuGateCounter
{
public:
    // A reading at timeMs (any steady clock) of counts over a gate of timeConst
    // seconds; counting is the counter's status bit. The gate's number, from 1; 0
    // while the counter is off (its counts are no gate's) or the gate length is not
    // known.
    int reading(qint64 timeMs, float counts, float timeConst, bool counting);

private:
    int m_gate = 0;
    bool m_known = false; // the last reading was of a gate
    float m_counts = 0.0f;
    qint64 m_newAtMs = 0; // when the last new gate was seen
};

#endif // CUGATECOUNTER_H
