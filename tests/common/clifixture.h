#ifndef CLIFIXTURE_H
#define CLIFIXTURE_H

#include "drivers/ckx7sdm0driver.h"
#include "io/cutcpsocketiointerface.h"
#include "sim/simthread.h"
#include "tests/common/testsupport.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>
#include <memory>

// For cuctl's tests: a fresh simulated unit per test on 127.0.<group>.<n>, n counting
// up, and a settings store of the test's own in which the unit's address is the
// panel's remembered one, written with leading zeros as the panel stores it; so a
// cuctl run without --host talks to this unit.
class CliFixture
{
public:
    explicit CliFixture(testSupport::Group group) : m_group(group) {}

    bool startUnit(simConfig config = simConfig());
    void stopUnit() { m_sim.reset(); }
    simThread &sim() { return *m_sim; }
    QHostAddress address() const;
    // The address as the panel stores it, "127.000.040.003".
    QString storedForm() const;

    // The modules of the default unit.
    static constexpr quint8 sspdAddress = 3;
    static constexpr quint8 tempAddress = 12;

    // The simulated SSPD module made ready for a ramp or a sweep: its output not
    // shorted, auto-reset as given, the counter's time constant (short by default, so
    // short dwells see fresh counts), the current set.
    void prepareSspd(double current, bool autoReset, float timeConst = 0.02f);
    // The current the simulated SSPD module is set to.
    double sspdSetpoint();

    // Another client of the unit that knows nothing of the bias lock, as a program of
    // another lab would be: a connection of its own and a driver pointed at the SSPD
    // module.
    struct OtherClient
    {
        cuTcpSocketIOInterface transport;
        cKx7SdM0Driver driver; // destroyed before the transport it is pointed at
    };
    std::unique_ptr<OtherClient> otherClient();
    // Whether the simulated temperature module has its sensors connected.
    bool commutatorOn();

    testSupport::IsolatedSettings &settings() { return m_settings; }
    // The file behind the panel's settings store, and every file in the store's folder.
    QString settingsFile() const;
    QStringList configFiles() const;

private:
    const testSupport::Group m_group;
    int m_host = 0;
    testSupport::IsolatedSettings m_settings;
    std::unique_ptr<simThread> m_sim;
};

// Frames as the unit logged them: "16 18[0000d137] 17", the data in hex.
QString frameLog(const QVector<simFrameRecord> &frames);
// The four little-endian bytes of a float, in hex as frameLog shows them.
QString floatHex(float value);
// The floats of the current writes (code 18) in a frame log, in order.
QVector<float> currentWrites(const QVector<simFrameRecord> &frames);
// The rows of cuctl's CSV without its # lines and the sweep's header line.
QStringList dataRows(const QString &csv);
// True when every frame went to that bus address.
bool allTo(const QVector<simFrameRecord> &frames, quint8 address);

#endif // CLIFIXTURE_H
