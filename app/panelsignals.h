#ifndef PANELSIGNALS_H
#define PANELSIGNALS_H

#include <QObject>
#include <QPointer>

class SspdMeasure;
class posixSignalNotifier;

// SIGTERM, SIGHUP and SIGINT end the panel as closing its window does: a ramp, sweep
// or unlatch under way is stopped first (a sweep ramps back to where it started) and
// the panel ends once it has, with 128 + the signal's number. A second signal stops
// that return where it is, as in cuctl. Each step is said on stderr. A signal that was
// ignored when the panel started (SIGHUP under nohup) stays ignored. One instance per
// process.
class PanelSignals : public QObject
{
    Q_OBJECT
public:
    explicit PanelSignals(QObject *parent = nullptr);

    // The runs to stop first; null (before the page's facade exists): none.
    void watch(SspdMeasure *measure);

signals:
    // Nothing drives the module any more: the panel may end with exitCode.
    void finished(int exitCode);

private:
    void onSignal(int signalNumber);
    void endWhenIdle();

    posixSignalNotifier *m_signals; // owned (QObject child)
    QPointer<SspdMeasure> m_measure;
    int m_heard = 0; // signals acted on
    bool m_stoppedRun = false;
    bool m_ended = false;
};

#endif // PANELSIGNALS_H
