#ifndef DEVICELISTCASES_H
#define DEVICELISTCASES_H

#include <QtTest>

// Device-list replies and the modules read from them, as "type@address" in order
// ("(none)" for a module of another model). The main window's parser and the shared
// library's run the same rows, so the panel and cuctl read a reply alike.
inline void addDeviceListCases()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("entries");

    QTest::newRow("two modules") << "CU;<br>KX7SD address=1:;<br>KX7TD address=12:"
                                 << "SSPD Driver@1 Temperature@12";
    QTest::newRow("unknown model has no type") << "CU;<br>KX7SD address=1:;<br>KX9XX address=2:"
                                               << "SSPD Driver@1 (none)@2";
    QTest::newRow("first address wins") << "CU;<br>KX7TD address=5: address=7:"
                                        << "Temperature@5";
    QTest::newRow("line break inside model code") << "CU;<br>KX7S\r\nD address=3:\n"
                                                  << "SSPD Driver@3";
    QTest::newRow("line break inside separator") << "CU;<\r\nbr>KX7TD address=4:"
                                                 << "Temperature@4";
    QTest::newRow("both codes: temperature") << "CU;<br>KX7SD KX7TD address=9:"
                                             << "Temperature@9";
    QTest::newRow("empty reply") << ""
                                 << "";
    QTest::newRow("no separator") << "KX7SD address=1:"
                                  << "";
    // Pieces without an address of one or two digits are skipped.
    QTest::newRow("trailing separator") << "CU;<br>KX7SD address=1:;<br>"
                                        << "SSPD Driver@1";
    QTest::newRow("three-digit address") << "CU;<br>KX7SD address=100:;<br>KX7TD address=2:"
                                         << "Temperature@2";
    QTest::newRow("no colon") << "CU;<br>KX7SD address=1"
                              << "";
    QTest::newRow("separators only") << ";<br>;<br>;<br>"
                                     << "";
    QTest::newRow("address with a letter") << "CU;<br>KX7SD address=1a:;<br>KX7TD address=a1:"
                                           << "";
    QTest::newRow("zero character inside") << QStringLiteral("CU;<br>KX7SD address=1:") + QChar(0) +
                                                  QStringLiteral(";<br>KX7TD address=2:")
                                           << "SSPD Driver@1 Temperature@2";
    QTest::newRow("simulator's own reply")
        << "ControlUnit;<br>dev=KX7SDM0V1,address=3:,x;<br>dev=KX7TDM0V1,address=12:,y\r\n"
        << "SSPD Driver@3 Temperature@12";
}

#endif // DEVICELISTCASES_H
