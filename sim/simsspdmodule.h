#ifndef SIMSSPDMODULE_H
#define SIMSSPDMODULE_H

#include "simmodule.h"

// SSPD bias module (model KX7SDM0V1).
class simSspdModule : public simModule
{
public:
    explicit simSspdModule(quint8 address);

    QString modelCode() const override { return QStringLiteral("KX7SDM0V1"); }
    QString deviceType() const override { return QStringLiteral("KX7SD"); }
    QString description() const override { return QStringLiteral("SSPD bias driver"); }

protected:
    bool handleModuleRequest(quint8 command, const QByteArray &data, QByteArray *reply) override;
};

#endif // SIMSSPDMODULE_H
