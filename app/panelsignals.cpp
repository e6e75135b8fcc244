/*
 * Turns the first caught signal into an orderly end: a run in progress is told to stop, and
 * finished() goes out once the watched measure is idle. A signal and a stateChanged of the measure
 * lead to the same idle check, so the end comes at once or when the run has wound down. The count
 * of signals heard and the ended flag keep repeats from acting twice.
 */
#include "panelsignals.h"

#include "app/sspdmeasure.h"
#include "posix/posixsignalnotifier.h"

#include <QDebug>

#include <csignal>
#include <cstring>

namespace {

QString named(int signalNumber)
{
    return QStringLiteral("%1 (signal %2)")
        .arg(QString::fromLocal8Bit(::strsignal(signalNumber)))
        .arg(signalNumber);
}

} // namespace

PanelSignals::PanelSignals(QObject *parent)
    : QObject(parent), m_signals(new posixSignalNotifier({SIGINT, SIGTERM, SIGHUP}, this))
{
    connect(m_signals, &posixSignalNotifier::caught, this, &PanelSignals::onSignal);
}

void PanelSignals::watch(SspdMeasure *measure)
{
    if (m_measure)
        disconnect(m_measure, nullptr, this, nullptr);
    m_measure = measure;
    if (m_measure)
        connect(m_measure, &SspdMeasure::stateChanged, this, &PanelSignals::endWhenIdle);
}

void PanelSignals::onSignal(int signalNumber)
{
    // The count, not the number of calls, decides: if two signals are in before the first call, it
    // reads 2, stores 2 and handles both, and a further call that still reads 2 returns here.
    const int count = posixSignalNotifier::count();
    if (count <= m_heard || m_ended)
        return;
    const bool first = m_heard == 0;
    m_heard = count;
    const bool running = m_measure && m_measure->busy();
    if (first) {
        if (running) {
            qInfo().noquote() << QStringLiteral(
                                     "zentrivo: %1: stopping the %2 first (a sweep ramps back to "
                                     "where it started); a second signal stops that where it is")
                                     .arg(named(signalNumber), m_measure->work());
            // Set before stop(), so that a stateChanged raised inside that call already finds it.
            m_stoppedRun = true;
            m_measure->stop();
        }
        // Two signals in one go stop the return as well.
        if (count == 1) {
            endWhenIdle();
            return;
        }
    }
    if (running) {
        qInfo().noquote() << QStringLiteral("zentrivo: a second signal: the %1 stops where it is")
                                 .arg(m_measure->work());
        m_measure->stop();
    }
    endWhenIdle();
}

void PanelSignals::endWhenIdle()
{
    if (m_heard == 0 || m_ended)
        return;
    // A run stopped is over once its ending is told.
    if (m_measure && (m_measure->busy() || (m_stoppedRun && m_measure->stopping()))) {
        // Started while the signal came (its module still being read): stopped now.
        if (!m_measure->stopping())
            m_measure->stop();
        return;
    }
    m_ended = true;
    // The first signal sets the status even if a different one followed: SIGINT (2) gives 130,
    // SIGTERM (15) gives 143.
    const int code = 128 + posixSignalNotifier::first();
    if (m_stoppedRun)
        qInfo().noquote() << QStringLiteral("zentrivo: %1").arg(m_measure->message());
    qInfo().noquote() << QStringLiteral("zentrivo: %1: ending, exit status %2")
                             .arg(named(posixSignalNotifier::first()))
                             .arg(code);
    emit finished(code);
}
