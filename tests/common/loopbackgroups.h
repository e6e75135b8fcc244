#ifndef LOOPBACKGROUPS_H
#define LOOPBACKGROUPS_H

#include <QHostAddress>
#include <QString>
#include <QtGlobal>

namespace testSupport {

// Every program that listens or connects on loopback has a group of its own here: its
// addresses are 127.0.<group>.<host>, so programs running side by side never meet. A
// new test takes a new group from this list; the hosts inside a group are its own.
enum class Group : quint8
{
    // 127.0.0.x holds the panel's default address 127.0.0.1, which only the test of
    // the first start uses.
    panelDefault = 0,
    tcpTransport = 1,
    appCoreConnection = 2,
    mainWindow = 3,
    appCoreDevice = 5,
    sspdPage = 6,
    temperaturePage = 7,
    sspdInput = 8,
    panelState = 9,
    deviceParam = 11,
    temperatureDriver = 13,
    sspdState = 14,
    trendView = 15,
    sspdSweep = 16,
    simProtocol = 21,
    simFaults = 22,
    simRobustness = 23,
    cuSim = 24,
    simDrivers = 25,
    cuctl = 40,
    cuctlSweep = 41,
    cuctlTemperature = 42,
    cuctlOutput = 43,
    cuctlSignals = 44,
    cuctlRamp = 45,
    cuctlSspdReads = 46,
    cuctlLink = 47,
    cuctlSession = 48,
    measureEngine = 49,
    soak = 50,
    fuzzTransport = 51,
    fuzzSimRequests = 52,
    fuzzDeviceList = 53,
    cuctlLateReplies = 61,
    lateReplies = 62,
    panelProcess = 71,
    demo = 72,
    // Names its bias locks by these addresses, so that runs side by side never meet.
    biasLock = 105,
    sspdFollow = 110,
    cuctlFollow = 111,
    cuctlFullDisk = 115,
    sspdSweepEnd = 116,
    sspdRows = 117,
    // Taken by tools that write their address themselves.
    packageCheck = 91,
    bench = 98,
    screenshots = 99,
    cuctlLimits = 100,
};

// The program behind each group. Nothing needs the names: the switch is there as
// the list's check. Two groups with one number are duplicate case values, which do
// not compile, and a group missing here is a -Wswitch warning, an error in the test
// build.
constexpr const char *groupOwner(Group g)
{
    switch (g) {
    case Group::panelDefault:
        return "tst_appcoreconnection (the panel's default address)";
    case Group::tcpTransport:
        return "tst_tcptransport";
    case Group::appCoreConnection:
        return "tst_appcoreconnection";
    case Group::mainWindow:
        return "tst_mainwindow";
    case Group::appCoreDevice:
        return "tst_appcoredevice";
    case Group::sspdPage:
        return "tst_sspdpage";
    case Group::temperaturePage:
        return "tst_temperaturepage";
    case Group::sspdInput:
        return "tst_sspdinput";
    case Group::panelState:
        return "tst_panelstate";
    case Group::deviceParam:
        return "tst_deviceparam";
    case Group::temperatureDriver:
        return "tst_temperaturedriver";
    case Group::sspdState:
        return "tst_sspdstate";
    case Group::trendView:
        return "tst_trendview";
    case Group::sspdSweep:
        return "tst_sspdsweep";
    case Group::simProtocol:
        return "tst_simprotocol";
    case Group::simFaults:
        return "tst_simfaults";
    case Group::simRobustness:
        return "tst_simrobustness";
    case Group::cuSim:
        return "tst_cusim";
    case Group::simDrivers:
        return "tst_simdrivers";
    case Group::cuctl:
        return "tst_cuctl";
    case Group::cuctlSweep:
        return "tst_cuctlsweep";
    case Group::cuctlTemperature:
        return "tst_cuctltemperature";
    case Group::cuctlOutput:
        return "tst_cuctloutput";
    case Group::cuctlSignals:
        return "tst_cuctlsignals";
    case Group::cuctlRamp:
        return "tst_cuctlramp";
    case Group::cuctlLimits:
        return "tst_cuctllimits";
    case Group::cuctlSspdReads:
        return "tst_cuctlsspdreads";
    case Group::cuctlLink:
        return "tst_cuctllink";
    case Group::cuctlSession:
        return "tst_cuctlsession";
    case Group::measureEngine:
        return "tst_msengine";
    case Group::soak:
        return "zentrivo-soak";
    case Group::fuzzTransport:
        return "fuzz_transport";
    case Group::fuzzSimRequests:
        return "fuzz_simrequests";
    case Group::fuzzDeviceList:
        return "fuzz_devicelist";
    case Group::cuctlLateReplies:
        return "tst_cuctllatereplies";
    case Group::lateReplies:
        return "tst_latereplies";
    case Group::biasLock:
        return "tst_biaslock";
    case Group::panelProcess:
        return "tst_panelprocess";
    case Group::demo:
        return "tst_demo (tools/demo.sh)";
    case Group::sspdFollow:
        return "tst_sspdfollow";
    case Group::cuctlFollow:
        return "tst_cuctlfollow";
    case Group::cuctlFullDisk:
        return "tst_cuctlfulldisk";
    case Group::sspdSweepEnd:
        return "tst_sspdsweepend";
    case Group::sspdRows:
        return "tst_sspdrows";
    case Group::packageCheck:
        return "tools/checkpackage.sh";
    case Group::bench:
        return "zentrivo-bench";
    case Group::screenshots:
        return "tools/screenshots";
    }
    return "";
}

constexpr int groupNumber(Group g)
{
    return int(g);
}

// 127.0.<group>.<host> as text, and as an address.
inline QString loopbackText(Group g, int host)
{
    return QStringLiteral("127.0.%1.%2").arg(groupNumber(g)).arg(host);
}

inline QHostAddress loopback(Group g, int host)
{
    return QHostAddress(loopbackText(g, host));
}

// The same address as the panel stores it, every part three digits: "127.000.040.003".
inline QString storedLoopbackText(Group g, int host)
{
    return QStringLiteral("127.000.%1.%2")
        .arg(groupNumber(g), 3, 10, QLatin1Char('0'))
        .arg(host, 3, 10, QLatin1Char('0'));
}

// An address of the group where nothing listens: its last host, never given to a unit.
inline QString nobodyText(Group g)
{
    return loopbackText(g, 250);
}

} // namespace testSupport

#endif // LOOPBACKGROUPS_H
