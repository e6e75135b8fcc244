#include "app/appcore.h"
#include "app/appicon.h"
#include "app/panelhistory.h"
#include "app/panelinfo.h"
#include "app/panelstate.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlEngine>

static QString g_logDir; // --log-dir

static QObject *appCoreProvider(QQmlEngine *, QJSEngine *)
{
    auto *core = new AppCore();
    if (!g_logDir.isEmpty())
        core->panelState()->history()->logEveryPage(g_logDir);
    return core;
}

int main(int argc, char **argv)
{
    if (panelInfo::printRequested(argc, argv))
        return 0;
    g_logDir = PanelHistory::takeLogDirOption(argc, argv);
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
    QGuiApplication app(argc, argv);
    // The installed desktop entry's name and the theme icon's picture.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.mirtavo.zentrivo"));
    QGuiApplication::setWindowIcon(appIcon::icon());

    const int appCoreType =
        qmlRegisterSingletonType<AppCore>("AppCore", 1, 0, "AppCore", appCoreProvider);
    PanelState::registerQmlType(appCoreType);

    QQmlApplicationEngine engine;
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    if (engine.rootObjects().isEmpty())
        return -1;
    return app.exec();
}
