/*
 * Checks the readings the temperature page displays and the command 25 frames it sends to switch a
 * module's sensor. A test first starts its peer, then opens the page, since the window needs
 * something to connect to. After that it reads item texts from the window, or frames and module
 * state from the peer. The display tests script the replies to command 16, while the switching
 * tests use the simulator, which keeps a sensor state that can be changed and read back.
 */
#include "sim/simtemperaturemodule.h"
#include "sim/simthread.h"
#include "tests/common/windowtest.h"
#include "tests/common/wire.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

// Builds the 28 data bytes of a command 16 reply: six floats, one byte and three bytes of padding.
// The third float is fixed because no text checked here depends on it. The page shows p minus n in
// millivolts, so the order of the last two arguments decides the sign.
QByteArray dataRecord(float temperature, float pressure, float sensorVoltage, float p, float n)
{
    return wire::f32(temperature) + wire::f32(pressure) + wire::f32(10e-6f) +
           wire::f32(sensorVoltage) + wire::f32(p) + wire::f32(n) + wire::u8(1) +
           QByteArray(3, '\0');
}

} // namespace

// The temperature page in the real main window against the simulated unit (or a
// scripted one, where exact readings matter).
class tst_TemperaturePage : public WindowTest
{
    Q_OBJECT

private slots:
    void showsReadings_data();
    void showsReadings();
    void initialTextsUntilFirstUpdate();
    void moreAndLess();
    void switchesSensorOnAgainWhenReportedOff();
    void nextModuleOnlyAfterOldOneIsOff();
    void closingTheProgramSwitchesSensorOff();

private:
    void startSimulator(const QVector<simModuleSpec> &modules);
    void startPeer(const PeerResponder &responder);
    void openPage(int entry = 0);
    QString text(const char *name) const
    {
        return m_window->item(QLatin1String(name))->property("text").toString();
    }
    // The frames come in the order they were sent, so comparing the whole list also checks the
    // sequence and that nothing extra was sent.
    QStringList commutatorFrames() { return framesWith(25); }
};

void tst_TemperaturePage::startSimulator(const QVector<simModuleSpec> &modules)
{
    simConfig config;
    config.listenAddress = testSupport::loopback(testSupport::Group::temperaturePage, 1);
    config.modules = modules;
    WindowTest::startSimulator(config);
}

void tst_TemperaturePage::startPeer(const PeerResponder &responder)
{
    // The device list names one module, at address 12, so the scripted replies have to carry that
    // address too.
    WindowTest::startPeer(testSupport::loopback(testSupport::Group::temperaturePage, 2),
                          "CU;<br>KX7TD address=12:\r\n", responder);
}

void tst_TemperaturePage::openPage(int entry)
{
    // A failed check leaves only this helper, not the test that called it, so callers wrap
    // openPage in FIXTURE as well.
    FIXTURE(openWindow(entry));
    QVERIFY(m_window->find(QStringLiteral("temperaturePage")));
}

void tst_TemperaturePage::showsReadings_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("texts");
    // Rounding in each text: 77.36 becomes 77.4, 950.46 becomes 950.5, 1.23456 becomes 1.235, and
    // 0.0125 - 0.01 V becomes 2.50 mV.
    QTest::newRow("cryostat") << dataRecord(77.36f, 950.46f, 1.23456f, 0.0125f, 0.01f)
                              << QStringList{"T: 77.4 K", "P: 950.5 mbar",
                                             "Temp sensor voltage: 1.235 V",
                                             "Press sensor voltage: 2.50 mV"};
    // A temperature of exactly zero is shown as N/C, while the other zero readings are still
    // printed as numbers.
    QTest::newRow("no sensor") << dataRecord(0.0f, 1013.2f, 0.0f, 0.0f, 0.0f)
                               << QStringList{"N/C", "P: 1013.2 mbar",
                                              "Temp sensor voltage: 0.000 V",
                                              "Press sensor voltage: 0.00 mV"};
    // With n above p the difference keeps its sign: 0.01 - 0.0125 V gives -2.50 mV. A pressure of
    // 0.001 mbar rounds to 0.0.
    QTest::newRow("negative differential")
        << dataRecord(2.5f, 1e-3f, 0.035f, 0.01f, 0.0125f)
        << QStringList{"T: 2.5 K", "P: 0.0 mbar", "Temp sensor voltage: 0.035 V",
                       "Press sensor voltage: -2.50 mV"};
}

void tst_TemperaturePage::showsReadings()
{
    QFETCH(QByteArray, data);
    QFETCH(QStringList, texts);
    // The command is the second byte of a request. Command 16 gets the record; other commands, the
    // sensor switch among them, get an empty reply under their own code.
    startPeer([data](const QByteArray &request) {
        const quint8 command = quint8(request.at(1));
        return PeerReply{{ScriptedPeer::frame(12, command, command == 16 ? data : QByteArray())}};
    });
    FIXTURE(openPage());
    // Only the first text is waited for. The other three are compared at once, so one update has
    // to set all four.
    QTRY_COMPARE(text("temperatureText"), texts.at(0));
    QCOMPARE((QStringList{text("pressureText"), text("tempSensorVoltageText"),
                          text("pressSensorVoltageText")}),
             texts.mid(1));
}

void tst_TemperaturePage::initialTextsUntilFirstUpdate()
{
    // A module that switches its sensor but never sends its readings: the first
    // poll waits through all its attempts.
    startPeer([](const QByteArray &request) {
        return quint8(request.at(1)) == 25 ? PeerReply{{ScriptedPeer::frame(12, 25, QByteArray())}}
                                           : PeerReply{};
    });
    FIXTURE(openPage());
    // Read the texts from inside that wait: a timer runs in its nested event loop.
    QStringList texts;
    QTimer probe;
    connect(&probe, &QTimer::timeout, [&] {
        // Samples once, after the peer has seen the command 16 request. The isEmpty test keeps
        // later ticks from replacing the texts with those shown after the poll has failed.
        if (texts.isEmpty() && m_peer->requests().contains(ScriptedPeer::frame(12, 16, {})))
            texts = QStringList{text("temperatureText"), text("pressureText"),
                                text("tempSensorVoltageText"), text("pressSensorVoltageText")};
    });
    probe.start(20);
    QTRY_VERIFY(!texts.isEmpty());
    // The pressure sensor text starts with a capital V in "Voltage" and the unit V. That differs
    // from its text after a failed poll, so the change can be waited for.
    QCOMPARE(texts, (QStringList{"T: ---- K", "P: --- mbar", "Temp sensor voltage: ----- V",
                                 "Press sensor Voltage: --- V"}));
    // After its attempts the page says it has no reading: dashes, not a made-up zero.
    QTRY_COMPARE_WITH_TIMEOUT(text("pressSensorVoltageText"),
                              QStringLiteral("Press sensor voltage: --- mV"), 20000);
    // These three read the same before and after the failed poll, so they are checked only once
    // the fourth text has changed.
    QCOMPARE(
        (QStringList{text("temperatureText"), text("pressureText"), text("tempSensorVoltageText")}),
        (QStringList{"T: ---- K", "P: --- mbar", "Temp sensor voltage: ----- V"}));
}

// The button names what the next click does: "More" while the details are hidden, "Less" while
// they show. The second click must restore the first state.
void tst_TemperaturePage::moreAndLess()
{
    FIXTURE(startSimulator({{QStringLiteral("temp"), 12}}));
    FIXTURE(openPage());
    QQuickItem *button = m_window->item(QStringLiteral("moreButton"));
    QQuickItem *details = m_window->item(QStringLiteral("details"));
    QCOMPARE(button->property("text").toString(), QStringLiteral("More"));
    QVERIFY(!details->isVisible());
    m_window->click(button);
    QCOMPARE(button->property("text").toString(), QStringLiteral("Less"));
    QVERIFY(details->isVisible());
    m_window->click(button);
    QCOMPARE(button->property("text").toString(), QStringLiteral("More"));
    QVERIFY(!details->isVisible());
}

void tst_TemperaturePage::switchesSensorOnAgainWhenReportedOff()
{
    FIXTURE(startSimulator({{QStringLiteral("temp"), 12}}));
    FIXTURE(openPage());
    // There is no wait here: the switch-on frame must already be logged when openPage returns.
    QCOMPARE(commutatorFrames(), QStringList{wire::frame(12, 25, wire::u8(1))});
    QTRY_VERIFY(text("temperatureText").startsWith(QLatin1String("T: ")));

    // The module loses its sensor switch: the page switches it on again.
    m_sim->temperature(12, [](simTemperatureModule *m) { m->setCommutatorOn(false); });
    // The log was not cleared, so the two frames are the one from opening the page and one repeat.
    QTRY_COMPARE(commutatorFrames(), wire::repeated(2, wire::frame(12, 25, wire::u8(1))));
    QTRY_VERIFY(m_sim->temperature(12, [](simTemperatureModule *m) { return m->commutatorOn(); }));
    // While it reports on, nothing more is sent.
    m_sim->clearLog();
    // Three more frames give the page time to send another switch. Without this wait the empty
    // list would prove nothing.
    QVERIFY(m_sim->waitForFrames(3));
    QCOMPARE(commutatorFrames(), QStringList());
}

void tst_TemperaturePage::nextModuleOnlyAfterOldOneIsOff()
{
    FIXTURE(startSimulator({{QStringLiteral("temp"), 12}, {QStringLiteral("temp"), 13}}));
    FIXTURE(openPage(0));
    m_sim->clearLog();
    QVERIFY(m_window->chooseEntry(1));
    // Module 12 must be switched off before 13 is switched on, and both frames must be out when
    // chooseEntry returns.
    QCOMPARE(commutatorFrames(),
             (QStringList{wire::frame(12, 25, wire::u8(0)), wire::frame(13, 25, wire::u8(1))}));
    QVERIFY(!m_sim->temperature(12, [](simTemperatureModule *m) { return m->commutatorOn(); }));

    // Choosing the page already shown ends with its sensor on.
    m_sim->clearLog();
    QVERIFY(m_window->chooseEntry(1));
    // Choosing the same entry closes the page and opens it again. In the opposite order the sensor
    // would end up off.
    QCOMPARE(commutatorFrames(),
             (QStringList{wire::frame(13, 25, wire::u8(0)), wire::frame(13, 25, wire::u8(1))}));
    QVERIFY(m_sim->temperature(13, [](simTemperatureModule *m) { return m->commutatorOn(); }));
}

void tst_TemperaturePage::closingTheProgramSwitchesSensorOff()
{
    FIXTURE(startSimulator({{QStringLiteral("temp"), 12}}));
    FIXTURE(openPage());
    m_sim->clearLog();
    // Destroying the window stands for closing the program. The simulator outlives it, so the
    // switch-off frame can still be read, and it must be logged by the time reset returns.
    m_window.reset();
    QCOMPARE(commutatorFrames(), QStringList{wire::frame(12, 25, wire::u8(0))});
}

QTEST_MAIN(tst_TemperaturePage)
#include "tst_temperaturepage.moc"
