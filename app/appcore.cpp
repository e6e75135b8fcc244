#include "appcore.h"

#include "app/qCustomLib.h"
#include "io/cutcpsocketiointerface.h"

#include <QCoreApplication>
#include <QSettings>

namespace {
const char kOrganisation[] = "Mirtavo";
const char kApplication[] = "zentrivo";
const char kAddressKey[] = "TcpIpAddress";
const char kDefaultAddress[] = "127.000.000.001";
const char kDeviceListQuery[] = "SYST:DEVL?\r\n";
} // namespace

AppCore::AppCore(QObject *parent) : QObject(parent), m_transport(new cuTcpSocketIOInterface(this))
{
}

AppCore::~AppCore() = default;

void AppCore::coreConnectToDefaultIpAddress()
{
    QSettings settings(kOrganisation, kApplication);
    const QString address = settings.value(kAddressKey, kDefaultAddress).toString();
    coreConnectToIpAddress(address);
}

void AppCore::coreConnectToIpAddress(QString ipAddress)
{
    QSettings settings(kOrganisation, kApplication);
    settings.setValue(kAddressKey, ipAddress);

    m_transport->setAddress(convertToHostAddress(ipAddress));
    m_transport->setPort(unitPort);
    QCoreApplication::processEvents();

    bool ok = false;
    const QString reply = m_transport->tcpIpQuery(kDeviceListQuery, queryTimeoutMs, &ok);
    if (ok) {
        m_coreMessage = reply;
        emit connectionApply();
    } else {
        m_coreMessage = ipAddress;
        emit connectionReject();
    }
}
