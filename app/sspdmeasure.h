#ifndef SSPDMEASURE_H
#define SSPDMEASURE_H

#include "app/rampsetting.h"
#include "measure/msengine.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

class AppCore;
class PlotSource;
class SweepSeries;
class cuBiasLock;

// The panel's ramps, I–V sweeps and unlatches of the SSPD module shown, each run by
// the measurement engine on the event loop, one exchange per step, while the page's
// polling pauses. The engine's readings reach the page as a poll's would. Each run
// holds the module's bias lock, as cuctl does, and refuses to start while another
// program holds it. The QML calls the start...() functions as page calls, never from
// an input handler; stop() only records, and may be called from anywhere.
//
// One instance, owned by AppCore, offered to QML as the singleton SspdMeasure in the
// module AppCore 1.0.
class SspdMeasure : public QObject
{
    Q_OBJECT
    // A ramp, sweep or unlatch runs: the engine drives the module.
    Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
    // What runs, or ran last: "sweep", "ramp", "unlatch"; "" before the first.
    Q_PROPERTY(QString work READ work NOTIFY stateChanged)
    // The engine's stage by its name ("dwelling", "restoring", ...), "" while idle.
    Q_PROPERTY(QString stage READ stage NOTIFY stateChanged)
    // The stage in words, with the point and the current it moves to.
    Q_PROPERTY(QString stageText READ stageText NOTIFY stateChanged)
    Q_PROPERTY(bool stopping READ stopping NOTIFY stateChanged)
    // How the last run ended, or why the last start was refused; "" while one runs.
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY stateChanged)
    // The work screen's notice while it runs.
    Q_PROPERTY(QString notice READ notice NOTIFY stateChanged)

    // The last sweep: its points measured and planned, its latch, and its curves
    // against the current set (voltage in V, count rate in Hz).
    Q_PROPERTY(int points READ points NOTIFY sweepChanged)
    Q_PROPERTY(int plannedPoints READ plannedPoints NOTIFY sweepChanged)
    Q_PROPERTY(bool sweepLatched READ sweepLatched NOTIFY sweepChanged)
    Q_PROPERTY(PlotSource *voltageSeries READ voltageSeries CONSTANT)
    Q_PROPERTY(PlotSource *rateSeries READ rateSeries CONSTANT)
    // The last sweep's result may be saved: it has ended with a point measured (and
    // stays so through the ramps and unlatches after it).
    Q_PROPERTY(bool canSave READ canSave NOTIFY sweepChanged)
    Q_PROPERTY(QString savedPath READ savedPath NOTIFY sweepChanged)
    // Where a finished sweep nobody saved went when a new sweep, another module or the
    // panel's end dropped it (or why it could not be kept); "" while none was.
    Q_PROPERTY(QString keptText READ keptText NOTIFY sweepChanged)

    // A run ended with a latch and set the current to zero: Unlatch brings it back to
    // unlatchTarget (A), the current it started from.
    Q_PROPERTY(bool zeroedByLatch READ zeroedByLatch NOTIFY stateChanged)
    Q_PROPERTY(double unlatchTarget READ unlatchTarget NOTIFY stateChanged)

    // The ramp setting of the module shown (RampSetting), read when its page opens.
    Q_PROPERTY(bool rampOn READ rampOn NOTIFY rampChanged)
    Q_PROPERTY(double rampRate READ rampRate NOTIFY rampChanged)
    Q_PROPERTY(QString rampProblem READ rampProblem NOTIFY rampChanged)
    Q_PROPERTY(QString rampFile READ rampFile NOTIFY rampChanged)
    // The file to use instead of the one read, in words; "" when it is the documented one.
    Q_PROPERTY(QString rampWarning READ rampWarning NOTIFY rampChanged)

public:
    // driver is core's SSPD driver (not owned): the engine drives it.
    SspdMeasure(AppCore *core, cKx7SdM0Driver *driver);
    ~SspdMeasure() override;

    bool busy() const { return m_engine->isRunning() || m_preparing; }
    QString work() const { return m_work; }
    QString stage() const;
    QString stageText() const { return m_stageText; }
    bool stopping() const { return m_stopping; }
    QString message() const { return m_message; }
    bool failed() const { return m_failed; }
    QString notice() const;
    int points() const { return m_points.size(); }
    int plannedPoints() const { return m_plan.setpoints.size(); }
    bool sweepLatched() const { return m_sweepLatched; }
    PlotSource *voltageSeries() const;
    PlotSource *rateSeries() const;
    bool canSave() const { return !busy() && !m_end.isEmpty() && !m_points.isEmpty(); }
    QString savedPath() const { return m_savedPath; }
    QString keptText() const { return m_keptText; }
    bool zeroedByLatch() const { return m_zeroedByLatch; }
    double unlatchTarget() const { return m_unlatchTarget; }
    bool rampOn() const { return m_ramp.on; }
    double rampRate() const { return m_ramp.rate; }
    QString rampProblem() const { return m_ramp.problem; }
    QString rampFile() const
    {
        return m_ramp.path.isEmpty() ? RampSetting::fileName() : m_ramp.path;
    }
    QString rampWarning() const { return m_ramp.warning; }

    // The page of the module at address opens: its ramp setting is read, and what
    // was measured on another module is forgotten.
    Q_INVOKABLE void openModule(int address);

    // The setpoints of a sweep from..to in steps of step (A, the step's sign follows),
    // or "" and the points from a file (one current a line, A or with a unit: 12.5uA;
    // # starts a comment), there and back when asked; why not, in words, in refusal.
    Q_INVOKABLE QVariantList planPoints(double from, double to, double step,
                                        const QString &pointsFile, bool thereAndBack);
    Q_INVOKABLE QString planRefusal(double from, double to, double step, const QString &pointsFile,
                                    bool thereAndBack);
    // The dwell the auto rule gives for the module's time constant (s); NaN while none.
    Q_INVOKABLE double autoDwell() const;

    // Page calls. A sweep over the plan; dwell in s, or below 0 for the auto rule.
    Q_INVOKABLE bool startSweep(int address, double from, double to, double step,
                                const QString &pointsFile, bool thereAndBack, double dwell);
    // A typed current or a step, ramped at the module's rate.
    Q_INVOKABLE bool startRamp(int address, double target);
    // The current to zero, twice the time constant there, back to target (A) ramped.
    Q_INVOKABLE bool startUnlatch(int address, double target);
    // A single write the module answered but did not take: the current it held before
    // is put back, ramped, and the page says so.
    void putBack(int address, double before, double written, double held);
    // Stops the run at its next safe point: a sweep then ramps back to where it
    // started (a second stop stops that too), a ramp or an unlatch stays where it is.
    Q_INVOKABLE void stop();
    // The user set a current of their own: no unlatch goes back to the run's start.
    Q_INVOKABLE void forgetLatch();

    // Where save() writes by default: the panel's log folder, named after the unit,
    // the module and the sweep's start.
    Q_INVOKABLE QString defaultSavePath() const;
    // The last sweep as CSV, cuctl's sweep format; false, said in message, when the
    // file cannot be written. path may be a file: URL (a file dialog's).
    Q_INVOKABLE bool save(const QString &path);
    // A finished sweep not saved yet goes to defaultSavePath() before it is dropped.
    void keepUnsaved();

    // Registers the singleton; appCoreType is AppCore's singleton type.
    static void registerQmlType(int appCoreType);

signals:
    void stateChanged();
    void sweepChanged();
    void rampChanged();

private:
    // Takes the module's bias lock and reads both its records; false, said in
    // message, when another program holds the lock or the module does not answer.
    bool prepare(int address, const QString &work);
    // The plan's setpoints, the file read once, within the lab's limits: empty, with
    // the reason in words, when there are none to sweep.
    QString readPlan(double from, double to, double step, const QString &pointsFile,
                     bool thereAndBack, QVector<double> *setpoints) const;
    // A ramp to target, or an unlatch back to it, checked and started.
    bool startMove(int address, double target, bool unlatch);
    void refuse(const QString &why);
    // Why value (A) may not be written to the module shown: not a value, or outside
    // the lab's limits for it; "" when it may.
    QString currentRefusal(double value) const;
    void released();
    // Another program's lock is held or released, as the page's poll found it.
    void onDrivenBy();
    void onStage(msEngine::Stage stage, int point);
    void onReading(const KX7SDM0V1_Data_t &data);
    void onPoint(const msPoint &point);
    void onExchangeFailed(const cuExchange &result, msOutcome::Exchange which, bool stopped);
    void onFinished(const msOutcome &outcome);
    // After a poll: an ending that says where the current was left is dropped once the
    // module's current is elsewhere.
    void followCurrent();
    QString ending(const msOutcome &outcome) const;
    static QString disturbance(const msOutcome &outcome);
    // The last sweep into path through a temporary file that replaces it only when
    // whole; false, with the reason, when it could not.
    bool writeSweep(const QString &path, QString *reason) const;
    static QString amps(double value);

    AppCore *m_core;          // not owned: the parent
    cKx7SdM0Driver *m_driver; // not owned: core's
    msEngine *m_engine;       // owned (QObject child)
    SweepSeries *m_voltage;   // owned (QObject child)
    SweepSeries *m_rate;      // owned (QObject child)
    std::unique_ptr<cuBiasLock> m_lock;
    RampSetting m_ramp;
    int m_address = -1;
    bool m_preparing = false;
    QString m_work;
    QString m_stageText;
    QString m_putBackCause; // why the ramp running puts a current back; empty for others
    bool m_stopping = false;
    QString m_message;
    bool m_failed = false;
    // The message is the refusal of another program's lock: it goes once that is released.
    bool m_lockRefused = false;
    bool m_zeroedByLatch = false;
    double m_unlatchTarget = 0.0;

    // The last sweep, for its file.
    msSweepPlan m_plan;
    QVector<msPoint> m_points;
    bool m_sweepLatched = false;
    QDateTime m_started;
    double m_sweepStart = 0.0; // A
    QString m_before;
    QString m_end;
    QString m_savedPath;
    QString m_keptText;
    double m_target = 0.0; // A: of the ramp or unlatch
    // The last run's ending and the current it says the module was left at.
    QString m_endingMessage;
    float m_endingCurrent = 0.0f;
};

#endif // SSPDMEASURE_H
