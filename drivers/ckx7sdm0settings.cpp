#include "ckx7sdm0settings.h"

bool cKx7SdM0Settings::isOn(quint8 status, cKx7SdM0Driver::StatusBit bit)
{
    return (status & cKx7SdM0Driver::statusMask(bit)) != 0;
}

quint8 cKx7SdM0Settings::withComparator(quint8 status, bool on)
{
    return on ? quint8(status | comparatorMask) : quint8(status & ~comparatorMask);
}
