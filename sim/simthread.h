#ifndef SIMTHREAD_H
#define SIMTHREAD_H

#include "simconfig.h"

#include <QMetaObject>
#include <QThread>
#include <functional>

class simControlUnit;

// Runs a simulated control unit on a thread of its own, for tests and tools that
// drive a client on their main thread. Every access goes through call(), which
// runs on the unit's thread and waits for the result.
class simThread
{
public:
    explicit simThread(const simConfig &config);
    ~simThread();
    simThread(const simThread &) = delete;
    simThread &operator=(const simThread &) = delete;

    bool start(QString *error = nullptr);
    void stop();

    template <typename F> auto call(F &&f) -> decltype(f(static_cast<simControlUnit *>(nullptr)))
    {
        using R = decltype(f(static_cast<simControlUnit *>(nullptr)));
        if constexpr (std::is_void_v<R>) {
            runBlocking([&] { f(m_unit); });
        } else {
            R result{};
            runBlocking([&] { result = f(m_unit); });
            return result;
        }
    }

private:
    void runBlocking(const std::function<void()> &work);

    simConfig m_config;
    QThread m_thread;
    simControlUnit *m_unit = nullptr;
};

#endif // SIMTHREAD_H
