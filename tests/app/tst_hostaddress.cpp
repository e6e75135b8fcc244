/*
 * Feeds convertToHostAddress one text per table row and checks the address that comes back. Qt
 * Test runs convert_data first to fill the table, then convert once for each row, fetching both
 * columns by name. An empty expected address calls for a null result, and any other is compared as
 * a parsed QHostAddress, not as text.
 */
#include "app/qCustomLib.h"

#include <QtTest>

class tst_HostAddress : public QObject
{
    Q_OBJECT

private slots:
    void convert_data();
    void convert();
};

void tst_HostAddress::convert_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address"); // empty: the null address

    QTest::newRow("plain") << "192.168.1.20"
                           << "192.168.1.20";
    QTest::newRow("stored default") << "127.000.000.001"
                                    << "127.0.0.1";
    QTest::newRow("leading zeros are decimal") << "010.001.002.003"
                                               << "10.1.2.3";
    QTest::newRow("all zero") << "000.000.000.000"
                              << "0.0.0.0";
    QTest::newRow("top of each part") << "255.255.255.255"
                                      << "255.255.255.255";
    // A part above 255 must not carry into the part before it (1.2.4.0 is another host).
    QTest::newRow("part above 255") << "1.2.3.256"
                                    << "";
    QTest::newRow("first part above 255") << "256.1.1.1"
                                          << "";
    // The last part does not fit in 32 bits, so it must be refused even where a number conversion
    // fails or overflows.
    QTest::newRow("huge part") << "1.2.3.99999999999"
                               << "";
    // Fewer parts are the address type's own business; it reads 1.2.3 as 1.2.0.3.
    QTest::newRow("three parts go to the parser") << "1.2.3"
                                                  << "1.2.0.3";
    QTest::newRow("empty part") << "1..2.3"
                                << "";
    QTest::newRow("letters") << "a.b.c.d"
                             << "";
    QTest::newRow("host name") << "localhost"
                               << "";
    QTest::newRow("empty") << ""
                           << "";
    // Cut to eight bits, -4 would become 252 and name the host 1.2.3.252.
    QTest::newRow("negative part") << "1.2.3.-4"
                                   << "";
    QTest::newRow("IPv6 text goes to the parser") << "::1"
                                                  << "::1";
    // Bad input of every other kind ends in the null address (no connection) or in
    // the address the text plainly names, never in some third host.
    QTest::newRow("trailing dot") << "1.2.3.4."
                                  << "";
    QTest::newRow("five parts") << "1.2.3.4.5"
                                << "";
    QTest::newRow("only dots") << "..."
                               << "";
    QTest::newRow("hexadecimal part goes to the parser") << "0x7f.0.0.1"
                                                         << "127.0.0.1";
    QTest::newRow("space around a part") << "1.2 .3.4"
                                         << "1.2.3.4";
    QTest::newRow("plus sign on a part") << "1.2.3.+4"
                                         << "1.2.3.4";
    // QString stores its length, so the zero character is really part of the text, which has eight
    // characters.
    QTest::newRow("zero character at the end") << QStringLiteral("1.2.3.4") + QChar(0) << "1.2.3.4";
    // QChar::isDigit accepts these digits too, so a check built on it alone would let them
    // through.
    QTest::newRow("non-ASCII digits") << QString::fromUtf8("١.٢.٣.٤") << "";
    QTest::newRow("64 KiB of digits") << QString(65536, QLatin1Char('1')) << "";
    QTest::newRow("64 KiB part") << QStringLiteral("1.2.3.") + QString(65536, QLatin1Char('9'))
                                 << "";
}

void tst_HostAddress::convert()
{
    QFETCH(QString, text);
    QFETCH(QString, address);
    const QHostAddress result = convertToHostAddress(text);
    // A failure here prints the address that was produced instead of null.
    if (address.isEmpty())
        QVERIFY2(result.isNull(), qPrintable(result.toString()));
    else
        QCOMPARE(result, QHostAddress(address));
}

// No application object is created, so the conversion has to work without one.
QTEST_APPLESS_MAIN(tst_HostAddress)
#include "tst_hostaddress.moc"
