#include "simconfig.h"

#include <QStringList>

bool simConfig::parseModuleSpec(const QString &text, simModuleSpec *spec, QString *error)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2) {
        *error = QStringLiteral("module \"%1\": expected KIND:ADDRESS").arg(text);
        return false;
    }
    const QString kind = parts.at(0).trimmed().toLower();
    if (kind != QLatin1String("sspd") && kind != QLatin1String("temp")) {
        *error = QStringLiteral("module \"%1\": kind must be sspd or temp").arg(text);
        return false;
    }
    bool ok = false;
    const uint address = parts.at(1).trimmed().toUInt(&ok, 10);
    if (!ok || address > 255) {
        *error = QStringLiteral("module \"%1\": address must be 0 to 255").arg(text);
        return false;
    }
    spec->kind = kind;
    spec->address = quint8(address);
    return true;
}
