/*
 * Relays caught signals as a Qt signal and offers a wait that they cut short. The signal number
 * and count live in posixSignalNotifier's static state, so they can be read without an instance.
 */
#include "cliinterrupt.h"

#include "posix/posixsignalnotifier.h"

#include <QEventLoop>
#include <QTimer>

#include <csignal>

namespace {

cliInterrupt *g_instance = nullptr;

} // namespace

cliInterrupt::cliInterrupt(QObject *parent)
    : QObject(parent), m_signals(new posixSignalNotifier({SIGINT, SIGTERM, SIGHUP}, this))
{
    connect(m_signals, &posixSignalNotifier::caught, this, &cliInterrupt::interrupted);
    // With an inactive notifier, instance() stays null.
    if (m_signals->isActive())
        g_instance = this;
}

cliInterrupt::~cliInterrupt()
{
    if (g_instance == this)
        g_instance = nullptr;
}

int cliInterrupt::signal()
{
    return posixSignalNotifier::first();
}

int cliInterrupt::count()
{
    return posixSignalNotifier::count();
}

cliInterrupt *cliInterrupt::instance()
{
    return g_instance;
}

bool cliInterrupt::sleep(int ms)
{
    // A signal caught earlier will not emit interrupted() again, so the loop below would run its
    // full time.
    if (requested())
        return false;
    if (ms > 0) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &cliInterrupt::interrupted, &loop, &QEventLoop::quit);
        timer.start(ms);
        loop.exec();
    }
    return !requested();
}
