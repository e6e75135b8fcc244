// The trend view and the log: the plot item drawn into an image shows the points and
// the gaps; the trend of a page shows its polls and the stretch its module was
// silent; a panel logging every page writes a row per poll, kept whole when killed.
#include "app/appcore.h"
#include "app/modulehistory.h"
#include "app/panelhistory.h"
#include "app/panelinfo.h"
#include "app/panelstate.h"
#include "app/plotitem.h"
#include "app/plotsource.h"
#include "app/trendbuffer.h"
#include "sim/simsspdmodule.h"
#include "tests/common/windowtest.h"

#include <QPainter>
#include <QQuickItem>
#include <QtTest>

#include <signal.h>

#include <cmath>

namespace {

const char *childVariable = "ZENTRIVO_TREND_LOG_CHILD";

// Points given in full, every point joined to the one before.
class TableSource : public PlotSource
{
public:
    TableSource(QVector<double> x, QVector<double> y) : m_x(std::move(x)), m_y(std::move(y)) {}
    int count() const override { return m_x.size(); }
    double x(int index) const override { return m_x[index]; }
    double y(int index) const override { return m_y[index]; }
    bool joined(int index) const override { return index > 0; }

private:
    QVector<double> m_x;
    QVector<double> m_y;
};

// The plot's line colour, blended or not.
bool isLine(QRgb pixel)
{
    return qBlue(pixel) > qRed(pixel) + 60 && qBlue(pixel) > qGreen(pixel) + 30;
}

// Per pixel column of the image (inside rows top..bottom) whether the line is in it.
QVector<bool> lineColumns(const QImage &image, int top, int bottom)
{
    QVector<bool> columns(image.width(), false);
    for (int x = 0; x < image.width(); ++x) {
        for (int y = top; y < bottom && !columns[x]; ++y)
            columns[x] = isLine(image.pixel(x, y));
    }
    return columns;
}

// The runs of columns holding the line, as [first, last] pairs.
QVector<QPair<int, int>> runs(const QVector<bool> &columns)
{
    QVector<QPair<int, int>> found;
    for (int x = 0; x < columns.size(); ++x) {
        if (!columns[x])
            continue;
        if (found.isEmpty() || found.last().second != x - 1)
            found.append({x, x});
        else
            found.last().second = x;
    }
    return found;
}

// The plot as it paints itself, into an image of its size.
QImage drawn(PlotItem *plot)
{
    QImage image(plot->size().toSize(), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    plot->paint(&painter);
    return image;
}

QStringList dataRows(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList rows;
    const QByteArray all = file.readAll();
    for (const QByteArray &line : all.split('\n')) {
        if (!line.isEmpty() && !line.startsWith('#') && !line.startsWith("timestamp"))
            rows << QString::fromUtf8(line);
    }
    // A last line without its end is no row yet.
    if (!all.endsWith('\n') && !rows.isEmpty())
        rows.removeLast();
    return rows;
}

} // namespace

class tst_TrendView : public WindowTest
{
    Q_OBJECT

private slots:
    void plotImage_data();
    void plotImage();
    void pageTrend();
    void logControl();
    void logDirectoryMissing();
    void logEveryPage();
};

void tst_TrendView::plotImage_data()
{
    QTest::addColumn<bool>("logScale");
    QTest::newRow("linear") << false;
    QTest::newRow("log") << true;
}

// Ten polls: 0 to 4 joined, 5 missing, 6 and 7 joined, 8 missing, 9 alone.
void tst_TrendView::plotImage()
{
    QFETCH(bool, logScale);
    const double nan = std::nan("");
    TableSource source({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 3, 2, 5, 4, nan, 8, 6, nan, 7});
    PlotItem plot;
    plot.setSize(QSizeF(420, 200));
    plot.setLogScale(logScale);
    plot.setSource(&source);
    const QImage image = drawn(&plot);
    const QVector<QPair<int, int>> found = runs(lineColumns(image, 0, image.height()));
    // The joined points, the pair after the first gap, the dot after the second.
    QCOMPARE(found.size(), 3);
    const double left = found[0].first;
    const double step = (found[2].second - left) / 9.0;
    auto column = [&](double x) { return left + x * step; };
    // Each run covers its points' columns, and no line crosses a missing point.
    QVERIFY(found[0].second >= column(4) - 4 && found[0].second < column(5));
    QVERIFY(found[1].first > column(5) && found[1].first <= column(6) + 4);
    QVERIFY(found[1].second >= column(7) - 4 && found[1].second < column(8));
    QVERIFY(found[2].first > column(8));
}

// A page's polls in its trend, with the stretch its module was silent, and no call
// of the trend's own.
void tst_TrendView::pageTrend()
{
    simConfig config;
    config.listenAddress = testSupport::loopback(testSupport::Group::trendView, 1);
    FIXTURE(startSimulator(config));
    m_sim->sspd(3, [](simSspdModule *m) {
        m->setSwitch(simSspdModule::shortEnableMask, false);
        m->setCurrentSetpoint(12.5e-6);
    });
    FIXTURE(openWindow(0));
    ModuleHistory *history =
        m_window->appCore()->panelState()->history()->module(QStringLiteral("SSPD Driver"), 3);
    QVERIFY(history);
    const TrendBuffer &buffer = history->buffer();
    QTRY_VERIFY_WITH_TIMEOUT(buffer.size() >= 4, 20000);

    // Silent for a poll or two, then answering again.
    m_sim->setFault(3, simFault::silent());
    QTRY_VERIFY_WITH_TIMEOUT(history->missing(), 20000);
    m_sim->clearFaults();
    QTRY_VERIFY_WITH_TIMEOUT(!history->missing(), 20000);
    const int answeredAfter = buffer.size();
    QTRY_VERIFY_WITH_TIMEOUT(buffer.size() >= answeredAfter + 3, 20000);

    m_window->click(m_window->item(QStringLiteral("trendButton")));
    QQuickItem *view = m_window->item(QStringLiteral("trendView"));
    QVERIFY(view);
    QTRY_VERIFY(view->isVisible());
    // The latest current in full, as the module gave it.
    QQuickItem *latest = m_window->item(QStringLiteral("latest2"));
    QVERIFY(latest);
    QCOMPARE(latest->property("text").toString(), QStringLiteral("12.5 \u00b5A"));

    // Polling goes on below the trend; the trend asks the module nothing.
    const int polls = buffer.size();
    const int requests = m_sim->frameCount();
    QTRY_VERIFY_WITH_TIMEOUT(buffer.size() >= polls + 3, 20000);
    m_window->click(m_window->item(QStringLiteral("trendButton")));
    QTRY_VERIFY(!view->isVisible());
    QVERIFY(m_sim->frameCount() - requests <= 2 * (buffer.size() - polls) + 2);

    int missed = 0;
    for (int i = 0; i < buffer.size(); ++i)
        missed += (buffer.flags(i) & TrendBuffer::answered) ? 0 : 1;
    QVERIFY(missed >= 1);

    // The current's plot, grabbed: its line, broken where the module was silent, and
    // the silent stretch marked at the foot of the plot.
    m_window->click(m_window->item(QStringLiteral("trendButton")));
    QTRY_VERIFY(view->isVisible());
    auto *plot = qobject_cast<PlotItem *>(m_window->item(QStringLiteral("plot2")));
    QVERIFY(plot);
    QVERIFY(plot->width() > 100 && plot->height() > 60);
    const QImage image = drawn(plot);
    QVERIFY(runs(lineColumns(image, 0, image.height())).size() >= 2);
    bool markedSilence = false;
    for (int x = 0; x < image.width() && !markedSilence; ++x) {
        const QRgb foot = image.pixel(x, image.height() - 18 - 2);
        markedSilence = qRed(foot) == 0x9e && qGreen(foot) == 0x9e && qBlue(foot) == 0x9e;
    }
    QVERIFY(markedSilence);

    // Another module's page, and back: the history stays, and the time away is a gap.
    QVERIFY(m_window->chooseEntry(1));
    const TrendBuffer &other = m_window->appCore()
                                   ->panelState()
                                   ->history()
                                   ->module(QStringLiteral("Temperature"), 12)
                                   ->buffer();
    // The other page polls: module 3's page is closed, its last poll in.
    QTRY_VERIFY_WITH_TIMEOUT(other.size() > 0, 30000);
    const int before = buffer.size();
    const qint64 left = buffer.time(before - 1);
    QTRY_VERIFY_WITH_TIMEOUT(other.time(other.size() - 1) - left > TrendBuffer::joinLimitMs, 30000);
    QVERIFY(m_window->chooseEntry(0));
    QTRY_VERIFY_WITH_TIMEOUT(buffer.size() > before, 20000);
    QCOMPARE(buffer.time(before - 1), left);
    QVERIFY(buffer.flags(before) & TrendBuffer::resumed);
    QVERIFY(!history->source(2)->joined(before));
}

// The header's control logs the module on screen into the default directory, and the
// page says where; off again, the file gets nothing more.
void tst_TrendView::logControl()
{
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    simConfig config;
    config.listenAddress = testSupport::loopback(testSupport::Group::trendView, 3);
    FIXTURE(startSimulator(config));
    FIXTURE(openWindow(0));
    QQuickItem *bar = m_window->item(QStringLiteral("logBar"));
    QQuickItem *text = m_window->item(QStringLiteral("logText"));
    QVERIFY(bar && text);
    QVERIFY(!bar->isVisible());

    m_window->click(m_window->item(QStringLiteral("logButton")));
    QTRY_VERIFY(bar->isVisible());
    const QString directory = QDir(data.path()).filePath(QStringLiteral("zentrivo/logs"));
    const QString shown = text->property("text").toString();
    QVERIFY2(shown.startsWith(QStringLiteral("Logging to ") + directory + QLatin1Char('/')),
             qPrintable(shown));
    const QString path = shown.mid(QStringLiteral("Logging to ").size());
    QTRY_VERIFY_WITH_TIMEOUT(dataRows(path).size() >= 2, 20000);

    m_window->click(m_window->item(QStringLiteral("logButton")));
    QTRY_VERIFY(!bar->isVisible());
    const int rows = dataRows(path).size();
    ModuleHistory *history =
        m_window->appCore()->panelState()->history()->module(QStringLiteral("SSPD Driver"), 3);
    const int polls = history->buffer().size();
    QTRY_VERIFY_WITH_TIMEOUT(history->buffer().size() >= polls + 2, 20000);
    QCOMPARE(dataRows(path).size(), rows);
    qunsetenv("XDG_DATA_HOME");
}

// A log directory that is not there is said on the page, and polling goes on.
void tst_TrendView::logDirectoryMissing()
{
    QTemporaryDir logs;
    const QString missing = QDir(logs.path()).filePath(QStringLiteral("not-made"));
    simConfig config;
    config.listenAddress = testSupport::loopback(testSupport::Group::trendView, 4);
    FIXTURE(startSimulator(config));
    FIXTURE(openWindow());
    PanelHistory *histories = m_window->appCore()->panelState()->history();
    histories->logEveryPage(missing);
    QVERIFY(m_window->chooseEntry(0));
    QQuickItem *text = m_window->item(QStringLiteral("logText"));
    QTRY_VERIFY(m_window->item(QStringLiteral("logBar"))->isVisible());
    const QString shown = text->property("text").toString();
    QVERIFY2(shown.contains(missing + QStringLiteral(" does not exist")) &&
                 shown.contains(QStringLiteral("Polling goes on")),
             qPrintable(shown));
    const TrendBuffer &buffer = histories->module(QStringLiteral("SSPD Driver"), 3)->buffer();
    const int polls = buffer.size();
    QTRY_VERIFY_WITH_TIMEOUT(buffer.size() >= polls + 2, 20000);
    QVERIFY(!QFileInfo::exists(missing));
}

// The panel as --log-dir starts it, in a child process killed at the end.
void tst_TrendView::logEveryPage()
{
    simConfig config;
    config.listenAddress = testSupport::loopback(testSupport::Group::trendView, 2);
    FIXTURE(startSimulator(config));
    m_sim->sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(17.5e-6); });
    QTemporaryDir logs;
    QProcess panel;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
    panel.setProcessEnvironment(environment);
    panel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    panel.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--log-dir"), logs.path()});
    QVERIFY(panel.waitForStarted());

    const QDir dir(logs.path());
    QString path;
    QTRY_VERIFY_WITH_TIMEOUT(!(path = dir.entryList({QStringLiteral("*.csv")}).value(0)).isEmpty(),
                             60000);
    QVERIFY2(path.startsWith(config.listenAddress.toString() + QStringLiteral("_sspd-3_")),
             qPrintable(path));
    path = dir.filePath(path);

    // Seven seconds of polls, read while the panel runs.
    QTRY_VERIFY_WITH_TIMEOUT(dataRows(path).size() >= 2 &&
                                 dataRows(path).last().section(QLatin1Char(','), 1, 1).toDouble() >=
                                     7.0,
                             60000);
    const int seen = dataRows(path).size();
    QVERIFY(seen >= 10);
    ::kill(pid_t(panel.processId()), SIGKILL);
    QVERIFY(panel.waitForFinished(20000));

    // Every poll a whole row holding the module's current; the data record was asked
    // for once per poll.
    const QStringList rows = dataRows(path);
    QVERIFY(rows.size() >= seen);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().endsWith('\n'));
    for (const QString &row : rows) {
        const QStringList fields = row.split(QLatin1Char(','));
        QCOMPARE(fields.size(), 14);
        QCOMPARE(fields[2].toFloat(), 17.5e-6f);
    }
    const int requests = framesWith(16).size();
    QVERIFY2(rows.size() == requests || rows.size() == requests - 1,
             qPrintable(QStringLiteral("%1 rows, %2 requests").arg(rows.size()).arg(requests)));
}

// The child: the panel with its command line's --log-dir, as the program takes it, on
// the SSPD page until killed.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childVariable)) {
        const panelInfo::Options options = panelInfo::parse(argc, argv);
        if (options.action != panelInfo::Options::Action::run || options.logDir.isEmpty())
            return 4;
        const QString logDir = options.logDir;
        QGuiApplication app(argc, argv);
        QmlWindow window;
        if (!window.load())
            return 2;
        window.appCore()->panelState()->history()->logEveryPage(logDir);
        if (!window.chooseEntry(0))
            return 3;
        return app.exec();
    }
    QGuiApplication app(argc, argv);
    tst_TrendView test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_trendview.moc"
