#ifndef MODULESTORE_H
#define MODULESTORE_H

#include "drivers/cudeviceparam.h"
#include "drivers/cuexchange.h"
#include "io/cuunit.h"

#include <QObject>

class cuTcpSocketIOInterface;
class ModuleState;
class PanelState;

// What the stores of each module kind share: an exchange with the unit's attempts, a
// line in the log when it comes to nothing, and its end told to the page's module
// state and to the unit's reachability. A store keeps each module's last answered
// values by bus address and publishes them for the page through its ModuleState:
// whether a module's values are known is what its store holds, nothing else.
class ModuleStore : public QObject
{
protected:
    ModuleStore(cuTcpSocketIOInterface *transport, PanelState *panel, ModuleState *module,
                QObject *parent);

    // Reads cell with the unit's attempts; true only when its answer was stored in the
    // cell (the cell says so). A reply of the wrong length ends an attempt but stores
    // nothing, and the cell still holds what it held, perhaps another module's values:
    // those are never taken for this module's. attempts, if given: how many it took.
    bool read(cuDeviceParamBase *cell, int *attempts = nullptr);
    // Writes value with the unit's attempts; true when the module answered.
    template <typename T> bool write(cuWritableDeviceParam<T> *cell, const T &value);
    // The end of an exchange with the module at address, for its page and the unit.
    void exchanged(uchar address, bool answered);
    // The module at address has given these records since its page opened, if it is
    // the page's.
    void publishKnown(uchar address, bool values, bool settings);

    cuTcpSocketIOInterface *m_transport; // not owned: AppCore's
    PanelState *m_panel;                 // not owned: AppCore's
    ModuleState *m_module;               // not owned: the panel's state for the page

private:
    // Says in the log why an exchange came to nothing, unless the unit is out of reach.
    void gaveUp(const cuExchange &result) const;
};

template <typename T> bool ModuleStore::write(cuWritableDeviceParam<T> *cell, const T &value)
{
    const cuExchange result = cuExchange::write(cell, value, cuUnit::attempts);
    if (!result.answered)
        gaveUp(result);
    return result.answered;
}

#endif // MODULESTORE_H
