#ifndef TEMPERATURESTORE_H
#define TEMPERATURESTORE_H

#include "app/modulestore.h"
#include "drivers/ckx7tdm0driver.h"

#include <QHash>

// The temperature modules' readings and their sensor commutator, behind AppCore: one
// driver serves every module in turn; each module's last answered readings are kept
// by bus address while its page is open.
class TemperatureStore : public ModuleStore
{
public:
    TemperatureStore(cuTcpSocketIOInterface *transport, PanelState *panel, QObject *parent);

    // The readings of the module called last, or zeros while it has given none.
    const KX7TDM0V1_Data_t &shown() const { return m_shown; }

    // Reads the module's data record.
    void poll(uchar address);
    // Switches its sensor on (its page opens, or it reported the sensor off) or off
    // (its page closes: what it said is not shown again).
    void connectSensor(uchar address);
    void disconnectSensor(uchar address);

private:
    cKx7TdM0Driver *m_driver; // owned (QObject child)
    QHash<uchar, KX7TDM0V1_Data_t> m_values;
    KX7TDM0V1_Data_t m_shown;
};

#endif // TEMPERATURESTORE_H
