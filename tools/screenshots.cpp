// Renders the panel's screens against the simulator into PNG files for the docs.
// Needs a real window system: run it under xvfb-run.
#include "app/appcore.h"
#include "app/sspdmeasure.h"
#include "sim/simsspdmodule.h"
#include "sim/simthread.h"
#include "tests/common/qmlwindow.h"
#include "tests/common/testsupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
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
    // The sweep shown is kept unsaved at the end: into a folder of the tool's own.
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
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

    // Chooses a drawer entry; true once its page shows the item named ready. The
    // choice is taken up once the click has been handled, and the drawer closes after
    // the page has started.
    const auto choose = [&window, drawer](int entry, const QString &ready) {
        window.click(window.item(QStringLiteral("menuButton")));
        if (!QTest::qWaitFor([drawer] { return drawer->property("position").toReal() >= 1.0; }))
            return false;
        window.click(window.item(QStringLiteral("deviceEntry%1").arg(entry)));
        return QTest::qWaitFor([&window, drawer, ready] {
            return window.item(ready) && !drawer->property("visible").toBool();
        });
    };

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

    // A finished I-V sweep that latched on the way up: a short gate for quick points,
    // the wire's critical current inside the range.
    // At zero the latched wire of the trend recovers; the page opened anew reads the
    // gate.
    sim.sspd(3, [](simSspdModule *m) {
        m->setCurrentSetpoint(0.0);
        m->setCriticalCurrent(16e-6);
        simSspdModule::Params params = m->params();
        params.timeConst = 0.1f;
        m->setParams(params);
    });
    QTest::qWait(500);
    sim.sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(2e-6); });
    if (!choose(0, QStringLiteral("sweepButton")))
        return 1;
    QTest::qWait(1500);
    window.click(window.item(QStringLiteral("sweepButton")));
    QTest::qWait(300);
    const auto type = [&window](const QString &field, const QString &text) {
        window.click(window.item(field));
        QTest::keyClick(window.window(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(window.window(), Qt::Key_Delete);
        for (const QChar c : text)
            QTest::keyClick(window.window(), c.toLatin1());
    };
    type(QStringLiteral("sweepFrom"), QStringLiteral("2"));
    type(QStringLiteral("sweepTo"), QStringLiteral("20"));
    type(QStringLiteral("sweepStep"), QStringLiteral("0.5"));
    window.click(window.item(QStringLiteral("sweepStart")));
    SspdMeasure *measure = window.appCore()->sspdMeasure();
    if (!QTest::qWaitFor([measure] { return measure->busy(); }, 10000) ||
        !QTest::qWaitFor([measure] { return !measure->busy(); }, 120000))
        return 1;
    QTest::qWait(1500);
    ok &= save(window.window(), out, QStringLiteral("screen-sweep.png"));
    window.click(window.item(QStringLiteral("sweepButton")));
    sim.sspd(3, [](simSspdModule *m) {
        m->setCriticalCurrent(20e-6);
        m->setCurrentSetpoint(15e-6);
    });

    // The temperature page with its details shown.
    if (!choose(1, QStringLiteral("moreButton")))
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
