// Renders the panel's screens against the simulator into PNG files for the docs.
// Needs a real window system: run it under xvfb-run.
#include "sim/simsspdmodule.h"
#include "sim/simthread.h"
#include "tests/common/qmlwindow.h"
#include "tests/common/testsupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QtTest>

namespace {

bool save(QQuickWindow *window, const QString &dir, const QString &name)
{
    const QString path = QDir(dir).filePath(name);
    const QImage image = window->grabWindow();
    const bool ok = image.save(path);
    QTextStream(stdout) << (ok ? "wrote " : "could not write ") << path << "\n";
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    QDir().mkpath(out);
    testSupport::IsolatedSettings settings;
    bool ok = true;

    // The address entry screen: nothing listens at the stored address.
    {
        settings.setStoredAddress(QStringLiteral("127.000.099.002"));
        QmlWindow window;
        if (!window.load())
            return 1;
        ok &= save(window.window(), out, QStringLiteral("screen-address.png"));
    }

    simConfig config;
    config.listenAddress = QHostAddress(QStringLiteral("127.0.99.1"));
    simThread sim(config);
    if (!sim.start())
        return 1;
    settings.setStoredAddress(config.listenAddress.toString());

    // The waiting screen shows while the device-list query waits for its reply.
    QmlWindow window;
    // The engine lists its root object only once loading is over, so the window
    // is found among the application's windows.
    bool welcomeSaved = false;
    QTimer::singleShot(500, [&] {
        const auto windows = QGuiApplication::topLevelWindows();
        if (!windows.isEmpty())
            welcomeSaved = save(qobject_cast<QQuickWindow *>(windows.first()), out,
                                QStringLiteral("screen-welcome.png"));
    });
    if (!window.load())
        return 1;

    // The work screen with the drawer open.
    window.click(window.item(QStringLiteral("menuButton")));
    QObject *drawer = window.find(QStringLiteral("drawer"));
    if (!QTest::qWaitFor(
            [drawer] { return drawer && drawer->property("position").toReal() >= 1.0; }))
        return 1;
    ok &= save(window.window(), out, QStringLiteral("screen-work-drawer.png"));

    // The SSPD page of a biased detector, with a few counter gates behind it.
    sim.sspd(3, [](simSspdModule *m) {
        m->setSwitch(simSspdModule::shortEnableMask, false);
        m->setCurrentSetpoint(15e-6);
    });
    window.click(window.item(QStringLiteral("deviceEntry0")));
    if (!QTest::qWaitFor([&] { return window.find(QStringLiteral("sspdPage")) != nullptr; }))
        return 1;
    QTest::qWait(2500);
    ok &= save(window.window(), out, QStringLiteral("screen-sspd.png"));

    // The same page once the module has stopped answering: the notice, the values of
    // its last answer in grey.
    sim.setFault(3, simFault::silent());
    if (!QTest::qWaitFor([&] { return window.item(QStringLiteral("notice"))->isVisible(); }, 20000))
        return 1;
    ok &= save(window.window(), out, QStringLiteral("screen-notice.png"));
    sim.clearFaults();
    if (!QTest::qWaitFor([&] { return !window.item(QStringLiteral("notice"))->isVisible(); },
                         20000))
        return 1;

    // The trend of a bias search: the current raised step by step until the wire
    // latches, after the stretch the module did not answer.
    for (int step = 0; step < 10; ++step) {
        sim.sspd(3,
                 [step](simSspdModule *m) { m->setCurrentSetpoint((12.0 + 1.0 * step) * 1e-6); });
        QTest::qWait(1500);
    }
    sim.sspd(3, [](simSspdModule *m) { m->flash(); });
    QTest::qWait(2500);
    window.click(window.item(QStringLiteral("trendButton")));
    QTest::qWait(800);
    ok &= save(window.window(), out, QStringLiteral("screen-trend-sspd.png"));
    window.click(window.item(QStringLiteral("trendButton")));
    sim.sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(15e-6); });

    // The temperature page with its details shown.
    window.click(window.item(QStringLiteral("menuButton")));
    if (!QTest::qWaitFor([drawer] { return drawer->property("position").toReal() >= 1.0; }))
        return 1;
    window.click(window.item(QStringLiteral("deviceEntry1")));
    // The choice is taken up once the click has been handled, and the drawer closes
    // after the page has started.
    if (!QTest::qWaitFor([&] {
            return window.item(QStringLiteral("moreButton")) &&
                   !drawer->property("visible").toBool();
        }))
        return 1;
    window.click(window.item(QStringLiteral("moreButton")));
    QTest::qWait(1200);
    ok &= save(window.window(), out, QStringLiteral("screen-temperature.png"));

    // Its trend after half a minute of polls.
    QTest::qWait(30000);
    window.click(window.item(QStringLiteral("trendButton")));
    QTest::qWait(800);
    ok &= save(window.window(), out, QStringLiteral("screen-trend-temperature.png"));
    window.click(window.item(QStringLiteral("trendButton")));

    // A unit that answers but lists no modules: the home page says so.
    {
        sim.setDeviceListReply("ControlUnit KX7CU0V1\r\n"); // its leading part alone
        QmlWindow empty;
        if (!empty.load())
            return 1;
        ok &= save(empty.window(), out, QStringLiteral("screen-no-modules.png"));
    }
    return ok && welcomeSaved ? 0 : 1;
}
