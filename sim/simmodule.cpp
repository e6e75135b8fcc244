#include "simmodule.h"

namespace {

QByteArray textReply(const QString &text)
{
    QByteArray bytes = text.toUtf8().left(254);
    bytes.append('\0');
    return bytes;
}

} // namespace

simModule::simModule(quint8 address) : m_address(address) {}

simModule::~simModule() = default;

QByteArray simModule::udid() const
{
    // Stable per model and address, so a unit looks the same at every start.
    QByteArray id = modelCode().toLatin1().left(9);
    id.append(char(0x5a));
    id.append(char(0x00));
    id.append(char(m_address));
    return id.leftJustified(12, '\0', true);
}

bool simModule::handleRequest(quint8 command, const QByteArray &data, QByteArray *reply)
{
    reply->clear();
    switch (command) {
    case 0:  // init
    case 1:  // go to park
    case 2:  // listening off
    case 3:  // status
    case 4:  // last error
    case 11: // reboot
    case 12: // write calibration memory
        return true;
    case 5:
        *reply = udid();
        return true;
    case 6:
        *reply = textReply(deviceType());
        return true;
    case 7:
        *reply = textReply(modificationVersion());
        return true;
    case 8:
        *reply = textReply(hardwareVersion());
        return true;
    case 9:
        *reply = textReply(firmwareVersion());
        return true;
    case 10:
        *reply = textReply(description());
        return true;
    default:
        return handleModuleRequest(command, data, reply);
    }
}

void simModule::advance(double) {}
