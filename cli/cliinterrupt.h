#ifndef CLIINTERRUPT_H
#define CLIINTERRUPT_H

#include <QObject>

class posixSignalNotifier;

// Ctrl-C (SIGINT), SIGTERM and SIGHUP as an event (see posixSignalNotifier). Commands
// look at requested() between their exchanges, so none is cut off halfway, and
// sleep() ends early when a signal comes. A signal that was ignored when cuctl
// started stays ignored.
class cliInterrupt : public QObject
{
    Q_OBJECT
public:
    // Catches the signals from now on; one instance per process.
    explicit cliInterrupt(QObject *parent = nullptr);
    ~cliInterrupt() override;

    // The first signal caught, 0 while none came.
    static int signal();
    static bool requested() { return signal() != 0; }
    // Signals caught so far: an exchange that sees it grow gives up its retries.
    static int count();
    // The instance, null when there is none.
    static cliInterrupt *instance();

    // Serves events for ms milliseconds; false as soon as a signal has come.
    bool sleep(int ms);

signals:
    void interrupted(int signal);

private:
    posixSignalNotifier *m_signals; // owned (QObject child)
};

#endif // CLIINTERRUPT_H
