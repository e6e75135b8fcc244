#include "simsspdmodule.h"

simSspdModule::simSspdModule(quint8 address) : simModule(address) {}

bool simSspdModule::handleModuleRequest(quint8, const QByteArray &, QByteArray *)
{
    return false;
}
