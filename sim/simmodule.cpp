#include "simmodule.h"

#include "simclock.h"

namespace {

constexpr int udidSize = 12;

QByteArray textReply(const QString &text)
{
    QByteArray bytes = text.toUtf8().left(254);
    bytes.append('\0');
    return bytes;
}

} // namespace

simModule::simModule(quint8 address, const simClock *clock, quint64 seed)
    : m_address(address), m_clock(clock), m_time(clock->now()), m_random(seed)
{
    // Stable per seed and address, so a configured unit looks the same at every start.
    simRandom id(simRandom::mix(seed, 0x5ad1d));
    m_udid = QByteArrayLiteral("MRTV");
    for (int i = 0; i < 7; ++i)
        m_udid.append(char(id.bits() & 0xff));
    m_udid.append(char(address));
}

simModule::~simModule() = default;

void simModule::setUdid(const QByteArray &udid)
{
    m_udid = udid.left(udidSize).leftJustified(udidSize, '\0');
}

void simModule::sync()
{
    const double now = m_clock->now();
    if (now > m_time) {
        step(now - m_time);
        m_time = now;
    }
}

bool simModule::expectLength(const QByteArray &data, int length)
{
    if (data.size() == length)
        return true;
    m_lastError = wrongLength;
    return false;
}

QByteArray simModule::handleRequest(quint8 command, const QByteArray &data)
{
    sync();
    // Request data of the commands without arguments is ignored.
    QByteArray reply;
    switch (command) {
    case cmdInit:
        initialize();
        break;
    case cmdGoToPark:
        park();
        break;
    case cmdListeningOff:
    case cmdGetStatus:
        // The unit keeps routing frames to a module; "stop listening" has no effect on
        // the bus, and the status is known from the data records.
        break;
    case cmdGetLastError:
        reply.append(char(m_lastError));
        m_lastError = noError;
        break;
    case cmdReadUdid:
        reply = m_udid;
        break;
    case cmdReadDeviceType:
        reply = textReply(deviceType());
        break;
    case cmdReadModificationVersion:
        reply = textReply(modificationVersion());
        break;
    case cmdReadHardwareVersion:
        reply = textReply(hardwareVersion());
        break;
    case cmdReadFirmwareVersion:
        reply = textReply(firmwareVersion());
        break;
    case cmdReadDescription:
        reply = textReply(description());
        break;
    case cmdReboot:
        reboot();
        break;
    case cmdWriteEeprom:
        saveEeprom();
        ++m_eepromWrites;
        break;
    default:
        if (command < firstModuleCommand || !handleModuleRequest(command, data, &reply)) {
            m_lastError = unknownCommand;
            reply.clear();
        }
        break;
    }
    reply.truncate(255);
    return reply;
}
