/*
 * Runs queued work one piece at a time from the event loop. call() and choose() store work and
 * post runWaiting() through schedule(); runWaiting() takes one piece and hands it to run(), which
 * posts the next turn if something still waits. poll() goes straight to run() when idle. Methods
 * that change the state take a snapshot first and give it to changed(), so idleChanged goes out
 * only on a real difference.
 */
#include "pagecallqueue.h"

#include <QDebug>

#include <utility>

PageCallQueue::PageCallQueue(QObject *parent) : QObject(parent) {}

PageCallQueue::Work PageCallQueue::fromScript(const QJSValue &work)
{
    // A value that cannot be called still becomes work, which does nothing: an empty function
    // would throw when run.
    if (!work.isCallable()) {
        qWarning() << "PageCallQueue: not a function:" << work.toString();
        return [] {};
    }
    return [fn = QJSValue(work)]() mutable {
        const QJSValue result = fn.call();
        if (result.isError())
            qWarning().noquote() << QStringLiteral("%1:%2: %3")
                                        .arg(result.property(QStringLiteral("fileName")).toString())
                                        .arg(result.property(QStringLiteral("lineNumber")).toInt())
                                        .arg(result.toString());
    };
}

void PageCallQueue::call(const QJSValue &work)
{
    call(fromScript(work));
}

void PageCallQueue::call(Work work)
{
    const State before = state();
    m_calls.push_back(std::move(work));
    changed(before);
    schedule();
}

bool PageCallQueue::poll(const QJSValue &work)
{
    return isIdle() && poll(fromScript(work));
}

bool PageCallQueue::poll(const Work &work)
{
    if (!isIdle())
        return false;
    run(work, state());
    return true;
}

void PageCallQueue::choose(const QJSValue &work)
{
    choose(fromScript(work));
}

void PageCallQueue::choose(Work work)
{
    const State before = state();
    m_choice = std::move(work);
    changed(before);
    schedule();
}

void PageCallQueue::dropChoice()
{
    const State before = state();
    m_choice = nullptr;
    changed(before);
}

void PageCallQueue::setHeld(bool held)
{
    if (held == m_held)
        return;
    const State before = state();
    m_held = held;
    changed(before);
    // What waited runs now, after this event's delivery.
    if (!held && !isIdle())
        schedule();
}

void PageCallQueue::run(const Work &work, const State &before)
{
    Q_ASSERT(!m_running);
    m_running = true;
    changed(before);
    work();
    // Taken afresh, since work may have queued calls, set a choice or changed the hold while it
    // ran.
    const State during = state();
    m_running = false;
    changed(during);
    // What came in while it waited runs next, after this event's delivery too.
    if (!isIdle())
        schedule();
}

void PageCallQueue::schedule()
{
    // Requests made before delivery share one posted event: three calls in a row post one
    // runWaiting(), and run() posts again for the second and the third.
    if (m_scheduled)
        return;
    m_scheduled = true;
    // A posted event: delivered once the event being delivered now is over.
    QMetaObject::invokeMethod(this, &PageCallQueue::runWaiting, Qt::QueuedConnection);
}

void PageCallQueue::runWaiting()
{
    m_scheduled = false;
    // Inside a running call's wait: that call takes them up when it ends; while held,
    // the release does.
    if (m_running || m_held)
        return;
    const State before = state();
    if (!m_calls.empty()) {
        // Moved out and popped before it runs, so calls added meanwhile find the queue consistent.
        // The snapshot still counts it as waiting, which lets run() tell both changes in one
        // signal.
        const Work work = std::move(m_calls.front());
        m_calls.pop_front();
        run(work, before);
    } else if (m_choice) {
        // Emptied before the work runs, so a choice made during it is kept for the next turn.
        const Work work = std::exchange(m_choice, nullptr);
        run(work, before);
    }
}

void PageCallQueue::changed(const State &before)
{
    const State now = state();
    if (now.idle != before.idle || now.running != before.running || now.choice != before.choice ||
        now.held != before.held)
        emit idleChanged();
}
