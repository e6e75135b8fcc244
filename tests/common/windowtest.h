#ifndef WINDOWTEST_H
#define WINDOWTEST_H

#include "sim/simthread.h"
#include "tests/common/qmlwindow.h"
#include "tests/common/scriptedpeer.h"
#include "tests/common/testsupport.h"

#include <QObject>
#include <QTest>
#include <memory>

// Runs a fixture step (start the unit, open the window) and ends the test at once
// when the step failed, instead of going on with half a fixture.
#define FIXTURE(step)                                                                              \
    do {                                                                                           \
        step;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

// Base of the tests that drive the real main window: a settings store of their own,
// the simulated unit or a scripted peer at the remembered address, and a check
// after every test that the QML engine printed no warning.
class WindowTest : public QObject
{
    Q_OBJECT

protected slots:
    void init();
    void cleanup();

protected:
    // Starts the unit at config's address and makes it the panel's remembered one.
    void startSimulator(const simConfig &config);
    // A scripted unit: reply is its device list; responder answers the frames.
    void startPeer(const QHostAddress &address, const QByteArray &deviceList,
                   const PeerResponder &responder);
    // Loads the main window; with entry >= 0 also chooses that drawer entry.
    void openWindow(int entry = -1);
    // The frames with this command code the unit has logged, as wire::frame lines.
    QStringList framesWith(int command);

    testSupport::IsolatedSettings m_settings;
    std::unique_ptr<testSupport::MessageLog> m_log;
    std::unique_ptr<simThread> m_sim;
    std::unique_ptr<ScriptedPeer> m_peer;
    std::unique_ptr<QmlWindow> m_window;
};

#endif // WINDOWTEST_H
