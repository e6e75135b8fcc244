#include "sim/simsspdmodule.h"
#include "sim/simthread.h"
#include "tests/common/sspdpagetest.h"
#include "tests/common/wire.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// The SSPD page's rows as a user sees and clicks them, in the real main window
// against the simulated unit: what a click where nothing shows does, and that a mark
// beside a value never covers it.
class tst_SspdRows : public SspdPageTest
{
    Q_OBJECT

private slots:
    void blankSpaceBesideASwitchIsNoSwitch_data();
    void blankSpaceBesideASwitchIsNoSwitch();
    void heldMarkLeavesTheVoltageReadable();

private:
    void startModule();
    void openPage();
    // The frames with this command code the unit has logged.
    int framesWith(int command) const;
};

void tst_SspdRows::startModule()
{
    simConfig config;
    config.listenAddress = testSupport::loopback(testSupport::Group::sspdRows, 1);
    FIXTURE(WindowTest::startSimulator(config));
}

void tst_SspdRows::openPage()
{
    FIXTURE(openWindow(0));
    QVERIFY(page());
    QTRY_VERIFY(rowPart(QStringLiteral("timeOut"), QStringLiteral("textInput")));
    QTRY_VERIFY(workIdle());
}

int tst_SspdRows::framesWith(int command) const
{
    int count = 0;
    for (const simFrameRecord &frame : m_sim->frames())
        count += frame.address == 3 && frame.command == command ? 1 : 0;
    return count;
}

void tst_SspdRows::blankSpaceBesideASwitchIsNoSwitch_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("command"); // the switch's frame

    QTest::newRow("Shorted") << QStringLiteral("short") << 23;
    QTest::newRow("Amplifier") << QStringLiteral("amplifier") << 24;
}

// A click in the value column well left of a switch's knob, or right of it, changes
// nothing; a click on the knob switches.
void tst_SspdRows::blankSpaceBesideASwitchIsNoSwitch()
{
    QFETCH(QString, row);
    QFETCH(int, command);
    FIXTURE(startModule());
    FIXTURE(openPage());
    QQuickItem *rowItem = rowPart(row, QStringLiteral("switch_") + row)->parentItem();
    QQuickItem *toggle = rowPart(row, QStringLiteral("switch_") + row);
    QVERIFY(rowItem && toggle && toggle->isVisible());
    const QString before = rowText(row);
    const qreal column = rowItem->width() * page()->property("dataPixelPart").toDouble();
    const QPointF knob = toggle->mapToItem(rowItem, QPointF(toggle->width() / 2, 0));
    m_sim->clearLog();
    for (const qreal x : {rowItem->width() - column + 4, rowItem->width() - 4}) {
        QVERIFY2(std::abs(x - knob.x()) > 30, qPrintable(QString::number(knob.x())));
        m_window->click(rowItem, QPoint(int(x), int(rowItem->height() / 2)));
    }
    // Polls go on after the clicks: had one switched, its frame would be among them.
    const int polls = framesWith(16);
    QTRY_VERIFY(framesWith(16) > polls + 1);
    QTRY_VERIFY(workIdle());
    QCOMPARE(framesWith(command), 0);
    QCOMPARE(rowText(row), before);

    m_window->click(toggle);
    QTRY_COMPARE(framesWith(command), 1);
}

// While the auto-reset holds the output, the mark beside the voltage leaves the value
// whole, in its column, clear of the label and of the mark.
void tst_SspdRows::heldMarkLeavesTheVoltageReadable()
{
    FIXTURE(startModule());
    m_sim->sspd(3, [](simSspdModule *m) {
        m->setSwitch(simSspdModule::shortEnableMask, false);
        m->setSwitch(simSspdModule::autoResetEnableMask, true);
    });
    FIXTURE(openPage());
    QQuickItem *input = rowPart(QStringLiteral("current"), QStringLiteral("textInput"));
    m_window->click(input);
    QTRY_VERIFY(input->hasActiveFocus());
    QTest::keyClick(m_window->window(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(m_window->window(), Qt::Key_Delete);
    QTest::keyClick(m_window->window(), '2');
    QTest::keyClick(m_window->window(), '1');
    QTest::keyClick(m_window->window(), Qt::Key_Return);
    QQuickItem *mark = rowPart(QStringLiteral("voltage"), QStringLiteral("heldMark"));
    QTRY_VERIFY_WITH_TIMEOUT(mark->isVisible(), 20000);

    QQuickItem *value = rowPart(QStringLiteral("voltage"), QStringLiteral("value_voltage"));
    QQuickItem *label = rowPart(QStringLiteral("voltage"), QStringLiteral("label_voltage"));
    QQuickItem *rowItem = value->parentItem();
    const qreal contentWidth = value->property("contentWidth").toDouble();
    // Where the text is drawn, centred in its box, in the row's coordinates.
    const qreal left = value->x() + (value->width() - contentWidth) / 2;
    const qreal right = left + contentWidth;
    const QString where = QStringLiteral("value %1–%2, label ends %3, mark from %4, row %5")
                              .arg(left)
                              .arg(right)
                              .arg(label->x() + label->width())
                              .arg(mark->x())
                              .arg(rowItem->width());
    QVERIFY2(contentWidth <= value->width() + 0.5, qPrintable(where));
    QVERIFY2(left >= label->x() + label->width(), qPrintable(where));
    QVERIFY2(right <= mark->x(), qPrintable(where));
    QVERIFY2(mark->x() >= label->x() + label->width(), qPrintable(where));
}

QTEST_MAIN(tst_SspdRows)
#include "tst_sspdrows.moc"
