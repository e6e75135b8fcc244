#ifndef POSIXSIGNALNOTIFIER_H
#define POSIXSIGNALNOTIFIER_H

#include <QObject>

#include <csignal>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

// POSIX signals as an event of the Qt event loop, through a self-pipe: the handler
// only records the signal and writes a byte to a non-blocking socket pair, keeping
// errno; the event loop reads the pair and emits caught(). A signal that was ignored
// when the process started (SIGHUP under nohup) stays ignored. One instance per
// process; its end puts the signals' earlier actions back.
class posixSignalNotifier : public QObject
{
    Q_OBJECT
public:
    explicit posixSignalNotifier(std::initializer_list<int> signalNumbers,
                                 QObject *parent = nullptr);
    ~posixSignalNotifier() override;

    // False when no socket pair could be made: the signals keep their actions.
    bool isActive() const { return m_notifier != nullptr; }
    // The signals this instance catches (those not ignored at the start).
    const std::vector<int> &caughtSignals() const { return m_caught; }

    // The first signal the instance caught, 0 while none came.
    static int first();
    // Signals the instance caught so far.
    static int count();

signals:
    // After one or more signals; carries the first one caught.
    void caught(int signalNumber);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr; // owned (QObject child)
    std::vector<int> m_caught;
    std::vector<struct sigaction> m_before; // m_caught's actions before, put back at the end
};

#endif // POSIXSIGNALNOTIFIER_H
