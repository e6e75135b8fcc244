#ifndef SIMTHREAD_H
#define SIMTHREAD_H

#include "simconfig.h"
#include "simcontrolunit.h"

#include <QThread>
#include <functional>
#include <type_traits>

class simSspdModule;
class simTemperatureModule;

// Runs a simulated control unit on a thread of its own, for tests and tools that
// drive a client on their main thread. Every access goes through call(), which runs
// on the unit's thread and waits for the result; the other members are shorthands.
//
//   simThread sim(config);
//   sim.start();
//   sim.setClockMode(simClock::Mode::manual);
//   sim.sspd(3, [](simSspdModule *m) { m->setCriticalCurrent(25e-6); });
//   sim.setFault(3, simFault::delay(700));
//   ... client traffic ...
//   sim.waitForFrames(2);
//   QCOMPARE(sim.frames().last().command, quint8(16));
class simThread
{
public:
    explicit simThread(const simConfig &config);
    ~simThread();
    simThread(const simThread &) = delete;
    simThread &operator=(const simThread &) = delete;

    bool start(QString *error = nullptr);
    void stop();
    bool isRunning() const { return m_unit != nullptr; }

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

    // Runs f with the module at an address (null when there is none of that kind).
    template <typename F> auto sspd(quint8 address, F &&f)
    {
        return call([&](simControlUnit *unit) { return f(unit->sspd(address)); });
    }
    template <typename F> auto temperature(quint8 address, F &&f)
    {
        return call([&](simControlUnit *unit) { return f(unit->temperature(address)); });
    }

    QHostAddress address() const { return m_config.listenAddress; }
    quint16 port();

    QVector<simFrameRecord> frames();
    QVector<simFrameRecord> replies(); // see simControlUnit::replies
    int frameCount();
    int queryCount();
    void clearLog();
    // Waits, serving the caller's event loop, until the unit has logged at least
    // count frames since the last clearLog(); false after timeoutMs without.
    bool waitForFrames(int count, int timeoutMs = 5000);
    bool waitForQueries(int count, int timeoutMs = 5000);

    void setFault(int target, const simFault &fault);
    bool setFault(const QString &spec, QString *error = nullptr);
    void clearFault(int target, simFault::Kind kind);
    void clearFaults();

    void setClockMode(simClock::Mode mode);
    void advance(double seconds);

    void setDeviceListReply(const QByteArray &reply);
    void clearDeviceListReply();
    QString deviceList();

    int clientCount();
    int connectionCount();
    void dropClients();
    void pushFrame(quint8 address, quint8 command, const QByteArray &data = QByteArray());
    // Sends one request straight to a module, past the network and the faults; the
    // reply's data.
    QByteArray request(quint8 address, quint8 command, const QByteArray &data = QByteArray());

private:
    void runBlocking(const std::function<void()> &work);
    bool waitFor(int count, int timeoutMs, bool frames);

    simConfig m_config;
    QThread m_thread;
    simControlUnit *m_unit = nullptr;
};

#endif // SIMTHREAD_H
