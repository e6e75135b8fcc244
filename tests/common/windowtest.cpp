/*
 * Sets up and takes down the window tests' fixture. init() clears the settings and starts the log;
 * a test then starts a simulator or a peer, which stores its address, before openWindow() loads
 * the panel.
 */
#include "windowtest.h"

#include "tests/common/wire.h"

#include <QtTest>

void WindowTest::init()
{
    m_settings.clear();
    m_log = std::make_unique<testSupport::MessageLog>();
}

void WindowTest::cleanup()
{
    // The window goes while its unit still runs, and the log is read after that, so warnings from
    // closing count too.
    m_window.reset();
    m_sim.reset();
    m_peer.reset();
    const QStringList warnings = m_log->warnings();
    m_log.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
}

void WindowTest::startSimulator(const simConfig &config)
{
    m_sim = std::make_unique<simThread>(config);
    QVERIFY(m_sim->start());
    m_settings.setStoredAddress(config.listenAddress.toString());
}

void WindowTest::startPeer(const QHostAddress &address, const QByteArray &deviceList,
                           const PeerResponder &responder)
{
    m_peer = std::make_unique<ScriptedPeer>(address);
    // Captured by value: the responder is called after this function's arguments are gone.
    m_peer->setResponder([deviceList, responder](const QByteArray &request) {
        return request.startsWith("SYST:") ? PeerReply{{deviceList}} : responder(request);
    });
    QVERIFY(m_peer->start());
    m_settings.setStoredAddress(address.toString());
}

void WindowTest::openWindow(int entry)
{
    m_window = std::make_unique<QmlWindow>();
    QVERIFY(m_window->load());
    if (entry >= 0)
        QVERIFY(m_window->chooseEntry(entry));
}

QStringList WindowTest::framesWith(int command)
{
    QStringList lines;
    for (const simFrameRecord &frame : m_sim->frames()) {
        if (frame.command == command)
            lines << wire::frame(frame.address, frame.command, frame.data);
    }
    return lines;
}
