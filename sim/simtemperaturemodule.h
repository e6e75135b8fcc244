#ifndef SIMTEMPERATUREMODULE_H
#define SIMTEMPERATUREMODULE_H

#include "simmodule.h"

// Temperature/pressure sensor module (model KX7TDM0V1).
class simTemperatureModule : public simModule
{
public:
    explicit simTemperatureModule(quint8 address);

    QString modelCode() const override { return QStringLiteral("KX7TDM0V1"); }
    QString deviceType() const override { return QStringLiteral("KX7TD"); }
    QString description() const override
    {
        return QStringLiteral("Temperature and pressure sensor");
    }

protected:
    bool handleModuleRequest(quint8 command, const QByteArray &data, QByteArray *reply) override;
};

#endif // SIMTEMPERATUREMODULE_H
