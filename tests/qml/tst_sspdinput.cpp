#include "app/appcore.h"
#include "sim/simsspdmodule.h"
#include "sim/simthread.h"
#include "tests/common/sspdpagetest.h"
#include "tests/common/userscript.h"
#include "tests/common/wire.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// Frames the SSPD module at 3 is sent, with values in the page's units.
QString currentWrite(double microamperes)
{
    return wire::frame(3, 18, wire::f32(float(microamperes * 1e-6)));
}
QString cmpWrite(double millivolts)
{
    return wire::frame(3, 32, wire::f32(float(millivolts * 1e-3)));
}
QString floatWrite(int command, double value)
{
    return wire::frame(3, command, wire::f32(float(value)));
}
QString switchWrite(int command, bool on)
{
    return wire::frame(3, command, wire::u8(on ? 1 : 0));
}
QString commutator(bool on)
{
    return wire::frame(12, 25, wire::u8(on ? 1 : 0));
}

// The codes that change something on a module: every write is compared, whatever the
// scenario expects.
const QSet<int> writeCodes{18, 22, 23, 24, 25, 26, 27, 28, 30, 32, 34, 36, 38, 40};

// The page's rows, by the names the page gives them.
enum class Row
{
    current,
    voltage,
    shorted,
    cmp,
    counterTimeOut,
    threshold,
    timeOut
};

QString rowName(Row row)
{
    switch (row) {
    case Row::current:
        return QStringLiteral("current");
    case Row::voltage:
        return QStringLiteral("voltage");
    case Row::shorted:
        return QStringLiteral("short");
    case Row::cmp:
        return QStringLiteral("cmp");
    case Row::counterTimeOut:
        return QStringLiteral("counter_timeOut");
    case Row::threshold:
        return QStringLiteral("threshold");
    case Row::timeOut:
        return QStringLiteral("timeOut");
    }
    return QString();
}

// Where a press or a click lands: a part of a row, an item by its objectName, or the
// dimmed area beside the open drawer.
struct Target
{
    enum class Part
    {
        plus,
        minus,
        input,
        label,
        toggle,
        item,
        dimmed
    };
    Part part = Part::item;
    Row row = Row::current;
    QString item;

    QString describe() const
    {
        static const char *const parts[] = {"plus", "minus", "input", "label", "switch"};
        if (part == Part::item)
            return QLatin1Char('@') + item;
        if (part == Part::dimmed)
            return QStringLiteral("@dim");
        return rowName(row) + QLatin1Char('.') + QLatin1String(parts[int(part)]);
    }
};

Target plus(Row row)
{
    return {Target::Part::plus, row, {}};
}
Target minus(Row row)
{
    return {Target::Part::minus, row, {}};
}
Target input(Row row)
{
    return {Target::Part::input, row, {}};
}
Target label(Row row)
{
    return {Target::Part::label, row, {}};
}
Target toggle(Row row)
{
    return {Target::Part::toggle, row, {}};
}
Target item(const char *objectName)
{
    return {Target::Part::item, Row::current, objectName};
}
Target entry(int index)
{
    return item(qPrintable(QStringLiteral("deviceEntry%1").arg(index)));
}
Target dimmed()
{
    return {Target::Part::dimmed, Row::current, {}};
}

// One step of a scenario, as a user (or the module) makes it.
struct Step
{
    enum class Kind
    {
        press,         // a mouse press at the target's centre
        release,       // a mouse release there
        click,         // both, a tick apart, so that a wait can come between them
        type,          // the input's text selected, deleted, and text typed
        key,           // a key click
        openDrawer,    // the menu button, then wait until the drawer is open
        openEntry,     // the drawer's entry, then wait until its page is ready
        moduleCurrent, // the simulated module's setpoint (A)
        moduleStatus,  // its status byte
        moduleCmp,     // its comparator level (V)
        fault,         // a fault of the simulator on
        polls,         // wait until this many more module reads have ended
        shows,         // wait until the row shows text
        title,         // wait until the header's title is text
        page           // wait until the page named text is there and nothing waits to run
    };
    // When the step may act: at once, once a call into AppCore runs (so that it lands
    // inside that call's wait), once a new poll of the SSPD module is under way, or
    // once nothing runs or waits to run.
    enum class Gate
    {
        none,
        busy,
        poll,
        idle
    };

    Kind kind = Kind::polls;
    Gate gate = Gate::none;
    Target target;
    Row row = Row::current;
    QString text;
    double number = 0;
    Qt::Key key = Qt::Key_unknown;
    int faultTarget = 0;
    simFault faultMode;

    QString describe() const
    {
        static const char *const kinds[] = {"press",  "release", "click",   "type",   "key",
                                            "drawer", "open",    "current", "status", "cmp",
                                            "fault",  "polls",   "shows",   "title",  "page"};
        static_assert(std::size(kinds) == size_t(Kind::page) + 1, "a name for every kind");
        static const char *const gates[] = {"", "busy: ", "poll: ", "idle: "};
        static_assert(std::size(gates) == size_t(Gate::idle) + 1, "a name for every gate");
        QString what = QLatin1String(gates[int(gate)]) + QLatin1String(kinds[int(kind)]);
        if (kind == Kind::press || kind == Kind::release || kind == Kind::click)
            return what + QLatin1Char(' ') + target.describe();
        if (kind == Kind::shows)
            return what + QLatin1Char(' ') + rowName(row) + QLatin1Char(' ') + text;
        return what + QLatin1Char(' ') + (text.isEmpty() ? QString::number(number) : text);
    }
};

Step at(Step::Kind kind, const Target &target)
{
    Step step;
    step.kind = kind;
    step.target = target;
    return step;
}
Step press(const Target &target)
{
    return at(Step::Kind::press, target);
}
Step release(const Target &target)
{
    return at(Step::Kind::release, target);
}
Step click(const Target &target)
{
    return at(Step::Kind::click, target);
}

Step with(Step::Kind kind, const QString &text, double number = 0)
{
    Step step;
    step.kind = kind;
    step.text = text;
    step.number = number;
    return step;
}
Step type(const QString &text)
{
    return with(Step::Kind::type, text);
}
Step key(Qt::Key key)
{
    Step step = with(Step::Kind::key, key == Qt::Key_Escape ? "Escape" : "Return");
    step.key = key;
    return step;
}
Step openDrawer()
{
    return with(Step::Kind::openDrawer, QString());
}
Step openEntry(int index)
{
    return with(Step::Kind::openEntry, QString(), index);
}
Step moduleCurrent(double amperes)
{
    return with(Step::Kind::moduleCurrent, QString(), amperes);
}
Step moduleStatus(quint8 status)
{
    return with(Step::Kind::moduleStatus, QString(), status);
}
Step moduleCmp(double volts)
{
    return with(Step::Kind::moduleCmp, QString(), volts);
}
Step fault(int target, const simFault &mode)
{
    Step step =
        with(Step::Kind::fault, QStringLiteral("%1:%2").arg(target).arg(simFault::name(mode.kind)));
    step.faultTarget = target;
    step.faultMode = mode;
    return step;
}
Step polls(int count)
{
    return with(Step::Kind::polls, QString(), count);
}
Step shows(Row row, const QString &text)
{
    Step step = with(Step::Kind::shows, text);
    step.row = row;
    return step;
}
Step title(const QString &text)
{
    return with(Step::Kind::title, text);
}
Step pageShown(const QString &objectName)
{
    return with(Step::Kind::page, objectName);
}

Step gated(Step::Gate gate, Step step)
{
    step.gate = gate;
    return step;
}
Step busy(const Step &step)
{
    return gated(Step::Gate::busy, step);
}
Step poll(const Step &step)
{
    return gated(Step::Gate::poll, step);
}
Step idle(const Step &step)
{
    return gated(Step::Gate::idle, step);
}

using Steps = QVector<Step>;

} // namespace

Q_DECLARE_METATYPE(Steps)

// Every user action on the SSPD page and the drawer reaches the module once, with the
// value the screen showed: scenarios played into the real window as a user would, with
// the frames each must put on the wire.
class tst_SspdInput : public SspdPageTest
{
    Q_OBJECT

private slots:
    void userActions_data();
    void userActions();
    void holdWithPollInFlightWritesOnceWhatItShows();
    void pressEndsHoweverItEnds_data();
    void pressEndsHoweverItEnds();

private:
    void startSimulator();
    void startStubbornPeer();
    QQuickItem *target(const Target &target) const;
    void addStep(UserScript &script, const Step &step);
    QStringList sentFrames(const QStringList &expected);

    int m_reads = 0;     // module reads AppCore has ended, answered or not
    int m_sspdReads = 0; // of them, the SSPD module's data reads
};

void tst_SspdInput::startSimulator()
{
    simConfig config;
    config.listenAddress = testSupport::loopback(testSupport::Group::sspdInput, 1);
    WindowTest::startSimulator(config);
}

// A module that acknowledges every write but keeps its own current, 5 uA.
void tst_SspdInput::startStubbornPeer()
{
    startPeer(testSupport::loopback(testSupport::Group::sspdInput, 2),
              "CU;<br>KX7SD address=3:\r\n", [](const QByteArray &request) {
                  const quint8 command = quint8(request.at(1));
                  const QByteArray reply = command == 16   ? dataRecord(5e-6f, 1e-3f, 0.0f, 0x3c)
                                           : command == 29 ? paramsRecord(0.2f)
                                                           : QByteArray();
                  return PeerReply{{ScriptedPeer::frame(3, command, reply)}};
              });
}

QQuickItem *tst_SspdInput::target(const Target &target) const
{
    const QString row = rowName(target.row);
    switch (target.part) {
    case Target::Part::plus:
        return rowPart(row, QStringLiteral("plusButton"));
    case Target::Part::minus:
        return rowPart(row, QStringLiteral("minusButton"));
    case Target::Part::input:
        return rowPart(row, QStringLiteral("textInput"));
    case Target::Part::label:
        return rowPart(row, QStringLiteral("label_") + row);
    case Target::Part::toggle:
        return rowPart(row, QStringLiteral("switch_") + row);
    case Target::Part::item:
        return m_window->item(target.item);
    case Target::Part::dimmed:
        return m_window->window()->contentItem();
    }
    return nullptr;
}

void tst_SspdInput::addStep(UserScript &script, const Step &step)
{
    const QString text = step.describe();
    UserScript::Condition gate;
    switch (step.gate) {
    case Step::Gate::none:
        break;
    case Step::Gate::busy:
        gate = [this] { return workBusy(); };
        break;
    case Step::Gate::idle:
        gate = [this] { return workIdle(); };
        break;
    case Step::Gate::poll: {
        // A poll's request that came after the step before has reached the module, and
        // its call has not ended yet.
        auto before = std::make_shared<int>(-1);
        gate = [this, before] {
            const int requests = framesWith(16).size();
            if (*before < 0)
                *before = requests;
            return requests > *before && requests > m_sspdReads;
        };
        break;
    }
    }
    QWindow *window = m_window->window();
    const Target where = step.target;
    auto point = [this, where] {
        QQuickItem *item = target(where);
        if (where.part == Target::Part::dimmed)
            return QPoint(int(item->width()) - 20, int(item->height() / 2));
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    };
    auto found = [this, where] { return target(where) != nullptr; };
    auto pressAt = [window, point] {
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, point());
    };
    auto releaseAt = [window, point] {
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, point());
    };
    auto gatedFound = [gate, found] { return found() && (!gate || gate()); };

    switch (step.kind) {
    case Step::Kind::press:
        script.add(text, gatedFound, pressAt);
        break;
    case Step::Kind::release:
        script.add(text, gatedFound, releaseAt);
        break;
    case Step::Kind::click:
        script.add(text, gatedFound, pressAt);
        script.add(text, found, releaseAt);
        break;
    case Step::Kind::type:
        script.add(text, gate, [window, typed = step.text] {
            QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(window, Qt::Key_Delete);
            for (const QChar c : typed)
                QTest::keyClick(window, c.toLatin1());
        });
        break;
    case Step::Kind::key:
        script.add(text, gate, [window, key = step.key] { QTest::keyClick(window, key); });
        break;
    case Step::Kind::openDrawer:
        addStep(script, click(item("menuButton")));
        script.waitFor(text, [this] {
            QObject *drawer = m_window->find(QStringLiteral("drawer"));
            return drawer && drawer->property("position").toReal() >= 1.0;
        });
        break;
    case Step::Kind::openEntry:
        addStep(script, openDrawer());
        addStep(script, click(entry(int(step.number))));
        script.waitFor(text, [this] {
            QObject *drawer = m_window->find(QStringLiteral("drawer"));
            return page() && rowPart(QStringLiteral("timeOut"), QStringLiteral("textInput")) &&
                   !drawer->property("visible").toBool() && workIdle();
        });
        break;
    case Step::Kind::moduleCurrent:
        script.add(text, gate, [this, amps = step.number] {
            m_sim->sspd(3, [amps](simSspdModule *m) { m->setCurrentSetpoint(amps); });
        });
        break;
    case Step::Kind::moduleStatus:
        script.add(text, gate, [this, status = quint8(step.number)] {
            m_sim->sspd(3, [status](simSspdModule *m) { m->setStatus(status); });
        });
        break;
    case Step::Kind::moduleCmp:
        script.add(text, gate, [this, volts = float(step.number)] {
            m_sim->sspd(3, [volts](simSspdModule *m) {
                simSspdModule::Params params = m->params();
                params.cmpReferenceLevel = volts;
                m->setParams(params);
            });
        });
        break;
    case Step::Kind::fault:
        script.add(text, gate, [this, module = step.faultTarget, mode = step.faultMode] {
            m_sim->setFault(module, mode);
        });
        break;
    case Step::Kind::polls: {
        auto until = std::make_shared<int>(-1);
        script.waitFor(text, [this, until, count = int(step.number)] {
            if (*until < 0)
                *until = m_reads + count;
            return m_reads >= *until;
        });
        break;
    }
    case Step::Kind::shows:
        script.waitFor(text, [this, row = rowName(step.row), shown = step.text] {
            return page() && rowText(row) == shown;
        });
        break;
    case Step::Kind::title:
        script.waitFor(text, [this, shown = step.text] {
            return m_window->item(QStringLiteral("title"))->property("text").toString() == shown;
        });
        break;
    case Step::Kind::page:
        script.waitFor(text,
                       [this, name = step.text] { return m_window->find(name) && workIdle(); });
        break;
    }
}

// What the unit was sent: every write, and the frames with the address and code of any
// expected frame.
QStringList tst_SspdInput::sentFrames(const QStringList &expected)
{
    QSet<QString> watched;
    for (const QString &frame : expected)
        watched << frame.section(QLatin1Char(':'), 0, 1);
    QStringList all;
    if (m_sim) {
        all = wire::describe(m_sim->frames());
    } else {
        for (const QByteArray &request : m_peer->requests()) {
            if (request.size() >= 3 && !request.startsWith("SYST:"))
                all << wire::frame(quint8(request.at(0)), quint8(request.at(1)), request.mid(3));
        }
    }
    QStringList sent;
    for (const QString &frame : all) {
        if (writeCodes.contains(frame.section(QLatin1Char(':'), 1, 1).toInt()) ||
            watched.contains(frame.section(QLatin1Char(':'), 0, 1)))
            sent << frame;
    }
    return sent;
}

// Every user action reaches the module once, with the value the screen showed, and
// nothing the user did not do goes out. Each scenario is played as a user would, and
// may be met by a call that waits for the module in the middle of it.
void tst_SspdInput::userActions_data()
{
    QTest::addColumn<bool>("stubborn"); // a unit that keeps 5 uA, instead of the simulator
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QStringList>("frames");

    // An edit ended by a press on a step button: the edit is written, then the step,
    // once each, and the button stops at its release (here with slow replies, so that
    // the release comes while the edit's write still waits).
    QTest::newRow("edit, then a step button")
        << false
        << Steps{moduleCurrent(0),
                 fault(3, simFault::delay(200)),
                 openEntry(0),
                 shows(Row::current, "0.0"),
                 click(input(Row::counterTimeOut)),
                 type("1.5"),
                 press(plus(Row::current)),
                 release(plus(Row::current)),
                 shows(Row::current, "0.1"),
                 polls(3),
                 shows(Row::current, "0.1")}
        << QStringList{floatWrite(34, 1.5), currentWrite(0.1)};
    // An edit ended by a switch: the switch toggles, and the next click elsewhere is
    // not taken by it.
    QTest::newRow("edit, then a switch")
        << false
        << Steps{moduleStatus(0x3e),
                 fault(3, simFault::delay(200)),
                 openEntry(0),
                 shows(Row::shorted, "on"),
                 click(input(Row::threshold)),
                 type("0.5"),
                 click(toggle(Row::shorted)),
                 shows(Row::shorted, "off"),
                 polls(2),
                 click(label(Row::voltage)),
                 polls(2),
                 shows(Row::shorted, "off")}
        << QStringList{floatWrite(36, 0.5), switchWrite(23, false)};
    // A click while the release's write waits on a silent module: the write's five
    // attempts and nothing more.
    QTest::newRow("click during a waiting write")
        << false
        << Steps{moduleCmp(0.2),
                 openEntry(0),
                 shows(Row::cmp, "200"),
                 press(plus(Row::cmp)),
                 idle(fault(3, simFault::silent().times(5))),
                 release(plus(Row::cmp)),
                 busy(click(label(Row::voltage))),
                 busy(click(label(Row::voltage))),
                 polls(2)}
        << wire::repeated(5, cmpWrite(210));
    // Slow replies: each click steps from what the row shows, also when a poll that
    // was under way at the press returns in the middle of it.
    QTest::newRow("clicks on a slow module")
        << false
        << Steps{moduleCurrent(1.9e-6),
                 fault(3, simFault::delay(450)),
                 openEntry(0),
                 shows(Row::current, "1.9"),
                 poll(click(plus(Row::current))),
                 poll(click(plus(Row::current))),
                 poll(click(plus(Row::current))),
                 poll(click(plus(Row::current))),
                 shows(Row::current, "2.3"),
                 polls(2),
                 shows(Row::current, "2.3")}
        << QStringList{currentWrite(2.0), currentWrite(2.1), currentWrite(2.2), currentWrite(2.3)};
    // A value the module does not take: after each entry the row shows the module's.
    QTest::newRow("entry the module does not take")
        << true
        << Steps{openEntry(0),
                 shows(Row::current, "5.0"),
                 click(input(Row::current)),
                 type("12"),
                 key(Qt::Key_Return),
                 polls(2),
                 shows(Row::current, "5.0"),
                 click(input(Row::current)),
                 type("12"),
                 key(Qt::Key_Return),
                 polls(2),
                 shows(Row::current, "5.0")}
        << QStringList{currentWrite(12), currentWrite(12)};
    // A typed entry becomes the row's value: the buttons step from it.
    QTest::newRow("step after a typed entry")
        << false
        << Steps{openEntry(0),
                 shows(Row::threshold, "0.02"),
                 click(input(Row::threshold)),
                 type("2"),
                 key(Qt::Key_Return),
                 shows(Row::threshold, "2.00"),
                 click(plus(Row::threshold)),
                 shows(Row::threshold, "2.10"),
                 polls(2)}
        << QStringList{floatWrite(36, 2), floatWrite(36, 2.1)};
    // Clicked into and out of, or Enter, without a change: the text shown is the
    // module's value rounded, and nothing is written.
    QTest::newRow("field left unchanged")
        << false << Steps{moduleCurrent(0.94e-6),     openEntry(0),
                          shows(Row::current, "0.9"), click(input(Row::current)),
                          click(label(Row::voltage)), click(input(Row::current)),
                          key(Qt::Key_Return),        polls(2),
                          shows(Row::current, "0.9")}
        << QStringList();
    QTest::newRow("entry that cannot be a value") << false
                                                  << Steps{openEntry(0),
                                                           shows(Row::timeOut, "0.50"),
                                                           click(input(Row::timeOut)),
                                                           type("-1"),
                                                           key(Qt::Key_Return),
                                                           shows(Row::timeOut, "0.50"),
                                                           click(input(Row::cmp)),
                                                           type("-"),
                                                           key(Qt::Key_Return),
                                                           shows(Row::cmp, "200"),
                                                           polls(2)}
                                                  << QStringList();
    // A time steps down to the module's 1 ms, the last value the row shows above it,
    // and no further.
    QTest::newRow("steps stop at what can be written")
        << false
        << Steps{openEntry(0),
                 click(input(Row::timeOut)),
                 type("0.1"),
                 key(Qt::Key_Return),
                 shows(Row::timeOut, "0.10"),
                 click(minus(Row::timeOut)),
                 shows(Row::timeOut, "0.01"),
                 click(minus(Row::timeOut)),
                 polls(2),
                 shows(Row::timeOut, "0.01")}
        << QStringList{floatWrite(38, 0.1), floatWrite(38, 0.01), floatWrite(38, 0.01)};
    // Escape abandons an edit; a click on a label ends it as Enter would.
    QTest::newRow("escape abandons the edit")
        << false
        << Steps{openEntry(0), shows(Row::threshold, "0.02"), click(input(Row::threshold)),
                 type("1"),    key(Qt::Key_Escape),           shows(Row::threshold, "0.02"),
                 polls(2),     shows(Row::threshold, "0.02")}
        << QStringList();
    QTest::newRow("a click on a label ends the edit")
        << false
        << Steps{openEntry(0), shows(Row::threshold, "0.02"), click(input(Row::threshold)),
                 type("1"),    click(label(Row::current)),    shows(Row::threshold, "1.00"),
                 polls(2)}
        << QStringList{floatWrite(36, 1)};
    QTest::newRow("a click on the header ends the edit")
        << false << Steps{openEntry(0),         click(input(Row::timeOut)),  type("2"),
                          click(item("title")), shows(Row::timeOut, "2.00"), polls(2)}
        << QStringList{floatWrite(38, 2)};
    // A drawer choice while a call waits for a silent module: the page stays until the
    // call is over, then the other entry's page opens and its title shows; the page
    // being started is never started again, and clicks beside the entries choose
    // nothing.
    QTest::newRow("other entry during a start-up")
        << false
        << Steps{fault(12, simFault::silent()), openDrawer(),          click(entry(1)),
                 busy(click(entry(0))),         pageShown("sspdPage"), title("SSPD Driver (3)")}
        << wire::repeated(5, commutator(true)) + wire::repeated(5, commutator(false)) +
               QStringList{wire::frame(3, 29)};
    QTest::newRow("other entry during a poll")
        << false
        << Steps{openEntry(0),          fault(3, simFault::silent()), openDrawer(),
                 busy(click(entry(1))), pageShown("temperaturePage"), title("Temperature (12)")}
        << QStringList{commutator(true)};
    QTest::newRow("same entry during a start-up") << false
                                                  << Steps{fault(12, simFault::silent()),
                                                           openDrawer(),
                                                           click(entry(1)),
                                                           busy(click(entry(1))),
                                                           pageShown("temperaturePage"),
                                                           title("Temperature (12)")}
                                                  << wire::repeated(5, commutator(true));
    QTest::newRow("header during a start-up")
        << false
        << Steps{fault(12, simFault::silent()), openDrawer(), click(entry(1)),
                 busy(click(item("title"))), pageShown("temperaturePage")}
        << wire::repeated(5, commutator(true));
    QTest::newRow("dimmed area during a start-up")
        << false
        << Steps{fault(12, simFault::silent()), openDrawer(), click(entry(1)),
                 busy(click(dimmed())), pageShown("temperaturePage")}
        << wire::repeated(5, commutator(true));
}

void tst_SspdInput::userActions()
{
    QFETCH(bool, stubborn);
    QFETCH(Steps, steps);
    QFETCH(QStringList, frames);
    if (stubborn)
        FIXTURE(startStubbornPeer());
    else
        FIXTURE(startSimulator());
    FIXTURE(openWindow());
    m_reads = 0;
    m_sspdReads = 0;
    AppCore *core = m_window->appCore();
    connect(core, &AppCore::sspdDataUpdated, this, [this] {
        ++m_reads;
        ++m_sspdReads;
    });
    connect(core, &AppCore::sspdDriverInitialized, this, [this] {
        ++m_reads;
        ++m_sspdReads;
    });
    connect(core, &AppCore::temperatureDataDone, this, [this] { ++m_reads; });

    UserScript script;
    for (const Step &step : steps)
        addStep(script, step);
    QString failure;
    const bool played = script.play(60000, &failure);
    disconnect(core, nullptr, this, nullptr);
    QVERIFY2(played, qPrintable(failure));
    QCOMPARE(sentFrames(frames), frames);
}

// Held for 2.5 s (five steps) while a poll is under way at the press: the poll's reply
// leaves the row alone, and the release writes once what the row shows.
void tst_SspdInput::holdWithPollInFlightWritesOnceWhatItShows()
{
    FIXTURE(startSimulator());
    m_sim->sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(1.9e-6); });
    FIXTURE(openWindow(0));
    QTRY_COMPARE(rowText(QStringLiteral("current")), QStringLiteral("1.9"));
    m_sim->setFault(3, simFault::delay(450));
    m_sim->clearLog();
    QStringList shown;
    UserScript script;
    addStep(script, busy(press(plus(Row::current))));
    QObject *clickTimer = page()->findChild<QObject *>(QStringLiteral("clickTimer"));
    script.add(
        QStringLiteral("hold for five steps"),
        [&] {
            shown << rowText(QStringLiteral("current"));
            return stepper()->property("timerCounts").toInt() >= 5;
        },
        [&] {
            shown << rowText(QStringLiteral("current"));
            QTest::mouseRelease(m_window->window(), Qt::LeftButton, Qt::NoModifier,
                                target(plus(Row::current))->mapToScene(QPointF(16, 16)).toPoint());
        });
    QString failure;
    QVERIFY2(script.play(30000, &failure), qPrintable(failure));
    QVERIFY(!clickTimer->property("running").toBool());
    const int steps = stepper()->property("timerCounts").toInt();
    QVERIFY(steps >= 5);
    // The row went up by a step at a time from 1.9, never back.
    shown.removeDuplicates();
    QStringList expected;
    for (int i = 1; i <= steps; ++i)
        expected << QString::number(1.9 + 0.1 * i, 'f', 1);
    QCOMPARE(shown, expected);
    // Two polls after the release: the write went out once, and nothing since.
    QSignalSpy polled(m_window->appCore(), &AppCore::sspdDataUpdated);
    QTRY_VERIFY_WITH_TIMEOUT(polled.count() >= 2, 20000);
    QCOMPARE(framesWith(18), QStringList{currentWrite(1.9 + 0.1 * steps)});
}

// A press on + of Current (7.8 -> 7.9 at once) ends however it ends: stepping stops
// there, the value shown is written once, polling resumes and the other rows' buttons
// work. "release" is where the real release comes, if it still comes: at the button,
// or where the pointer went.
void tst_SspdInput::pressEndsHoweverItEnds_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QString>("release");
    QTest::addColumn<bool>("pageStays");

    QTest::newRow("released on the button") << ""
                                            << "button" << true;
    // Two quick motion events of 20 px down: the start of a scroll, which the list
    // takes over; the button hears neither a release nor a cancel.
    QTest::newRow("quick drag the list takes over") << "drag"
                                                    << "moved" << true;
    QTest::newRow("pointer leaves the button") << "leave button"
                                               << "moved" << true;
    QTest::newRow("pointer leaves the window") << "leave window"
                                               << "moved" << true;
    QTest::newRow("window loses focus") << "focus"
                                        << "button" << true;
    // A second hand (a touch) opens the drawer while the button is held.
    QTest::newRow("drawer opens") << "drawer"
                                  << "button" << true;
    // Another entry chosen, as from the drawer: the write reaches this page's module
    // before the next page starts.
    QTest::newRow("another page opens") << "choice"
                                        << "button" << false;
    QTest::newRow("program closes") << "close"
                                    << "none" << false;
}

void tst_SspdInput::pressEndsHoweverItEnds()
{
    QFETCH(QString, ending);
    QFETCH(QString, release);
    QFETCH(bool, pageStays);
    FIXTURE(startSimulator());
    m_sim->sspd(3, [](simSspdModule *m) { m->setCurrentSetpoint(7.8e-6); });
    FIXTURE(openWindow(0));
    QTRY_COMPARE(rowText(QStringLiteral("current")), QStringLiteral("7.8"));
    QTRY_VERIFY(workIdle());
    QQuickWindow *window = m_window->window();
    window->requestActivate(); // a window manager would have
    QVERIFY(QTest::qWaitForWindowActive(window));
    m_sim->clearLog();
    QObject *clickTimer = page()->findChild<QObject *>(QStringLiteral("clickTimer"));
    QQuickItem *plus = rowPart(QStringLiteral("current"), QStringLiteral("plusButton"));
    const QPoint button =
        plus->mapToScene(QPointF(plus->width() / 2, plus->height() / 2)).toPoint();
    QSignalSpy dragged(m_window->find(QStringLiteral("settingsList")), SIGNAL(draggingChanged()));
    QSignalSpy polled(m_window->appCore(), &AppCore::sspdDataUpdated);

    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, button);
    QCOMPARE(rowText(QStringLiteral("current")), QStringLiteral("7.9"));
    QPoint at = button;
    QWindow other;
    if (ending == QLatin1String("drag")) {
        for (int i = 0; i < 2; ++i)
            QTest::mouseMove(window, at += QPoint(0, 20), 16);
        QVERIFY(dragged.count() > 0);
    } else if (ending == QLatin1String("leave button")) {
        for (int i = 0; i < 4; ++i) // sideways, onto the row's label: the list stays
            QTest::mouseMove(window, at -= QPoint(40, 0), 16);
        QCOMPARE(dragged.count(), 0);
    } else if (ending == QLatin1String("leave window")) {
        for (int i = 0; i < 3; ++i)
            QTest::mouseMove(window, at += QPoint(20, 0), 16);
        QVERIFY(at.x() > window->width());
    } else if (ending == QLatin1String("focus")) {
        other.resize(50, 50);
        other.show();
        other.requestActivate();
        QTRY_VERIFY(!window->isActive());
    } else if (ending == QLatin1String("drawer")) {
        QTouchDevice *touch = QTest::createTouchDevice();
        const QPoint menu =
            m_window->item(QStringLiteral("menuButton"))->mapToScene(QPointF(24, 24)).toPoint();
        QTest::touchEvent(window, touch).press(1, menu, window);
        QTest::touchEvent(window, touch).release(1, menu, window);
        QObject *drawer = m_window->find(QStringLiteral("drawer"));
        QTRY_VERIFY(drawer->property("opened").toBool());
    } else if (ending == QLatin1String("choice")) {
        QMetaObject::invokeMethod(work(), "requestChoice", Q_ARG(QVariant, "Temperature"),
                                  Q_ARG(QVariant, "12"));
        QTRY_VERIFY(m_window->find(QStringLiteral("temperaturePage")) && workIdle());
    } else if (ending == QLatin1String("close")) {
        m_window.reset();
    }
    // Where the press ended before the release, polling resumes with the button still
    // down, and the row stays at what it showed then.
    auto pollsGoOn = [&] {
        const int polls = polled.count();
        QTRY_VERIFY_WITH_TIMEOUT(polled.count() >= polls + 3, 20000);
        QVERIFY(!clickTimer->property("running").toBool());
        QCOMPARE(rowText(QStringLiteral("current")), QStringLiteral("7.9"));
    };
    if (pageStays && !ending.isEmpty())
        FIXTURE(pollsGoOn());
    if (release == QLatin1String("button"))
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, button);
    else if (release == QLatin1String("moved"))
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at);

    if (!pageStays) {
        // The write went to module 3, and before anything of the next page.
        const QStringList frames = wire::describe(m_sim->frames());
        QCOMPARE(frames.filter(QRegularExpression(QStringLiteral("^3:18:"))),
                 QStringList{currentWrite(7.9)});
        if (ending == QLatin1String("choice"))
            QCOMPARE(frames.first(), currentWrite(7.9));
        return;
    }
    FIXTURE(pollsGoOn());
    QCOMPARE(framesWith(18), QStringList{currentWrite(7.9)});

    // The other rows' buttons work.
    if (ending == QLatin1String("focus")) {
        window->requestActivate();
        QTRY_VERIFY(window->isActive());
    } else if (ending == QLatin1String("drawer")) {
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!m_window->find(QStringLiteral("drawer"))->property("visible").toBool());
    }
    m_window->click(rowPart(QStringLiteral("cmp"), QStringLiteral("minusButton")));
    QCOMPARE(rowText(QStringLiteral("cmp")), QStringLiteral("190"));
    QTRY_COMPARE(framesWith(32), QStringList{cmpWrite(190)});
    QCOMPARE(framesWith(18), QStringList{currentWrite(7.9)});
}

QTEST_MAIN(tst_SspdInput)
#include "tst_sspdinput.moc"
