/*
 * Judges the end of an exchange with a module and passes it on. read() trusts only an answer the
 * cell stored and sends any other result to gaveUp(), which logs one line or, with the socket
 * down, none. Telling the page and the panel is a separate step, through exchanged() and
 * publishKnown(), which read() does not call.
 */
#include "modulestore.h"

#include "app/modulestate.h"
#include "app/panelstate.h"
#include "io/cutcpsocketiointerface.h"

#include <QDebug>

ModuleStore::ModuleStore(cuTcpSocketIOInterface *transport, PanelState *panel, ModuleState *module,
                         QObject *parent)
    : QObject(parent), m_transport(transport), m_panel(panel), m_module(module)
{
}

bool ModuleStore::read(cuDeviceParamBase *cell, int *attempts)
{
    const cuExchange result = cuExchange::read(cell, cuUnit::attempts);
    // Filled in before the result is judged, so the caller has the count after a failed read too.
    if (attempts)
        *attempts = result.attempts;
    if (!result.stored)
        gaveUp(result);
    return result.stored;
}

void ModuleStore::gaveUp(const cuExchange &result) const
{
    // With the unit out of reach the transport has said so; the module is not to blame.
    if (!m_transport->isSocketReady())
        return;
    QString what;
    // Here a reply did come but was not stored. A negative lateMs means that not even a late one
    // was seen.
    if (result.answered)
        what = QStringLiteral("answered code %1 with %2 bytes, which it does not store")
                   .arg(result.command)
                   .arg(result.answerLength);
    else if (result.lateMs >= 0)
        what = QStringLiteral("answered code %1 too late, after %2 ms")
                   .arg(result.command)
                   .arg(result.lateMs);
    else
        what = QStringLiteral("did not answer code %1").arg(result.command);
    qDebug().noquote() << QStringLiteral("module %1 %2 (%3 attempts, %4 ms)")
                              .arg(result.address)
                              .arg(what)
                              .arg(result.attempts)
                              .arg(result.elapsedMs);
}

void ModuleStore::exchanged(uchar address, bool answered)
{
    // Another module's outcome must not touch the page's state, yet it still counts for the unit
    // below.
    if (m_module->address() == address)
        m_module->exchanged(answered);
    // Unanswered with the connection down: the unit itself is out of reach.
    m_panel->setUnitReachable(answered || m_transport->isSocketReady());
}

void ModuleStore::publishKnown(uchar address, bool values, bool settings)
{
    if (m_module->address() == address)
        m_module->setKnown(values, settings);
}
