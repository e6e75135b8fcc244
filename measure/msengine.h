#ifndef MSENGINE_H
#define MSENGINE_H

#include "measure/msoutcome.h"
#include "measure/mspoint.h"
#include "measure/mssweepplan.h"

#include "drivers/ckx7sdm0driver.h"
#include "drivers/cuexchange.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Moves an SSPD module's bias current and measures with it: a ramp to a target, a sweep
// over a plan's points, and the unlatch of a latched wire. It runs on the event loop,
// one exchange per step: each step is started by a timer after the previous one has
// returned, and the waits between steps (the ramp's pace, a dwell, the unlatch's
// wait) are that timer, so a stop() made meanwhile is seen before the next exchange.
// No exchange runs inside a call of the caller's: start...() and stop() only record.
//
// A ramp goes in steps of at most rampStep (with the auto-reset on, up to
// rampStepAutoReset where the link is slower than the rate), paced from its start,
// each step a write and a read. Every write is checked by its read-back: the module
// holds the current written, or its auto-reset holds zero; one not taken is written
// again within the attempts. After every read the latch rule
// (cKx7SdM0Settings::latched) is applied: a latched wire gets the current zero at once
// (a write no stop cuts short), and the work ends there; with the auto-reset on, a
// latch above the module's threshold is the module's own to recover. A reading whose
// voltage or threshold is not a number cannot be judged and ends the work (with the
// auto-reset off).
//
// A sweep moves to its first point at the plan's rate, then for each point writes it
// (ramping to one farther than a ramp step), waits the dwell, reads and reports it.
// However it ends but by a latch (done, a failure, a stop), it ramps back to the
// current it started from; a stop during that return leaves the current where it is.
// A ramp and an unlatch stop where they are. A ramp whose step the module does not take
// (answered, but another current held, after the attempts) ramps back to the current
// it started from, as a sweep's restore (at putBackRate when the ramp had none).
//
// The module is the run's alone: every reading must show the switches as the run
// found them, and a sweep's point the current the run set (or the auto-reset's zero).
// Another client's change ends the work as disturbed, with no restore: nothing more is
// written over it.
//
// The engine drives the driver it is given (not owned) from its last data and
// parameter records, which the caller has read: the start current, the auto-reset
// switch, its threshold and the time constant come from them. The signals come from
// inside the engine's steps: a slot may stop or start it, but deletes it only later
// (deleteLater()).
class msEngine : public QObject
{
    Q_OBJECT
public:
    enum class Stage
    {
        idle,
        toFirstPoint, // a sweep's move to its first point
        toPoint,      // a sweep's ramped move to a point far from the last
        dwelling,     // at a sweep's point: written, waiting for the dwell to read it
        ramping,      // a ramp, or an unlatch's way back to its set point
        restoring,    // a sweep's way back to its starting current
        zeroing,      // the current to zero: after a latch, or an unlatch's first step
        waiting,      // an unlatch's wait at zero, twice the time constant
        done          // finished() is emitted
    };
    Q_ENUM(Stage)

    // A ramp's largest step, and with the auto-reset on the largest one a slow link
    // may make it take (the module then catches a latch itself).
    static constexpr double rampStep = 0.1e-6;        // A
    static constexpr double rampStepAutoReset = 1e-6; // A
    // The put-back's rate after a one-write move that was not taken, as cuctl's ramps.
    static constexpr double putBackRate = 10e-6; // A/s

    explicit msEngine(cKx7SdM0Driver *driver, QObject *parent = nullptr);
    ~msEngine() override;

    // Each exchange's attempts (cuUnit::attempts by default), and the caller's reason to
    // give the rest up, asked after each attempt that did not count (a stop is always
    // one).
    void setAttempts(int attempts) { m_attempts = attempts; }
    void setGiveUp(const cuExchange::GiveUp &giveUp) { m_giveUp = giveUp; }

    bool isRunning() const { return m_stage != Stage::idle && m_stage != Stage::done; }
    Stage stage() const { return m_stage; }
    // The plan's point the sweep is at or moving to; -1 outside a sweep's points.
    int point() const { return m_point; }
    // The outcome so far (why the points ended, while a sweep restores); final at
    // finished().
    const msOutcome &outcome() const { return m_outcome; }

    // Each starts the work at the next turn of the event loop; false, and nothing
    // started, while one runs or for a plan without points or a value that is not a
    // number. rate in A/s; 0 moves in one write.
    bool startRamp(double target, double rate);
    bool startSweep(const msSweepPlan &plan);
    // The current to zero (read back), a wait of twice the time constant, a ramp back to
    // setpoint; false too when the time constant is not a positive number.
    bool startUnlatch(double setpoint, double rate);

    // The written current held by the reading, or zero held by the auto-reset.
    static bool holds(const KX7SDM0V1_Data_t &data, float written);

public slots:
    // Stops at the next safe point (between exchanges; an exchange under way gives up
    // its further attempts). A sweep then ramps back to its starting current; a second
    // stop during that return stops it where it is.
    void stop();

signals:
    void stageChanged(msEngine::Stage stage, int point);
    // Every data record read, as the driver's cell holds it.
    void readingTaken(const KX7SDM0V1_Data_t &data);
    void pointMeasured(const msPoint &point);
    // The module holds held, not the current written by the writes-th write of it,
    // which is written again (writes is below the attempts).
    void writeNotTaken(float held, float written, int writes);
    // An exchange came to nothing, before anything else is done about it (the restore
    // or the end); stopped: a stop came during it.
    void exchangeFailed(const cuExchange &result, msOutcome::Exchange which, bool stopped);
    // A stop ended a move (a ramp, a sweep's move to a point, or its restore) between
    // its steps; the current stays at current.
    void moveStopped(msEngine::Stage stage, int point, float current);
    // The end, once; the engine is idle again (stage() is done) and may be started anew.
    void finished(const msOutcome &outcome);

private:
    enum class Kind
    {
        ramp,
        sweep,
        unlatch
    };
    // What the next step does.
    enum class Next
    {
        moveStep,    // the next write of a move
        moveRewrite, // its write again, not taken
        moveRead,    // the read after a move's write
        pointWrite,  // a sweep's point written
        pointRead,   // a sweep's point read after its dwell
        restoreRead,
        zeroWrite, // after a latch
        unlatchZeroWrite,
        unlatchZeroRead,
        unlatchWait
    };
    struct Move
    {
        double start = 0.0;
        double target = 0.0;
        int steps = 1;
        double stepSeconds = 0.0;
        int maxJump = 1;
        int k = 0;
        float value = 0.0f; // of the step under way
        int writes = 0;
        int stopsBefore = 0; // only a stop after the move began ends it
        QElapsedTimer clock;
    };

    bool begin(Kind kind);
    void step();
    void schedule(int ms);
    void setStage(Stage stage);
    void beginMove(double target, Stage stage);
    void moveStep(bool again);
    void afterMoveRead();
    void moveDone();
    void stopMove();
    void beginPoint(int index);
    void writePoint();
    void afterPointRead();
    void afterUnlatchZeroRead();
    void beginRestore();
    // The work (or a sweep's restore) ended so: a sweep then restores, else finish().
    void ended(msOutcome::End end);
    void finish();
    void latched();
    bool sweepStopped();

    // One exchange; false, signalled and ended as the work says, when it failed.
    bool write(float value, msOutcome::Exchange which);
    bool read();
    bool exchangeOk(const cuExchange &result, bool read, msOutcome::Exchange which,
                    int stopsBefore);
    void failed(msOutcome::Failure failure);
    // Another client changed the module under the work: it ends, as it is.
    void disturbed(float expected);
    // After a read: false, and the work ended, when the reading cannot be judged or
    // shows a latch the engine must act on.
    bool judged(const KX7SDM0V1_Data_t &data);
    // With the auto-reset on, the module itself recovers a latch above its threshold.
    bool mustAct(const KX7SDM0V1_Data_t &data) const;
    cKx7SdM0Driver *const m_driver; // not owned
    int m_attempts;
    cuExchange::GiveUp m_giveUp;
    QTimer m_timer;
    bool m_inStep = false;
    int m_stopsSeen = 0; // at the start of the step under way

    Kind m_kind = Kind::ramp;
    Stage m_stage = Stage::idle;
    Next m_next = Next::moveStep;
    int m_stops = 0;
    int m_stopsAtRestore = 0;
    bool m_restoring = false;
    float m_threshold = 0.0f;
    msSweepPlan m_plan;
    double m_target = 0.0;
    double m_rate = 0.0;
    int m_point = -1;
    int m_pointWrites = 0;
    float m_beforePoint = 0.0f; // A: what the module held before the point's first write
    Move m_move;
    QElapsedTimer m_sweepClock;
    msOutcome m_outcome;
};

#endif // MSENGINE_H
