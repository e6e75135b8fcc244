#ifndef PAGECALLQUEUE_H
#define PAGECALLQUEUE_H

#include <QJSValue>
#include <QObject>

#include <deque>
#include <functional>

// The pages' calls into AppCore (a page's start-up, its polls, the user's changes)
// wait for the module while events keep flowing. Such a wait must never run while Qt
// is still delivering an input event (a press, a release, a focus change): the events
// that come during the wait would be delivered inside that delivery, and a button
// would miss its release and keep stepping. So an input handler only records what the
// user did, with call(), and the call runs once the event's delivery is over.
//
// Calls run one at a time, in order, never nested: one that comes while another runs
// or waits to run runs after it. A choice (a drawer entry, which replaces the page)
// runs once no call waits to run; a later choice replaces one that has not run yet.
// Polls run from their timers, and only when nothing runs or waits to run: a tick
// during a call is skipped, so a silent module cannot make the polls pile up.
//
// The work screen owns one and hands it to its pages as their property calls.
class PageCallQueue : public QObject
{
    Q_OBJECT
    // Nothing runs or waits to run.
    Q_PROPERTY(bool idle READ isIdle NOTIFY idleChanged)
    // A call runs (it may be waiting for its module).
    Q_PROPERTY(bool running READ isRunning NOTIFY idleChanged)
    // A choice waits to run.
    Q_PROPERTY(bool choicePending READ choicePending NOTIFY idleChanged)
    // Something else drives the module step by step (a ramp or a sweep): calls and
    // choices wait, and polls are skipped, until it is released.
    Q_PROPERTY(bool held READ isHeld WRITE setHeld NOTIFY idleChanged)

public:
    using Work = std::function<void()>;

    explicit PageCallQueue(QObject *parent = nullptr);

    bool isIdle() const { return !m_held && !m_running && m_calls.empty() && !m_choice; }
    bool isRunning() const { return m_running; }
    bool choicePending() const { return bool(m_choice); }
    bool isHeld() const { return m_held; }
    void setHeld(bool held);

    // From input handlers: work runs after the event's delivery, after the calls
    // before it.
    Q_INVOKABLE void call(const QJSValue &work);
    void call(Work work);
    // From timers: work runs now, as the one running call, if nothing runs or waits to
    // run; false, running nothing, otherwise.
    Q_INVOKABLE bool poll(const QJSValue &work);
    bool poll(const Work &work);
    // A drawer's choice: work runs after the calls that wait, in place of any choice
    // that has not run yet.
    Q_INVOKABLE void choose(const QJSValue &work);
    void choose(Work work);
    // The choice that has not run yet is not to run.
    Q_INVOKABLE void dropChoice();

signals:
    void idleChanged();

private:
    // A script's function as work; what it throws is said in the log, as the engine
    // would have said it.
    static Work fromScript(const QJSValue &work);
    struct State
    {
        bool idle;
        bool running;
        bool choice;
        bool held;
    };
    State state() const { return {isIdle(), m_running, choicePending(), m_held}; }
    // Emits idleChanged if the state is not the one before a change.
    void changed(const State &before);
    // Runs work as the one running call; before is the state before work was taken.
    void run(const Work &work, const State &before);
    // Runs what waits, after the delivery of the event being delivered.
    void schedule();
    void runWaiting();

    std::deque<Work> m_calls;
    Work m_choice;
    bool m_running = false;
    bool m_held = false;
    bool m_scheduled = false;
};

#endif // PAGECALLQUEUE_H
