#ifndef SIMCONFIG_H
#define SIMCONFIG_H

#include <QHostAddress>
#include <QString>
#include <QVector>

struct simModuleSpec
{
    QString kind; // "sspd" or "temp"
    quint8 address = 0;
};

struct simConfig
{
    QHostAddress listenAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 9876;
    QVector<simModuleSpec> modules = {{QStringLiteral("sspd"), 3}, {QStringLiteral("temp"), 12}};

    // "sspd:3", "temp:12"; false with a message for anything else.
    static bool parseModuleSpec(const QString &text, simModuleSpec *spec, QString *error);
};

#endif // SIMCONFIG_H
