#ifndef CUEVENTWAIT_H
#define CUEVENTWAIT_H

#include <functional>

// The program's blocking waits (the device-list query, a driver's answer wait) run
// the event loop, so they can nest. This counts how deep they are nested; the waits
// themselves block in the event loop instead of spinning.
namespace cuEventWait {

int depth();
int maxDepth();
void resetMaxDepth();

// Marks one running wait for the lifetime of the object.
class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

// Processes events of all kinds for timeoutMs milliseconds, sleeping in the event
// loop between them; returns at once when timeoutMs is 0 or less.
void processEventsFor(int timeoutMs);
// The same, but ends as soon as done() holds (checked first and after each round of
// events); true when it held.
bool processEventsUntil(int timeoutMs, const std::function<bool()> &done);

} // namespace cuEventWait

#endif // CUEVENTWAIT_H
