#include "cueventwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace {
int g_depth = 0;
int g_maxDepth = 0;
} // namespace

namespace cuEventWait {

int depth()
{
    return g_depth;
}

int maxDepth()
{
    return g_maxDepth;
}

void resetMaxDepth()
{
    g_maxDepth = g_depth;
}

Scope::Scope()
{
    ++g_depth;
    g_maxDepth = std::max(g_maxDepth, g_depth);
}

Scope::~Scope()
{
    --g_depth;
}

void processEventsFor(int timeoutMs)
{
    processEventsUntil(timeoutMs, [] { return false; });
}

bool processEventsUntil(int timeoutMs, const std::function<bool()> &done)
{
    if (done())
        return true;
    if (timeoutMs <= 0)
        return false;
    Scope scope;
    QElapsedTimer elapsed;
    elapsed.start();
    // The timer only wakes the blocked event loop at the deadline; the elapsed time
    // decides, so a wake-up consumed by a nested wait does no harm.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    for (qint64 left = timeoutMs; left > 0; left = timeoutMs - elapsed.elapsed()) {
        if (!wake.isActive())
            wake.start(int(left));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (done())
            return true;
    }
    return false;
}

} // namespace cuEventWait
