/*
 * Runs queued steps from single-shot timers, each tick arming the next before it acts, so that a
 * wait inside an action still gets the following step. play() starts the chain and spins the event
 * loop until m_next passes the last step or the time runs out.
 */
#include "userscript.h"

#include "io/cueventwait.h"

#include <QTest>
#include <QTimer>

namespace {
constexpr int tickMs = 10;
}

void UserScript::add(const QString &description, const Condition &ready, const Action &act)
{
    m_steps.push_back({description, ready, act});
}

void UserScript::tick()
{
    if (!m_playing || m_next >= m_steps.size())
        return;
    const Step &step = m_steps[m_next];
    // A step may run when no action is under way, or in a wait deeper than the acting one: for an
    // action begun at depth 0, a panel wait at depth 1 lets the next step in.
    const bool inWaitOfStep = m_actingDepth < 0 || cuEventWait::depth() > m_actingDepth;
    if (!inWaitOfStep || (step.ready && !step.ready())) {
        QTimer::singleShot(tickMs, this, &UserScript::tick);
        return;
    }
    ++m_next;
    if (m_next < m_steps.size())
        QTimer::singleShot(tickMs, this, &UserScript::tick);
    if (step.act) {
        const int outer = m_actingDepth;
        m_actingDepth = cuEventWait::depth();
        step.act();
        m_actingDepth = outer;
    }
}

bool UserScript::play(int timeoutMs, QString *failure)
{
    m_next = 0;
    m_playing = true;
    QTimer::singleShot(tickMs, this, &UserScript::tick);
    const bool done = QTest::qWaitFor([this] { return m_next >= m_steps.size(); }, timeoutMs);
    m_playing = false;
    if (!done && failure)
        *failure = QStringLiteral("step %1 (%2) did not come about within %3 ms")
                       .arg(m_next + 1)
                       .arg(m_steps[m_next].description)
                       .arg(timeoutMs);
    return done;
}
