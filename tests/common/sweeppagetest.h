#ifndef SWEEPPAGETEST_H
#define SWEEPPAGETEST_H

#include "tests/common/loopbackgroups.h"
#include "tests/common/sspdpagetest.h"

#include <QString>
#include <QTemporaryDir>
#include <QVector>

class QQuickItem;
class SspdMeasure;

// Base of the tests of the SSPD page's ramps and sweeps in the real main window,
// against the simulated unit: its module, the sweep view typed into as a user does,
// and the currents that reached the wire.
class SweepPageTest : public SspdPageTest
{
    Q_OBJECT

protected:
    // Saved sweeps go below the panel's log folder, here a temporary one, and the
    // runtime folder is the run's own; for initTestCase and cleanupTestCase.
    void useOwnFolders();
    void leaveOwnFolders();

    // A module at 3 biased at startCurrent, not shorted, its gate short so that points
    // are quick, on the simulator at the group's first address.
    void startModule(testSupport::Group group, double startCurrent, double criticalCurrent = 20e-6);
    void openPage();
    SspdMeasure *measure() const;
    QQuickItem *part(const QString &name) const;
    // Real clicks into a field, its text replaced by text.
    void typeInto(QQuickItem *field, const QString &text);
    // The sweep view opened, from..to in steps of step (µA) typed in.
    void planSweep(const QString &from, const QString &to, const QString &step);
    float moduleSetpoint() const;
    // The currents written with code 18, in order.
    QVector<float> currentWrites() const;

    QTemporaryDir m_data;
};

#endif // SWEEPPAGETEST_H
