/*
 * Types into the sweep view of the real main window and reads back what reached a simulated
 * module. startModule() starts the simulator that moduleSetpoint() and currentWrites() query, and
 * openPage() opens the window the typing helpers click in, so both must run before those helpers.
 */
#include "sweeppagetest.h"

#include "app/appcore.h"
#include "sim/simsspdmodule.h"
#include "sim/simthread.h"
#include "tests/common/qmlwindow.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtEndian>
#include <QtTest>

#include <cstring>

void SweepPageTest::useOwnFolders()
{
    qputenv("XDG_DATA_HOME", m_data.path().toLocal8Bit());
    // Lies inside m_data, so it goes away together with that temporary folder.
    QVERIFY(QDir().mkpath(m_data.filePath(QStringLiteral("runtime"))));
    qputenv("XDG_RUNTIME_DIR", m_data.filePath(QStringLiteral("runtime")).toLocal8Bit());
}

void SweepPageTest::leaveOwnFolders()
{
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
}

void SweepPageTest::startModule(testSupport::Group group, double startCurrent,
                                double criticalCurrent)
{
    simConfig config;
    config.listenAddress = testSupport::loopback(group, 1);
    FIXTURE(WindowTest::startSimulator(config));
    m_sim->sspd(3, [startCurrent, criticalCurrent](simSspdModule *m) {
        m->setSwitch(simSspdModule::shortEnableMask, false);
        m->setCriticalCurrent(criticalCurrent);
        // Changing a copy of the current parameters leaves all but timeConst as they were.
        simSspdModule::Params params = m->params();
        params.timeConst = 0.05f;
        m->setParams(params);
        m->setCurrentSetpoint(startCurrent);
    });
}

void SweepPageTest::openPage()
{
    FIXTURE(openWindow(0));
    QVERIFY(page());
    QTRY_VERIFY(rowPart(QStringLiteral("timeOut"), QStringLiteral("textInput")));
    QTRY_VERIFY(workIdle());
}

SspdMeasure *SweepPageTest::measure() const
{
    return m_window->appCore()->sspdMeasure();
}

QQuickItem *SweepPageTest::part(const QString &name) const
{
    return m_window->item(name);
}

void SweepPageTest::typeInto(QQuickItem *field, const QString &text)
{
    QVERIFY(field);
    m_window->click(field);
    QTRY_VERIFY(field->hasActiveFocus());
    QWindow *window = m_window->window();
    // Key events go to the window's focus item, hence the wait above; select-all and Delete empty
    // the field, or the new text would join the old.
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_Delete);
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

void SweepPageTest::planSweep(const QString &from, const QString &to, const QString &step)
{
    m_window->click(part(QStringLiteral("sweepButton")));
    // The fields are clicked where they lie in the window, so the view has to show first.
    QTRY_VERIFY(part(QStringLiteral("sweepView"))->isVisible());
    FIXTURE(typeInto(part(QStringLiteral("sweepFrom")), from));
    FIXTURE(typeInto(part(QStringLiteral("sweepTo")), to));
    FIXTURE(typeInto(part(QStringLiteral("sweepStep")), step));
}

float SweepPageTest::moduleSetpoint() const
{
    return float(m_sim->sspd(3, [](simSspdModule *m) { return m->currentSetpoint(); }));
}

QVector<float> SweepPageTest::currentWrites() const
{
    QVector<float> writes;
    for (const simFrameRecord &frame : m_sim->frames()) {
        // A frame with code 18 but without four data bytes is passed over.
        if (frame.address == 3 && frame.command == 18 && frame.data.size() == 4) {
            float value = 0.0f;
            // The bytes 00 00 80 3F give the bits 0x3F800000, which memcpy turns into 1.0 without
            // an aliasing cast.
            const quint32 bits = qFromLittleEndian<quint32>(frame.data.constData());
            std::memcpy(&value, &bits, sizeof value);
            writes << value;
        }
    }
    return writes;
}
