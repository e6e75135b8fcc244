#include "simtemperaturemodule.h"

simTemperatureModule::simTemperatureModule(quint8 address) : simModule(address) {}

bool simTemperatureModule::handleModuleRequest(quint8, const QByteArray &, QByteArray *)
{
    return false;
}
