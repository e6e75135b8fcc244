#ifndef LISTEDMODULES_H
#define LISTEDMODULES_H

#include "io/devicelist.h"

#include <QString>
#include <QStringList>

// The modules a device-list reply names, as the panel's own parser reads them, each
// as "kind:address" ("sspd:3", "temp:12", "none:7" for another model).
inline QStringList listedModules(const QString &reply)
{
    QStringList modules;
    for (const cuDeviceListEntry &entry : parseDeviceList(reply)) {
        QString kind = QStringLiteral("none");
        if (entry.type == QLatin1String("SSPD Driver"))
            kind = QStringLiteral("sspd");
        else if (entry.type == QLatin1String("Temperature"))
            kind = QStringLiteral("temp");
        modules.append(kind + QLatin1Char(':') + entry.address);
    }
    return modules;
}

#endif // LISTEDMODULES_H
