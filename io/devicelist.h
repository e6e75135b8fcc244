#ifndef DEVICELIST_H
#define DEVICELIST_H

#include <QString>
#include <QVector>

// One module named by the unit's device-list reply.
struct cuDeviceListEntry
{
    QString type;    // "SSPD Driver", "Temperature", or empty for another model
    QString address; // the bus address as the reply writes it: one or two digits
};

// The unit's device-list reply read the way the panel's main window reads it: line
// breaks removed, split at ";<br>", the leading part dropped; per piece the type from
// the model code ("KX7SD", then "KX7TD", which wins) and the address from the first
// "address=<one or two digits>:". A piece without such an address is skipped.
QVector<cuDeviceListEntry> parseDeviceList(const QString &reply);

#endif // DEVICELIST_H
