#include "simthread.h"

#include "simcontrolunit.h"

simThread::simThread(const simConfig &config) : m_config(config) {}

simThread::~simThread()
{
    stop();
}

bool simThread::start(QString *error)
{
    if (m_unit)
        return true;
    m_unit = new simControlUnit(m_config);
    m_unit->moveToThread(&m_thread);
    m_thread.start();
    bool listening = false;
    QString message;
    runBlocking([&] { listening = m_unit->listen(&message); });
    if (!listening) {
        stop();
        if (error)
            *error = message;
    }
    return listening;
}

void simThread::stop()
{
    if (!m_unit)
        return;
    simControlUnit *unit = m_unit;
    // Deleted on its own thread, by the thread's last round of deferred deletes.
    runBlocking([unit] {
        unit->close();
        unit->deleteLater();
    });
    m_unit = nullptr;
    m_thread.quit();
    m_thread.wait();
}

void simThread::runBlocking(const std::function<void()> &work)
{
    if (!m_unit)
        return;
    QMetaObject::invokeMethod(m_unit, work, Qt::BlockingQueuedConnection);
}
