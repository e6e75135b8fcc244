#ifndef CLIRAMP_H
#define CLIRAMP_H

#include "measure/msengine.h"

#include "drivers/ckx7sdm0driver.h"

#include <QObject>

#include <functional>

class cliConnection;

// cuctl's side of the measurement engine (msEngine), which moves an SSPD module's bias
// current safely: it runs the engine with an event loop until it ends, makes a signal
// (Ctrl-C, SIGTERM, SIGHUP) its stop, and says on stderr what happens as cuctl does.
// Every message is said as it happens, so a failure comes before what its restore
// says.
class cliRamp : public QObject
{
    Q_OBJECT
public:
    cliRamp(cliConnection &unit, cKx7SdM0Driver *driver, QObject *parent = nullptr);

    // exitOk for a reading that can be judged; exitRefused, reported, for a voltage or
    // a threshold that is not a number, which no latch check can trust.
    static int judgeable(quint8 address, const KX7SDM0V1_Data_t &data, float threshold);

    // From the current of the last data read to target; rate 0 is one step. exitOk,
    // exitLatched (the current set to zero), an exchange's failure, exitRefused for a
    // step the module does not take (written again first, within the unit's attempts)
    // or a reading that cannot be judged, or the signal's code when one came during the
    // move (the current then stays at the last step, reported); a signal that came
    // before the move does not stop it. A step not taken is put back, ramped, to the
    // current before, and where the current ends is said. why names the move in
    // messages.
    int move(double target, double rate, const QString &why);

    // The sweep: point() gets each measured point and returns false when its row could
    // not be written (the sweep then stops as on a signal); pointsEnded() runs once the
    // points are over, before the restore. A signal that came before it stops it at once.
    msOutcome sweep(const msSweepPlan &plan, const std::function<bool(const msPoint &)> &point,
                    const std::function<void()> &pointsEnded);
    // Of the last run: the exit code of what ended it (exitOk when it went through), and
    // of a sweep's restore; the message of the failure that ended the points.
    int code() const { return m_code; }
    int restoreCode() const { return m_restoreCode; }
    QString cause() const { return m_cause; }

private:
    msOutcome run(const std::function<bool()> &start, bool stopAtOnce);
    void onStage(msEngine::Stage stage);
    void onFailed(const cuExchange &result, msOutcome::Exchange which, bool stopped);
    void onMoveStopped(msEngine::Stage stage, int point, float current);
    void onFinished(const msOutcome &outcome);
    // A failure the engine judged (not an exchange's), said once; its exit code.
    int refusal(msOutcome::Failure failure, const msOutcome &outcome);
    void setCode(int code);
    QString why(msEngine::Stage stage, int point) const;

    cliConnection &m_unit;
    cKx7SdM0Driver *const m_driver; // not owned: the connection's
    msEngine m_engine;
    QString m_why;
    bool m_move = false; // a move, not a sweep
    float m_threshold = 0.0f;
    bool m_restoring = false;
    bool m_pointsEnded = false;
    int m_signalsAtMove = 0;
    int m_code = 0;
    int m_restoreCode = 0;
    QString m_cause;
    std::function<bool(const msPoint &)> m_point;
    std::function<void()> m_pointsEndedCall;
};

#endif // CLIRAMP_H
