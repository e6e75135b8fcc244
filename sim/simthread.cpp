/*
 * Owns a control unit that lives on a thread of its own and lets the caller use it as if it were
 * local. m_unit doubles as the running flag: start() sets it, stop() clears it, and while it is
 * null the forwarded calls do nothing and return a default value such as 0 or an empty list.
 * Nearly everything passes through runBlocking(), which holds the caller until the unit's thread
 * has done the work. waitFor() is different: it keeps the caller's event loop turning while
 * signals arrive from the unit.
 */
#include "simthread.h"

#include "simmodule.h"

#include <QEventLoop>
#include <QTimer>

simThread::simThread(const simConfig &config) : m_config(config) {}

// Needed because destroying a QThread that still runs ends the program.
simThread::~simThread()
{
    stop();
}

bool simThread::start(QString *error)
{
    // A second start changes nothing and counts as a success.
    if (m_unit)
        return true;
    m_unit = new simControlUnit(m_config);
    // A QObject can only be pushed away from the thread it lives on, so this is done here by the
    // creating thread. The objects that listen() creates later then belong to the unit's thread.
    m_unit->moveToThread(&m_thread);
    m_thread.start();
    bool listening = false;
    QString message;
    runBlocking([&] { listening = m_unit->listen(&message); });
    if (!listening) {
        // Takes the unit and the thread down again, so that isRunning() is false after a failure
        // and start() may be tried anew.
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
    // Cleared only after the work above, since runBlocking() skips its work when m_unit is null.
    m_unit = nullptr;
    m_thread.quit();
    m_thread.wait();
}

quint16 simThread::port()
{
    return call([](simControlUnit *unit) { return unit->port(); });
}

QVector<simFrameRecord> simThread::frames()
{
    return call([](simControlUnit *unit) { return unit->frames(); });
}

QVector<simFrameRecord> simThread::replies()
{
    return call([](simControlUnit *unit) { return unit->replies(); });
}

int simThread::frameCount()
{
    return call([](simControlUnit *unit) { return unit->frameCount(); });
}

int simThread::queryCount()
{
    return call([](simControlUnit *unit) { return unit->queryCount(); });
}

void simThread::clearLog()
{
    call([](simControlUnit *unit) { unit->clearLog(); });
}

bool simThread::waitForFrames(int count, int timeoutMs)
{
    return waitFor(count, timeoutMs, true);
}

bool simThread::waitForQueries(int count, int timeoutMs)
{
    return waitFor(count, timeoutMs, false);
}

// The flag chooses what is counted: frames if true, queries if false. A unit that does not run
// gives false at once.
bool simThread::waitFor(int count, int timeoutMs, bool frames)
{
    if (!m_unit)
        return false;
    QEventLoop loop;
    bool reached = false;
    // The connection has the loop as its context, so this runs on the caller's thread though the
    // signal comes from the unit's. The flag therefore needs no lock.
    auto check = [&](int seen) {
        if (seen >= count) {
            reached = true;
            loop.quit();
        }
    };
    // Connected before the first look, so no frame can slip between the two.
    const QMetaObject::Connection connection =
        frames ? QObject::connect(m_unit, &simControlUnit::framesLogged, &loop, check)
               : QObject::connect(m_unit, &simControlUnit::queryReceived, &loop, check);
    if ((frames ? frameCount() : queryCount()) >= count) {
        QObject::disconnect(connection);
        return true;
    }
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    QObject::disconnect(connection);
    // The time-out may end the loop while a signal still waits in its queue, so the count is
    // looked at once more.
    return reached || (frames ? frameCount() : queryCount()) >= count;
}

void simThread::setFault(int target, const simFault &fault)
{
    call([&](simControlUnit *unit) { unit->setFault(target, fault); });
}

// On a stopped unit this returns false and leaves the error text untouched.
bool simThread::setFault(const QString &spec, QString *error)
{
    return call([&](simControlUnit *unit) { return unit->setFault(spec, error); });
}

void simThread::clearFault(int target, simFault::Kind kind)
{
    call([&](simControlUnit *unit) { unit->clearFault(target, kind); });
}

void simThread::clearFaults()
{
    call([](simControlUnit *unit) { unit->clearFaults(); });
}

void simThread::setClockMode(simClock::Mode mode)
{
    call([mode](simControlUnit *unit) { unit->setClockMode(mode); });
}

void simThread::advance(double seconds)
{
    call([seconds](simControlUnit *unit) { unit->advance(seconds); });
}

void simThread::setDeviceListReply(const QByteArray &reply)
{
    call([&](simControlUnit *unit) { unit->setDeviceListReply(reply); });
}

void simThread::clearDeviceListReply()
{
    call([](simControlUnit *unit) { unit->clearDeviceListReply(); });
}

QString simThread::deviceList()
{
    return call([](simControlUnit *unit) { return unit->deviceList(); });
}

int simThread::clientCount()
{
    return call([](simControlUnit *unit) { return unit->clientCount(); });
}

int simThread::connectionCount()
{
    return call([](simControlUnit *unit) { return unit->connectionCount(); });
}

void simThread::dropClients()
{
    call([](simControlUnit *unit) { unit->dropClients(); });
}

void simThread::pushFrame(quint8 address, quint8 command, const QByteArray &data)
{
    call([&](simControlUnit *unit) { unit->pushFrame(address, command, data); });
}

QByteArray simThread::request(quint8 address, quint8 command, const QByteArray &data)
{
    return call([&](simControlUnit *unit) {
        simModule *m = unit->module(address);
        // An address without a module gives the same empty array as a stopped unit or a reply
        // without data.
        return m ? m->handleRequest(command, data) : QByteArray();
    });
}

// Must not be called from the unit's own thread: a blocking queued call to the same thread waits
// for itself forever. Because the caller waits, the work may capture its local variables by
// reference.
void simThread::runBlocking(const std::function<void()> &work)
{
    if (!m_unit)
        return;
    QMetaObject::invokeMethod(m_unit, work, Qt::BlockingQueuedConnection);
}
