/*
 * Starts a simulated unit on a loopback address of its own and turns what it logged into values a
 * test can compare. startUnit has to succeed first: it picks the address and fills m_sim, which
 * the module helpers and otherClient dereference. The free functions at the end work only on the
 * frames or text passed in and touch no fixture state.
 */
#include "clifixture.h"

#include "sim/simsspdmodule.h"
#include "sim/simtemperaturemodule.h"
#include "tests/common/wire.h"

#include <QDir>
#include <QDirIterator>
#include <QStringList>

#include <cstring>

void CliFixture::prepareSspd(double current, bool autoReset, float timeConst)
{
    m_sim->sspd(sspdAddress, [=](simSspdModule *m) {
        m->setSwitch(simSspdModule::shortEnableMask, false);
        m->setSwitch(simSspdModule::autoResetEnableMask, autoReset);
        // Read, change and write back, so that the module's other parameters keep their values.
        simSspdModule::Params params = m->params();
        params.timeConst = timeConst;
        m->setParams(params);
        m->setCurrentSetpoint(current);
    });
}

std::unique_ptr<CliFixture::OtherClient> CliFixture::otherClient()
{
    auto other = std::make_unique<OtherClient>();
    other->transport.setAddress(address());
    other->transport.setPort(m_sim->port());
    // The driver is given a pointer to its sibling member; both sit in one heap object, so handing
    // over the unique_ptr does not move the transport.
    other->driver.pointAt(sspdAddress, &other->transport);
    return other;
}

double CliFixture::sspdSetpoint()
{
    return m_sim->sspd(sspdAddress, [](simSspdModule *m) { return m->currentSetpoint(); });
}

bool CliFixture::commutatorOn()
{
    return m_sim->temperature(tempAddress,
                              [](simTemperatureModule *m) { return m->commutatorOn(); });
}

bool CliFixture::startUnit(simConfig config)
{
    m_sim.reset();
    // Counting up before use gives each start a new address: in group 40 the third call listens on
    // 127.0.40.3.
    config.listenAddress = testSupport::loopback(m_group, ++m_host);
    m_sim = std::make_unique<simThread>(config);
    if (!m_sim->start())
        return false;
    // Clearing has to come before storing, or it would wipe the new address. After a failed start
    // neither happens and the settings stay as they were.
    m_settings.clear();
    m_settings.setStoredAddress(storedForm());
    return true;
}

QHostAddress CliFixture::address() const
{
    return testSupport::loopback(m_group, m_host);
}

QString CliFixture::storedForm() const
{
    return testSupport::storedLoopbackText(m_group, m_host);
}

QString CliFixture::settingsFile() const
{
    return QDir(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")))
        .filePath(QStringLiteral("Mirtavo/zentrivo.conf"));
}

QStringList CliFixture::configFiles() const
{
    QStringList files;
    QDirIterator it(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")),
                    QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    // QDirIterator promises no order; sorting makes two listings comparable.
    files.sort();
    return files;
}

QString frameLog(const QVector<simFrameRecord> &frames)
{
    QStringList items;
    for (const simFrameRecord &frame : frames) {
        QString item = QString::number(frame.command);
        if (!frame.data.isEmpty())
            item += QLatin1Char('[') + QString::fromLatin1(frame.data.toHex()) + QLatin1Char(']');
        items << item;
    }
    return items.join(QLatin1Char(' '));
}

QString floatHex(float value)
{
    return QString::fromLatin1(wire::f32(value).toHex());
}

QStringList dataRows(const QString &csv)
{
    QStringList rows;
    for (const QString &line : csv.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(QLatin1Char('#')) && !line.startsWith(QLatin1String("point,")))
            rows << line;
    }
    return rows;
}

// An empty log also gives true, so this alone does not show that anything was sent.
bool allTo(const QVector<simFrameRecord> &frames, quint8 address)
{
    for (const simFrameRecord &frame : frames) {
        if (frame.address != address)
            return false;
    }
    return true;
}

QVector<float> currentWrites(const QVector<simFrameRecord> &frames)
{
    QVector<float> values;
    for (const simFrameRecord &frame : frames) {
        // Frames with this code but another data length are skipped, which also keeps the
        // four-byte copy in bounds. On a little-endian host the data 0000d137 become 0x37d10000,
        // about 2.49e-5.
        if (frame.command == 18 && frame.data.size() == 4) {
            float value = 0;
            std::memcpy(&value, frame.data.constData(), 4);
            values.append(value);
        }
    }
    return values;
}
