// The unit's device-list reply through the root document's own parsing: the real
// qrc:/main.qml in the QML engine with the real AppCore, and its parseDeviceList()
// called with the text as the transport hands it over (the bytes up to the first
// zero byte, read as UTF-8). The window starts on a loopback address where nothing
// listens (on its own group), so it stays on the address entry screen.
//
// Checked: the call succeeds without a QML warning; every entry has a bus address of
// one or two digits and either no type or one of the two module types; there are
// no more entries than separators; and the C++ parseDeviceList(), which cuctl uses,
// reads the same entries from the same text: types and addresses, in order. The
// document is the reference, since it is what the panel shows.

#include "app/appcore.h"
#include "io/cuunit.h"
#include "io/devicelist.h"
#include "tests/common/loopbackgroups.h"
#include "tests/fuzz/fuzzsupport.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QtMessageHandler g_defaultHandler = nullptr;
bool g_loaded = false;

void failOnWarnings(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_loaded && type != QtDebugMsg && type != QtInfoMsg)
        fail("the root document warned:", text);
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_defaultHandler(type, context, text);
}

QObject *g_root = nullptr;
QQmlEngine *g_engine = nullptr;

// Entries as "type@address", "(none)" for an entry without a type, for comparing the
// two parsers and for reading a difference.
QStringList documentEntries(const QVariantList &entries)
{
    QStringList rows;
    for (const QVariant &entry : entries) {
        const QVariantMap map = entry.toMap();
        rows << map.value(QStringLiteral("type"), QStringLiteral("(none)")).toString() +
                    QLatin1Char('@') + map.value(QStringLiteral("address")).toString();
    }
    return rows;
}

QStringList codeEntries(const QVector<cuDeviceListEntry> &entries)
{
    QStringList rows;
    for (const cuDeviceListEntry &entry : entries)
        rows << (entry.type.isEmpty() ? QStringLiteral("(none)") : entry.type) + QLatin1Char('@') +
                    entry.address;
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    static QTemporaryDir settingsDir;
    qputenv("XDG_CONFIG_HOME", settingsDir.path().toLocal8Bit());
    // Debug lines of the connection attempt and the console would drown the output.
    g_defaultHandler = qInstallMessageHandler(failOnWarnings);

    // Never destroyed: the engine outlives every run, and an application torn down
    // at exit under a living engine would crash in Qt's clean-up.
    static QGuiApplication *app = new QGuiApplication(*argc, *argv);
    Q_UNUSED(app)
    QSettings(cuUnit::settingsOrganisation, cuUnit::settingsApplication)
        .setValue(cuUnit::addressKey,
                  testSupport::storedLoopbackText(testSupport::Group::fuzzDeviceList, 1));
    qmlRegisterSingletonType<AppCore>(
        "AppCore", 1, 0, "AppCore",
        [](QQmlEngine *, QJSEngine *) -> QObject * { return new AppCore(); });
    auto *engine = new QQmlApplicationEngine; // lives as long as the process
    engine->load(QUrl(QStringLiteral("qrc:/main.qml")));
    if (engine->rootObjects().isEmpty())
        fail("qrc:/main.qml gave no root object");
    g_root = engine->rootObjects().first();
    g_engine = engine;
    // Let the window lay itself out once, so nothing lazy happens inside a run.
    for (int round = 0; round < 20; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    g_loaded = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    const auto *text = reinterpret_cast<const char *>(bytes);
    const void *zero = std::memchr(text, 0, size);
    const QString reply =
        QString::fromUtf8(text, zero ? int(static_cast<const char *>(zero) - text) : int(size));

    QVariant result;
    if (!QMetaObject::invokeMethod(g_root, "parseDeviceList", Q_RETURN_ARG(QVariant, result),
                                   Q_ARG(QVariant, reply)))
        fail("parseDeviceList could not be called");

    static const QRegularExpression address(QStringLiteral("^[0-9]{1,2}$"));
    const QVariantList entries = result.toList();
    QString flat = reply;
    flat.remove(QRegularExpression(QStringLiteral("\\r?\\n|\\r")));
    if (entries.size() > flat.count(QStringLiteral(";<br>")))
        fail("more entries than separators in", reply);
    for (const QVariant &entry : entries) {
        const QVariantMap map = entry.toMap();
        if (!address.match(map.value(QStringLiteral("address")).toString()).hasMatch())
            fail("an entry without a one- or two-digit address from", reply);
        if (map.contains(QStringLiteral("type"))) {
            const QString type = map.value(QStringLiteral("type")).toString();
            if (type != QLatin1String("SSPD Driver") && type != QLatin1String("Temperature"))
                fail("an entry of an unknown type from", reply);
        }
    }
    const QStringList fromDocument = documentEntries(entries);
    const QStringList fromCode = codeEntries(parseDeviceList(reply));
    if (fromCode != fromDocument)
        fail("the two parsers differ on",
             reply + QStringLiteral("\n  main.qml: ") + fromDocument.join(QLatin1Char(' ')) +
                 QStringLiteral("\n  C++:      ") + fromCode.join(QLatin1Char(' ')));
    // The engine's garbage lives where LeakSanitizer does not look: collect it, so
    // what the call left behind is either freed or a real leak.
    g_engine->collectGarbage();
    return 0;
}
