/*
 * Turns the command line into one Options value and answers what can be settled without a window:
 * help, version, a mistake or a missing display. parse() only records an action and an error text;
 * answer() prints them and gives the exit status. Two tables of options drive both the parsing and
 * the help text, so a row added there is recognised and, if it has help, listed. A display that is
 * named but does not answer passes parse() and is caught by startupMessage(), while
 * catchWindowSystemFailure() has it installed.
 */
#include "app/panelinfo.h"

#include "app/qCustomLib.h"

#include <QFileInfo>
#include <QMap>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace panelInfo {

namespace {

// A command-line mistake; nothing has been started then.
constexpr int usageExitStatus = 2;
// No window system to open; nothing has been started either.
constexpr int noDisplayExitStatus = 1;

// The handler that was in force before startupMessage(), which passes messages on to it; set by
// catchWindowSystemFailure(true).
QtMessageHandler qtMessageHandler = nullptr;

// Qt's fatal message when its platform plugin cannot start tells the user to
// reinstall and aborts; the panel says what is missing and exits instead.
void startupMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Other messages reach the log as before. A fatal one is taken for a window system failure
    // whatever its text says, and that text is not printed, so the handler belongs only around the
    // start of the window system.
    if (type != QtFatalMsg) {
        qtMessageHandler(type, context, message);
        return;
    }
    std::fputs("zentrivo: the window system could not be opened: set DISPLAY to a display "
               "that answers, or run with -platform offscreen\n",
               stderr);
    // Qt aborts once a handler returns from a fatal message, so this must not return. _Exit also
    // skips destructors and atexit handlers, which would otherwise run on an application that is
    // only half built.
    std::_Exit(noDisplayExitStatus);
}

// The panel's own options. A new one is a row here, and a field of Options if it
// takes a value.
struct OwnOption
{
    const char *name;
    const char *alias;       // nullptr: none
    // A row with a value needs a field as well: parse() writes through field whenever value is
    // set.
    const char *value;       // the value's placeholder; nullptr: a flag
    // Read only for a row without a value; run, as in the row of --log-dir, asks for nothing
    // special.
    Options::Action action;  // what the flag asks for
    QString Options::*field; // where the value goes
    const char *help;
};

// Help lists the rows in this order. A line break inside a help text is enough, as help() indents
// what follows it.
const OwnOption ownOptions[] = {
    {"--help", "-h", nullptr, Options::Action::help, nullptr, "print this help and exit"},
    {"--version", "-v", nullptr, Options::Action::version, nullptr,
     "print the panel's version and exit"},
    {"--log-dir", nullptr, "DIR", Options::Action::run, &Options::logDir,
     "log every module page opened: one CSV file per\n"
     "module in DIR, which must exist (without it, a\n"
     "page's Log control writes to\n"
     "$XDG_DATA_HOME/zentrivo/logs)"},
};

// Qt's own options, which QGuiApplication and the window system plugins read, with
// one dash or two: the value one takes is never the unit's address. A row with help
// is shown in --help; "=" at the end of a name takes its value in the same word.
struct QtOption
{
    // Written with one dash, since qtOption() cuts a second one off before it compares.
    const char *name;
    const char *value; // nullptr: a flag
    const char *help;  // nullptr: not shown
};

// An option that can be given both ways has two rows: "-style Fusion" matches "-style" and uses up
// the next word, while "-style=Fusion" matches "-style=" and uses up none.
const QtOption qtOptions[] = {
    {"-platform", "NAME",
     "the window system plugin (or QT_QPA_PLATFORM):\n"
     "xcb, wayland, offscreen (no window at all); the\n"
     "panel draws in software where it has no OpenGL"},
    {"-display", "DISPLAY", "the X display to open (or DISPLAY)"},
    {"-qwindowgeometry", "GEOMETRY", "the window's size and place, WIDTHxHEIGHT+X+Y"},
    {"-reverse", nullptr, "right-to-left layout"},
    {"-style", "NAME",
     "the Qt Quick Controls style in place of Material\n"
     "(or QT_QUICK_CONTROLS_STYLE): Universal, Fusion..."},
    {"-style=", nullptr, nullptr},
    {"-platformpluginpath", "PATH", nullptr},
    {"-platformtheme", "NAME", nullptr},
    {"-plugin", "NAME", nullptr},
    {"-qwindowtitle", "TITLE", nullptr},
    {"-qwindowicon", "ICON", nullptr},
    {"-geometry", "GEOMETRY", nullptr},
    {"-title", "TITLE", nullptr},
    {"-icon", "ICON", nullptr},
    {"-name", "NAME", nullptr},
    {"-visual", "ID", nullptr},
    {"-session", "ID", nullptr},
    {"-nograb", nullptr, nullptr},
    {"-dograb", nullptr, nullptr},
    {"-sync", nullptr, nullptr},
    {"-testability", nullptr, nullptr},
    {"-qmljsdebugger=", nullptr, nullptr},
};

// An option of ours by its name or alias, before any "=": one that takes a value
// takes it as "--name=VALUE" too, as cuctl's and cu-sim's options do.
const OwnOption *ownOption(const QString &argument)
{
    // Only the first "=" separates: "--log-dir=/tmp/a=b" gives "--log-dir". Without any "=",
    // section 0 is the whole argument.
    const QString name = argument.section(QLatin1Char('='), 0, 0);
    for (const OwnOption &option : ownOptions) {
        if (name == QLatin1String(option.name) ||
            (option.alias && name == QLatin1String(option.alias)))
            return &option;
    }
    return nullptr;
}

// Takes its argument by value, so cutting a dash leaves the caller's text as typed for its error
// messages.
const QtOption *qtOption(QString argument)
{
    if (argument.startsWith(QLatin1String("--")))
        argument.remove(0, 1);
    for (const QtOption &option : qtOptions) {
        const QLatin1String name(option.name);
        // A name ending in "=" is matched as a prefix, any other as a whole. "-platform=xcb"
        // therefore matches no row, and parse() refuses it as unknown.
        if (name.endsWith(QLatin1Char('=')) ? argument.startsWith(name) : argument == name)
            return &option;
    }
    return nullptr;
}

// Whether the window system plugin Qt will load can find its display. Only the two
// that need one are judged, by what they read: xcb DISPLAY (or -display), wayland
// WAYLAND_DISPLAY or its default socket; any other (offscreen, eglfs, vnc) has none.
bool hasWindowSystem(QString platforms, bool displayGiven)
{
    // The command line goes before the environment, and the session type is asked only when both
    // are silent.
    if (platforms.isEmpty())
        platforms = qEnvironmentVariable("QT_QPA_PLATFORM");
    // Debian's Qt takes xcb, or wayland first in a Wayland session.
    if (platforms.isEmpty() && qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland"))
        platforms = QStringLiteral("wayland;xcb");
    if (platforms.isEmpty())
        platforms = QStringLiteral("xcb");
    // One of these is enough whichever plugin is named. Only their presence is checked; nothing is
    // connected to here.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || displayGiven ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With WAYLAND_DISPLAY unset, as it is from here on, a Wayland client looks for the socket
    // wayland-0 in the runtime directory.
    const bool waylandSocket =
        !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/wayland-0"));
    // "wayland;xcb": the first plugin that loads is taken.
    for (const QString &entry : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Parameters after a colon belong to the plugin and are not part of its name.
        const QString name = entry.section(QLatin1Char(':'), 0, 0);
        // An xcb entry can no longer succeed here, as no display was given. So "wayland;xcb"
        // without the socket fails on both entries and the result is false, while "offscreen" is
        // true at once.
        if (name != QLatin1String("xcb") && (name != QLatin1String("wayland") || waylandSocket))
            return true;
    }
    return false;
}

QString usageLine()
{
    return QStringLiteral("usage: zentrivo [OPTION...] [ADDRESS]");
}

} // namespace

// Mistakes do not stop the parsing, so with the action refuse other fields may already be filled:
// "--log-dir a --bogus" leaves logDir at "a".
Options parse(int argc, char **argv)
{
    Options options;
    Options::Action asked = Options::Action::run;
    QString mistake;
    // Keeps the first mistake only; those found later do not replace it.
    const auto refuse = [&mistake](const QString &text) {
        if (mistake.isEmpty())
            mistake = text;
    };
    QStringList addresses;
    QMap<QString, QString> qtValues; // "-platform" -> "offscreen"
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        // A lone "-" counts as an address, and so does each word after "--", even one that starts
        // with a dash. They are judged after the loop.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument.size() == 1) {
            addresses << argument;
        } else if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (const OwnOption *own = ownOption(argument)) {
            // Without "=" the index is -1, and left(-1) gives the whole argument. For
            // "--log-dir=/tmp/x" it is 9: the name is the first 9 characters and the value starts
            // at 10.
            const int equals = argument.indexOf(QLatin1Char('='));
            const QString name = argument.left(equals);
            // Refuses "--help=1", because a flag takes no value, and "=" after a short alias. The
            // flag's action is then not recorded, so the mistake is what gets answered. The
            // branches below count on this test: past it, an argument with "=" has a field to
            // write to.
            if (equals >= 0 && (!own->value || !name.startsWith(QLatin1String("--"))))
                refuse(QStringLiteral("%1 takes no value").arg(name));
            else if (equals >= 0 && equals + 1 == argument.size())
                refuse(QStringLiteral("%1 needs a value (%2)").arg(name, own->value));
            else if (equals >= 0)
                options.*(own->field) = argument.mid(equals + 1);
            else if (own->value && i + 1 >= argc)
                refuse(QStringLiteral("%1 needs a value (%2)").arg(argument, own->value));
            else if (own->value)
                options.*(own->field) = QString::fromLocal8Bit(argv[++i]);
            else if (asked == Options::Action::run)
                asked = own->action;
        } else if (const QtOption *qt = qtOption(argument)) {
            // The value's word must be used up here, or ":0" in "-display :0" would be taken for a
            // unit address. Values are stored under the table's name, so "--platform" and
            // "-platform" share one entry and the last one given counts.
            if (qt->value && i + 1 >= argc)
                refuse(QStringLiteral("%1 needs a value (%2)").arg(argument, qt->value));
            else if (qt->value)
                qtValues.insert(QLatin1String(qt->name), QString::fromLocal8Bit(argv[++i]));
        } else {
            refuse(QStringLiteral("unknown option %1").arg(argument));
        }
    }
    if (addresses.size() > 1) {
        refuse(QStringLiteral("one unit address at most, not \"%1\"")
                   .arg(addresses.join(QLatin1String("\", \""))));
    } else if (addresses.size() == 1) {
        // The check only decides; what is stored is the text as typed, leading zeros included.
        if (dottedDecimalAddress(addresses.first()).isNull())
            refuse(QStringLiteral("\"%1\" is not an IPv4 address of four decimal numbers 0 to 255 "
                                  "(host names are not looked up)")
                       .arg(addresses.first()));
        else
            options.address = addresses.first();
    }
    // The help and the version are answered whatever else the line holds.
    options.action = asked;
    // A mistake is looked at before the display: an unknown option on a machine without one ends
    // with status 2, not 1. Help and version pass both tests, so they work without a display.
    if (asked == Options::Action::run && !mistake.isEmpty()) {
        options.action = Options::Action::refuse;
        options.error = mistake;
    } else if (asked == Options::Action::run &&
               !hasWindowSystem(qtValues.value(QStringLiteral("-platform")),
                                qtValues.contains(QStringLiteral("-display")))) {
        options.action = Options::Action::noDisplay;
        options.error = QStringLiteral("no display: set DISPLAY, or run with -platform offscreen");
    }
    return options;
}

// Gives 0 for run, printing nothing, as well as for help and version. The caller has to look at
// options.action to know whether to go on and start the panel.
int answer(const Options &options)
{
    switch (options.action) {
    case Options::Action::run:
        break;
    case Options::Action::help:
        std::fputs(help().toLocal8Bit().constData(), stdout);
        break;
    case Options::Action::version:
        std::printf("zentrivo %s\n", ZENTRIVO_VERSION);
        break;
    case Options::Action::noDisplay:
        std::fprintf(stderr, "zentrivo: %s\n", options.error.toLocal8Bit().constData());
        return noDisplayExitStatus;
    case Options::Action::refuse:
        std::fprintf(stderr, "zentrivo: %s\n%s  (zentrivo --help for more)\n",
                     options.error.toLocal8Bit().constData(),
                     usageLine().toLocal8Bit().constData());
        return usageExitStatus;
    }
    return 0;
}

// Calls come in pairs, true and then false. A second true in a row would make startupMessage() its
// own predecessor, and the next message that is not fatal would call it without end.
void catchWindowSystemFailure(bool catching)
{
    if (catching)
        qtMessageHandler = qInstallMessageHandler(startupMessage);
    else
        qInstallMessageHandler(qtMessageHandler);
}

// Works in two passes, since the column of the texts depends on the longest term: first terms and
// texts are collected side by side, then they are laid out.
QString help()
{
    QStringList terms, texts;
    for (const OwnOption &option : ownOptions) {
        QString term = QLatin1String(option.name);
        if (option.alias)
            term = QLatin1String(option.alias) + QLatin1String(", ") + term;
        if (option.value)
            term += QLatin1Char(' ') + QLatin1String(option.value);
        terms << term;
        texts << QLatin1String(option.help);
    }
    for (const QtOption &option : qtOptions) {
        // Such an option is still accepted by parse(); it is just not listed.
        if (!option.help)
            continue;
        terms << QLatin1String(option.name) +
                     (option.value ? QLatin1Char(' ') + QLatin1String(option.value) : QString());
        texts << QLatin1String(option.help);
    }
    int width = 0;
    for (const QString &term : terms)
        width = std::max(width, int(term.size()));
    QString options;
    for (int i = 0; i < terms.size(); ++i) {
        QString text = texts.at(i);
        // Lines up continuation lines with the first: two spaces plus a term padded to width + 2
        // make width + 4. With "-qwindowgeometry GEOMETRY", 25 characters, as the longest term,
        // the texts start after 29.
        text.replace(QLatin1Char('\n'), QLatin1Char('\n') + QString(width + 4, QLatin1Char(' ')));
        options += QLatin1String("  ") + terms.at(i).leftJustified(width + 2) + text + '\n';
    }

    // The statuses 1 and 2 described here are noDisplayExitStatus and usageExitStatus written out
    // by hand, so a change to either constant has to be made in this text too.
    return usageLine() +
           QStringLiteral(
               "\n"
               "\n"
               "The operator panel of a laboratory control unit with SSPD bias modules and\n"
               "temperature/pressure modules on its bus. It connects over TCP (port 9876, never\n"
               "through a proxy) to the unit at ADDRESS, else at the address used last\n"
               "(127.000.000.001 the first time), lists the unit's modules in a drawer and opens\n"
               "a page for the one chosen. When the unit cannot be reached it asks for an IPv4\n"
               "address. Its debug log goes to stderr, the console it was started from; when\n"
               "that cannot be written (a pipe whose reader has gone) the lines are dropped and\n"
               "the panel goes on.\n"
               "\n"
               "Arguments:\n"
               "  ADDRESS  the unit's IPv4 address: four decimal numbers of 0 to 255, leading\n"
               "           zeros read as decimal (010 is 10), no host names; remembered as a\n"
               "           typed address is, so the next start connects there again\n"
               "\n"
               "Options:\n") +
           options +
           QStringLiteral(
               "The other options that every Qt GUI program reads are read too; any other\n"
               "option is refused.\n"
               "\n"
               "Exit status:\n"
               "  0    the window was closed\n"
               "  1    no window system: no display (DISPLAY, WAYLAND_DISPLAY, -display) or\n"
               "       one that could not be opened, and no -platform that needs none\n"
               "       (offscreen); nothing was started\n"
               "  2    a mistake on the command line: an unknown option, an option without its\n"
               "       value, more than one address or one that is not four decimal numbers;\n"
               "       nothing was started\n"
               "  129, 130, 143\n"
               "       ended by SIGHUP, SIGINT or SIGTERM, as a window close ends it: a ramp,\n"
               "       sweep or unlatch under way was stopped first (a sweep ramped back to\n"
               "       where it started); a second signal stops that return where it is\n"
               "  255  the window's QML documents did not load\n");
}

} // namespace panelInfo
