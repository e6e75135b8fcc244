#ifndef USERSCRIPT_H
#define USERSCRIPT_H

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

// Plays a user's steps into the window from timers, a step per tick. When a step's
// event makes the panel wait for a module, the next step comes in the middle of that
// wait (its event loop runs the timers), as a real user's next press or release does;
// it never comes in the event processing that sending a step's own events involves,
// so the steps keep their order. A step whose condition does not hold yet is tried
// again at the next tick.
class UserScript : public QObject
{
    Q_OBJECT

public:
    using Condition = std::function<bool()>;
    using Action = std::function<void()>;

    void add(const QString &description, const Condition &ready, const Action &act);
    void add(const QString &description, const Action &act) { add(description, nullptr, act); }
    void waitFor(const QString &description, const Condition &ready)
    {
        add(description, ready, nullptr);
    }

    // Plays every step; false, naming the step that did not come about, after timeoutMs.
    bool play(int timeoutMs, QString *failure);

private:
    void tick();

    struct Step
    {
        QString description;
        Condition ready;
        Action act;
    };
    std::vector<Step> m_steps;
    size_t m_next = 0;
    bool m_playing = false;
    int m_actingDepth = -1; // the panel's wait depth when the acting step began; -1: none
};

#endif // USERSCRIPT_H
