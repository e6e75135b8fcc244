#include "io/devicelist.h"
#include "tests/common/devicelistcases.h"

#include <QtTest>

// The shared library's reading of the device list, on the rows the main window's
// parser is tested with.
class tst_DeviceList : public QObject
{
    Q_OBJECT

private slots:
    void parsesLikeThePanel_data() { addDeviceListCases(); }
    void parsesLikeThePanel();
};

void tst_DeviceList::parsesLikeThePanel()
{
    QFETCH(QString, reply);
    QFETCH(QString, entries);
    QStringList rows;
    for (const cuDeviceListEntry &entry : parseDeviceList(reply))
        rows << (entry.type.isEmpty() ? QStringLiteral("(none)") : entry.type) + QLatin1Char('@') +
                    entry.address;
    QCOMPARE(rows.join(QLatin1Char(' ')), entries);
}

QTEST_APPLESS_MAIN(tst_DeviceList)
#include "tst_devicelist.moc"
