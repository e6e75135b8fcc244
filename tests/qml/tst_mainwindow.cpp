/*
 * Checks the main window from its start to the choice of a module: which screen opens, which
 * addresses can be typed, how the unit's device list turns into drawer entries and what choosing
 * an entry changes. The window tries the stored address while it loads, so a test first starts the
 * simulator, or leaves the address without a listener, and only then creates the window. Tests
 * that start a simulator each use their own last number within the loopback group. Device lists
 * are tested twice, as text given straight to the parsing function and as raw bytes sent by the
 * unit.
 */
#include "app/appcore.h"
#include "sim/simcontrolunit.h"
#include "sim/simthread.h"
#include "tests/common/devicelistcases.h"
#include "tests/common/windowtest.h"

#include <QAbstractItemModel>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

namespace {

// The group supplies the third part of the addresses used here, which keeps them apart from those
// of test programs with another group.
constexpr testSupport::Group loopbackGroup = testSupport::Group::mainWindow;

// An address of the group as typed or shown: "%1" stands for the group's number.
QString inGroup(const char *pattern)
{
    return QString::fromLatin1(pattern).arg(testSupport::groupNumber(loopbackGroup));
}

// Flattens the parsed list into one line such as "SSPD Driver@3 Temperature@12", so that a single
// comparison covers number, order and content of the entries. A list without entries gives an
// empty string.
QString parsedEntries(QObject *root, const QString &reply)
{
    QVariant entries;
    // A function written in QML takes and returns QVariant when called from C++, so both arguments
    // must be wrapped as such.
    QMetaObject::invokeMethod(root, "parseDeviceList", Q_RETURN_ARG(QVariant, entries),
                              Q_ARG(QVariant, reply));
    QStringList rows;
    for (const QVariant &entry : entries.toList()) {
        const QVariantMap map = entry.toMap();
        // A missing key is written "(none)", which keeps an entry without a type distinct from one
        // whose type is empty.
        rows << (map.contains(QStringLiteral("type")) ? map.value(QStringLiteral("type")).toString()
                                                      : QStringLiteral("(none)")) +
                    QLatin1Char('@') + map.value(QStringLiteral("address")).toString();
    }
    return rows.join(QLatin1Char(' '));
}

// One entry of the drawer's model as type@address.
QString entryText(QObject *model, int row)
{
    auto *list = qobject_cast<QAbstractItemModel *>(model);
    // An empty string can't pass for an entry, since the text of an entry has an @ in it.
    if (!list)
        return QString();
    QString type = QStringLiteral("(none)");
    QString address;
    // The model hands out its role numbers itself, so the two roles are looked up by name.
    const QHash<int, QByteArray> roles = list->roleNames();
    for (auto it = roles.begin(); it != roles.end(); ++it) {
        const QVariant value = list->data(list->index(row, 0), it.key());
        // A row may lack a type that other rows have; its value is then invalid or null and
        // "(none)" stays.
        if (it.value() == "type" && value.isValid() && !value.isNull())
            type = value.toString();
        else if (it.value() == "address")
            address = value.toString();
    }
    return type + QLatin1Char('@') + address;
}

} // namespace

// The real main window from the real resources, with the real AppCore, against the
// simulated unit; items are found by objectName and driven with mouse and keys.
class tst_MainWindow : public WindowTest
{
    Q_OBJECT

private slots:
    // m_parser is kept from one data row to the next, so it is released once, after the last test.
    void cleanupTestCase() { m_parser.reset(); }

    void startsOnWorkScreenWithUnitsModules();
    void drawerListsModulesAndChoosingSetsTitle();
    void entryWithoutTypeShowsHomePage();
    void unreachableUnitAsksForAddress();
    void addressFieldValidates_data();
    void addressFieldValidates();
    void parsesDeviceList_data();
    void parsesDeviceList();
    void deviceListFromUnit_data();
    void deviceListFromUnit();

private:
    void startWithSimulator(const simConfig &config);
    QObject *work() const { return m_window->find(QStringLiteral("workScreen")); }
    void openDrawer();

    std::unique_ptr<QmlWindow> m_parser; // one window serves every parsing case
};

void tst_MainWindow::startWithSimulator(const simConfig &config)
{
    // The unit must be listening before the window opens, because the window makes its first
    // attempt while loading.
    FIXTURE(startSimulator(config));
    FIXTURE(openWindow());
}

void tst_MainWindow::openDrawer()
{
    QVERIFY(m_window->openDrawer());
    // The work screen keeps its own isOpened flag, which may follow the drawer with a delay, so it
    // is waited for as well.
    QTRY_COMPARE(work()->property("isOpened").toBool(), true);
}

void tst_MainWindow::startsOnWorkScreenWithUnitsModules()
{
    simConfig config;
    config.listenAddress = testSupport::loopback(loopbackGroup, 1);
    FIXTURE(startWithSimulator(config));
    QCOMPARE(m_window->screenState(), QStringLiteral("workScreen"));
    QVERIFY(m_log->contains(QStringLiteral("WorkForm Completed")));
    QObject *model = m_window->find(QStringLiteral("devModel"));
    QVERIFY(model);
    // The configuration sets only the address, so these are the simulator's default modules; the
    // next test meets them as an SSPD driver at 3 and a temperature module at 12.
    QCOMPARE(model->property("count").toInt(), 2);
    QVERIFY(m_window->item(QStringLiteral("homePage")));
    QCOMPARE(m_window->item(QStringLiteral("title"))->property("text").toString(), QString());
    // -1 stands for no module chosen, and goes with the empty title and the home page.
    QCOMPARE(work()->property("currentDriverAddress").toInt(), -1);
}

void tst_MainWindow::drawerListsModulesAndChoosingSetsTitle()
{
    simConfig config;
    config.listenAddress = testSupport::loopback(loopbackGroup, 2);
    FIXTURE(startWithSimulator(config));
    openDrawer();

    QObject *drawer = m_window->find(QStringLiteral("drawer"));
    QCOMPARE(drawer->property("width").toReal(), 240.0);
    QCOMPARE(drawer->property("height").toReal(), 552.0);
    QQuickItem *sspd = m_window->item(QStringLiteral("deviceEntry0"));
    QQuickItem *temperature = m_window->item(QStringLiteral("deviceEntry1"));
    QVERIFY(sspd && temperature);
    QCOMPARE(sspd->height(), 1.4 * 48);

    // The second entry is chosen first, so the address goes from -1 to 12 and later to 3, and
    // neither value can be a leftover.
    m_window->click(temperature);
    QTRY_COMPARE(m_window->item(QStringLiteral("title"))->property("text").toString(),
                 QStringLiteral("Temperature (12)"));
    QCOMPARE(work()->property("currentDriverAddress").toInt(), 12);
    QTRY_VERIFY(!drawer->property("opened").toBool());
    // A popup stays visible until its exit transition has ended, so this wait marks the real end
    // of closing.
    QTRY_VERIFY(!drawer->property("visible").toBool());
    QCOMPARE(work()->property("isOpened").toBool(), false);

    openDrawer();
    m_window->click(m_window->item(QStringLiteral("deviceEntry0")));
    QTRY_COMPARE(m_window->item(QStringLiteral("title"))->property("text").toString(),
                 QStringLiteral("SSPD Driver (3)"));
    QCOMPARE(work()->property("currentDriverAddress").toInt(), 3);

    // The menu button closes an open drawer, too.
    QTRY_VERIFY(!drawer->property("visible").toBool());
    // Opened again only after the wait above, or the click would meet a drawer still on its way
    // out.
    openDrawer();
    m_window->click(m_window->item(QStringLiteral("menuButton")));
    QTRY_VERIFY(!drawer->property("opened").toBool());
    QVERIFY(m_log->contains(QStringLiteral("drawer onClosed")));
}

void tst_MainWindow::entryWithoutTypeShowsHomePage()
{
    simConfig config;
    config.listenAddress = testSupport::loopback(loopbackGroup, 3);
    FIXTURE(startWithSimulator(config));
    // Evaluated in the context of the root document, where the id devModel can be resolved. The
    // unit's list gives way to a single entry that has an address but no type.
    QQmlExpression replace(
        qmlContext(m_window->root()), m_window->root(),
        QStringLiteral("devModel.clear(); devModel.append({ address: \"44\" })"));
    replace.evaluate();
    // hasError() says something about the expression only after evaluate() has run.
    QVERIFY(!replace.hasError());
    openDrawer();
    m_window->click(m_window->item(QStringLiteral("deviceEntry0")));
    QObject *drawer = m_window->find(QStringLiteral("drawer"));
    QTRY_VERIFY(!drawer->property("opened").toBool());
    // Choosing the entry closes the drawer and changes nothing else: the address stays -1 instead
    // of becoming 44.
    QCOMPARE(m_window->item(QStringLiteral("title"))->property("text").toString(), QString());
    QCOMPARE(work()->property("currentDriverAddress").toInt(), -1);
    QVERIFY(m_window->item(QStringLiteral("homePage")));
}

void tst_MainWindow::unreachableUnitAsksForAddress()
{
    // Stored before the window is made, since the window takes its first address from the
    // settings.
    m_settings.setStoredAddress(
        testSupport::storedLoopbackText(loopbackGroup, 9)); // nothing listens there
    FIXTURE(openWindow());
    QCOMPARE(m_window->screenState(), QStringLiteral("tcpIpConnectScreen"));
    QQuickItem *field = m_window->item(QStringLiteral("tcpIpAddressText"));
    QVERIFY(field);
    QCOMPARE(field->property("text").toString(), testSupport::storedLoopbackText(loopbackGroup, 9));
    QVERIFY(m_log->contains(QStringLiteral("lastTcpIpAddress: ") +
                            testSupport::storedLoopbackText(loopbackGroup, 9)));

    // Connect retries with the text as it stands, and reaches the unit once it is up.
    simConfig config;
    // The same address the window has just failed to reach, so the click succeeds without any edit
    // to the field.
    config.listenAddress = testSupport::loopback(loopbackGroup, 9);
    m_sim = std::make_unique<simThread>(config);
    QVERIFY(m_sim->start());
    m_window->click(m_window->item(QStringLiteral("buttonConnect")));
    // Compared without waiting: the attempt has to be finished by the time click() returns.
    QCOMPARE(m_window->screenState(), QStringLiteral("workScreen"));
    QCOMPARE(m_settings.storedAddress(), testSupport::storedLoopbackText(loopbackGroup, 9));
}

void tst_MainWindow::addressFieldValidates_data()
{
    // The colour tells whether the text is a complete address, black for yes and red for no, and
    // also selects the branch the test takes.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("color");
    QTest::newRow("complete") << inGroup("127.0.%1.8") << inGroup("127.0.%1.8") << "#000000";
    QTest::newRow("leading zeros")
        << testSupport::storedLoopbackText(loopbackGroup, 8)
        << testSupport::storedLoopbackText(loopbackGroup, 8) << "#000000";
    QTest::newRow("incomplete") << inGroup("127.0.%1") << inGroup("127.0.%1") << "#ff0000";
    QTest::newRow("letter refused") << inGroup("127.0.%1.8x") << inGroup("127.0.%1.8") << "#000000";
    // The keys 0, 0 and 8 fill the last part; the second 8 would be a fourth digit and is dropped.
    QTest::newRow("fourth digit refused")
        << inGroup("127.0.%1.0088") << inGroup("127.0.%1.008") << "#000000";
    // After 25 the 6 would make 256, so it is dropped and the complete address ending in 25
    // remains.
    QTest::newRow("part above 255 refused")
        << inGroup("127.0.%1.256") << inGroup("127.0.%1.25") << "#000000";
    // Nothing but digits and dots in their places gets in, wherever it is typed.
    QTest::newRow("empty") << ""
                           << ""
                           << "#ff0000";
    QTest::newRow("space refused")
        << inGroup("127. 0.%1.30") << inGroup("127.0.%1.30") << "#000000";
    QTest::newRow("minus refused")
        << inGroup("-127.0.%1.31") << inGroup("127.0.%1.31") << "#000000";
    QTest::newRow("leading dot refused")
        << inGroup(".127.0.%1.32") << inGroup("127.0.%1.32") << "#000000";
    QTest::newRow("second dot refused")
        << inGroup("127..0.%1.33") << inGroup("127.0.%1.33") << "#000000";
    // The dot after 34 is refused, and the 5 that follows would then make 345, so it is refused
    // too.
    QTest::newRow("fifth part refused")
        << inGroup("127.0.%1.34.5") << inGroup("127.0.%1.34") << "#000000";
    // Unlike a refused character this dot stays, because the address can still be completed after
    // it.
    QTest::newRow("trailing dot") << inGroup("127.0.%1.") << inGroup("127.0.%1.") << "#ff0000";
}

void tst_MainWindow::addressFieldValidates()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, color);
    m_settings.setStoredAddress(
        testSupport::storedLoopbackText(loopbackGroup, 10)); // nothing listens there
    FIXTURE(openWindow());
    QQuickItem *field = m_window->item(QStringLiteral("tcpIpAddressText"));
    QVERIFY(field);
    // The field opens with the stored address in it, which would mix with the typed keys.
    QMetaObject::invokeMethod(field, "clear");
    m_window->click(field);
    QTRY_VERIFY(field->hasActiveFocus());
    // Typed key by key, so that a refused character is dropped and the next one is judged against
    // the text without it.
    for (const QChar c : typed)
        QTest::keyClick(m_window->window(), c.toLatin1());
    QCOMPARE(field->property("text").toString(), shown);
    QCOMPARE(field->property("color").value<QColor>().name(), color);

    if (color != QLatin1String("#000000")) {
        // Neither Enter nor Connect starts an attempt with text the validator refuses.
        QTest::keyClick(m_window->window(), Qt::Key_Return);
        m_window->click(m_window->item(QStringLiteral("buttonConnect")));
        QCOMPARE(m_window->screenState(), QStringLiteral("tcpIpConnectScreen"));
        // The setting still holds the address from before the window opened, which shows that no
        // attempt took up the typed text.
        QCOMPARE(m_settings.storedAddress(), testSupport::storedLoopbackText(loopbackGroup, 10));
    } else {
        // Enter starts an attempt with the text as typed; nothing listens, so it fails.
        QTest::keyClick(m_window->window(), Qt::Key_Return);
        // An attempt stores its address even when the connection fails, so the setting is what
        // reveals that Enter started one.
        QCOMPARE(m_settings.storedAddress(), shown);
        QCOMPARE(m_window->screenState(), QStringLiteral("tcpIpConnectScreen"));
        QCOMPARE(m_window->item(QStringLiteral("tcpIpAddressText"))->property("text").toString(),
                 shown);
    }
}

void tst_MainWindow::parsesDeviceList_data()
{
    // The shared table has to define the columns reply and entries, which parsesDeviceList()
    // fetches.
    addDeviceListCases();
}

// The device list as bytes from the unit: through the transport's decoding (UTF-8,
// up to the first zero byte, at most 64 KiB) and the root document's parsing into
// the drawer's model. Whatever comes, the work screen opens.
void tst_MainWindow::deviceListFromUnit_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("first"); // type@address of the first and last entries
    QTest::addColumn<QString>("last");

    // With a count of 0 the test compares no entries, so the two empty texts here are only
    // placeholders.
    QTest::newRow("no reply at all") << QByteArray() << 0 << ""
                                     << "";
    QTest::newRow("no separator") << QByteArray("KX7SD address=3:\r\n") << 0 << ""
                                  << "";
    // The piece before the first separator is a heading and makes no entry; address 100 is passed
    // over, which leaves one.
    QTest::newRow("three-digit address skipped")
        << QByteArray("CU;<br>KX7SD address=100:;<br>KX7TD address=12:") << 1 << "Temperature@12"
        << "Temperature@12";
    QTest::newRow("trailing separator")
        << QByteArray("CU;<br>KX7SD address=3:;<br>") << 1 << "SSPD Driver@3"
        << "SSPD Driver@3";
    // In UTF-8 no sequence contains ff or fe, c3 needs a continuation byte after it and 80 can't
    // stand alone. The types and addresses between such bytes must still be recognised.
    QTest::newRow("bytes that are not UTF-8")
        << QByteArray("CU\xff;<br>KX7SD\xfe\xc0 address=3:;<br>\xc3(KX7TD address=12:\x80") << 2
        << "SSPD Driver@3"
        << "Temperature@12";
    // The length is passed because the constructor would otherwise stop at the zero byte, and the
    // reply would have nothing after it to ignore.
    QTest::newRow("a zero byte ends the text")
        << QByteArray("CU;<br>KX7SD address=3:\0;<br>KX7TD address=12:", 44) << 1 << "SSPD Driver@3"
        << "SSPD Driver@3";

    // 64 KiB exactly, in pieces of 21 bytes: all of them; beyond that the pieces past
    // the first 64 KiB are dropped whole.
    const QByteArray piece(";<br>KX7SD address=42:");
    // A piece has 22 bytes, so this is 65528 / 22 = 2978 pieces, or 65516 bytes. The heading is
    // filled up with 20 letters to reach 65536, and the 8 held back guarantees it at least that
    // many.
    const int pieces = (65536 - 8) / piece.size();
    QByteArray full = QByteArray(65536 - pieces * piece.size(), 'C') + piece.repeated(pieces);
    QTest::newRow("64 KiB") << full << pieces << "SSPD Driver@42"
                            << "SSPD Driver@42";
    // The limit falls exactly at the end of a piece. Were anything read beyond it, the count would
    // rise and the last entry would be Temperature@12.
    QTest::newRow("beyond 64 KiB")
        << full + QByteArray(";<br>KX7TD address=12:").repeated(1000) << pieces << "SSPD Driver@42"
        << "SSPD Driver@42";
}

void tst_MainWindow::deviceListFromUnit()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(QString, last);
    simConfig config;
    config.listenAddress = testSupport::loopback(loopbackGroup, 20);
    m_sim = std::make_unique<simThread>(config);
    QVERIFY(m_sim->start());
    // Set between the simulator's start and the window's loading, because the window asks for the
    // list as it loads.
    m_sim->setDeviceListReply(reply);
    m_settings.setStoredAddress(config.listenAddress.toString());
    m_window = std::make_unique<QmlWindow>();
    QVERIFY(m_window->load());
    QCOMPARE(m_window->screenState(), QStringLiteral("workScreen"));
    QObject *model = m_window->find(QStringLiteral("devModel"));
    QCOMPARE(model->property("count").toInt(), count);
    // An empty model has no row to read. With a count of 1 both comparisons look at the same row,
    // so first and last are equal in those cases.
    if (count > 0) {
        QCOMPARE(entryText(model, 0), first);
        QCOMPARE(entryText(model, count - 1), last);
    }
}

void tst_MainWindow::parsesDeviceList()
{
    QFETCH(QString, reply);
    QFETCH(QString, entries);
    // The first data row builds the window and the later ones reuse it. That works because a case
    // only calls a function of the root document and compares what it returns, with no unit
    // involved.
    if (!m_parser) {
        m_settings.setStoredAddress(
            testSupport::storedLoopbackText(loopbackGroup, 11)); // nothing listens
        m_parser = std::make_unique<QmlWindow>();
        QVERIFY(m_parser->load());
    }
    QCOMPARE(parsedEntries(m_parser->root(), reply), entries);
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
