// The programs' --version and --help, and what the build writes from the help: each
// manual page names every option the help names and formats without a warning, and
// bash completion offers the options, commands and names the help lists.
#include "readings/cuquantity.h"
#include "tests/common/testsupport.h"

#include <QtTest>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What is left of a child process after it ends. exitCode stays -1 when the process could not be
// started, ran out of time or crashed, so no row that expects 0, 1 or 2 can pass by accident.
struct Run
{
    int exitCode = -1;
    QString out, err;
};

// Blocks until the process ends. An empty directory leaves the child in the test's own working
// directory; completion() passes a folder so that file names are completed there.
Run start(const QString &program, const QStringList &arguments,
          const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
          const QString &directory = QString())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!directory.isEmpty())
        process.setWorkingDirectory(directory);
    process.start(program, arguments);
    Run result;
    // The limit is 120000 ms, two minutes. The wait also returns false when the program could not
    // be started, so a missing groff or bash gives empty output and -1. After kill() the second
    // wait lets the process really end before the QProcess is destroyed.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    // exitCode() means something only after a normal exit, so a crash is mapped to -1 here.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// Without a display and with the X11 plugin asked for, as in a terminal without X.
QProcessEnvironment noDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// ZENTRIVO_BIN_DIR has to be a quoted string literal from the build, since it is joined to "/" at
// compile time.
QString programPath(const QString &name)
{
    return QStringLiteral(ZENTRIVO_BIN_DIR "/") + name;
}

// Every option the help text names anywhere, by its own pattern: a dash or two at the
// start of a word, then a letter.
QStringList optionsNamed(const QString &help)
{
    // The lookbehind refuses a dash that follows a word character or another dash, so "cu-sim"
    // yields no "-sim" and "--help" is not found a second time as "-help". A number such as "-1"
    // is no option either, as a letter must follow the dashes.
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])(--?[A-Za-z][\\w-]*)"));
    QStringList names;
    for (auto it = option.globalMatch(help); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!names.contains(name))
            names << name;
    }
    // completion() compares this list with a sorted one, element by element. "[-h] [--port N]"
    // gives "--port", "-h", because a dash sorts before letters.
    names.sort();
    return names;
}

QString pagePath(const QString &program)
{
    return QStringLiteral(ZENTRIVO_PACKAGING_DIR "/man/") + program + QStringLiteral(".1");
}

// The page as man shows it, in plain text.
QString rendered(const QString &program)
{
    // -P hands -cbou on to groff's terminal driver, which then writes no colour escapes and no
    // overstruck bold or underline; with them, plain text searches would miss words. Only the
    // output is returned, so a failed groff shows up as an empty string, which callers must check
    // for.
    return start(QStringLiteral("groff"), {QStringLiteral("-man"), QStringLiteral("-Tutf8"),
                                           QStringLiteral("-P-cbou"), pagePath(program)})
        .out;
}

// Turns each run of spaces and line breaks into one space, so a phrase is found even where groff
// filled it over two lines. The replacement works in place, hence the copy.
QString collapsed(const QString &text)
{
    return QString(text).replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
}

// The entries' terms, as the page writes them (fonts and escaped dashes undone).
QStringList entryTerms(const QString &page)
{
    // In the man macros, the line after .TP is the entry's term. The multiline option lets ^ and $
    // match at each line, and the dot stops at the line's end, so just that one line is captured.
    static const QRegularExpression entry(QStringLiteral("^\\.TP\\n(.*)$"),
                                          QRegularExpression::MultilineOption);
    QStringList terms;
    // For example, "\fB\-\-port\fR \fIN\fR" becomes "--port N", the form in which the help and the
    // rendered page are searched.
    for (auto it = entry.globalMatch(page); it.hasNext();)
        terms << it.next()
                     .captured(1)
                     .remove(QStringLiteral("\\fB"))
                     .remove(QStringLiteral("\\fI"))
                     .remove(QStringLiteral("\\fR"))
                     .replace(QLatin1String("\\-"), QLatin1String("-"));
    return terms;
}

// The line that readline leaves after one Tab at the end of LINE, in an interactive
// bash on a terminal of its own with the program's completion loaded: what a user
// sees. PATH: the programs' folder in front when the program should answer.
QString afterTab(const QString &program, const QString &line, bool onPath)
{
    const QByteArray completionFile =
        QByteArrayLiteral(ZENTRIVO_PACKAGING_DIR "/completion/") + program.toUtf8();
    const QByteArray path =
        (onPath ? QByteArrayLiteral(ZENTRIVO_BIN_DIR ":") : QByteArray()) + qgetenv("PATH");
    int terminal = -1;
    const pid_t shell = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (shell < 0)
        return QStringLiteral("(forkpty failed)");
    if (shell == 0) {
        ::setenv("PATH", path.constData(), 1);
        ::setenv("INPUTRC", "/dev/null", 1);
        ::setenv("TERM", "dumb", 1);
        ::setenv("PS1", "$ ", 1);
        ::execlp("bash", "bash", "--norc", "--noprofile", "-i", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // Ctrl-T prints the line between two control characters the echo never holds.
    const QByteArray input = QByteArrayLiteral("source ") + completionFile +
                             QByteArrayLiteral("; bind -x '\"\\C-t\": printf "
                                               "\"\\036%s\\037\\n\" \"$READLINE_LINE\"'\n") +
                             line.toUtf8() + QByteArrayLiteral("\t\x14");
    QByteArray output;
    if (::write(terminal, input.constData(), size_t(input.size())) == input.size()) {
        pollfd ready = {terminal, POLLIN, 0};
        while (!output.contains('\037') && ::poll(&ready, 1, 60000) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(terminal, buffer, sizeof buffer);
            if (n <= 0)
                break;
            output.append(buffer, int(n));
        }
    }
    ::kill(shell, SIGKILL);
    ::waitpid(shell, nullptr, 0);
    ::close(terminal);
    const int from = output.indexOf('\036');
    const int to = output.indexOf('\037');
    if (from < 0 || to < from)
        return QStringLiteral("(no line printed: %1)").arg(QString::fromUtf8(output.right(300)));
    return QString::fromUtf8(output.mid(from + 1, to - from - 1));
}

} // namespace

class tst_HelpDocs : public QObject
{
    Q_OBJECT

private slots:
    void version_data();
    void version();
    void help_data();
    void help();
    void manPage_data();
    void manPage();
    void manPageLayout_data();
    void manPageLayout();
    void manPageText_data();
    void manPageText();
    void exitStatus_data();
    void exitStatus();
    void conventions_data();
    void conventions();
    void completion_data();
    void completion();
    void completionInserts_data();
    void completionInserts();
    void readmeSweepEnd();
    void readmeWhatStays();
    void readmeEnvironment_data();
    void readmeEnvironment();
};

// manPage_data() and manPageLayout_data() reuse these rows, so a program added here must have a
// manual page as well.
void tst_HelpDocs::version_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("zentrivo") << "zentrivo";
    QTest::newRow("cuctl") << "cuctl";
    QTest::newRow("cu-sim") << "cu-sim";
}

// Answered before a window system is needed: with no display and the X11 plugin
// asked for, a panel that started its GUI would abort.
void tst_HelpDocs::version()
{
    QFETCH(QString, program);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const Run result = start(programPath(program), {QStringLiteral("--version")}, environment);
    QCOMPARE(result.exitCode, 0);
    // The whole output is compared: program name, one space, the version and a single line end.
    // Any extra line on standard output fails the row.
    QCOMPARE(result.out, program + QStringLiteral(" " ZENTRIVO_VERSION "\n"));
}

void tst_HelpDocs::help_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("zentrivo --help") << "zentrivo" << QStringList{"--help"};
    QTest::newRow("zentrivo -h among Qt's options")
        << "zentrivo" << QStringList{"-platform", "xcb", "-h"};
    QTest::newRow("cuctl --help") << "cuctl" << QStringList{"--help"};
    QTest::newRow("cu-sim --help") << "cu-sim" << QStringList{"--help"};
    // Offered by its help, page and completion; never the simulator started.
    QTest::newRow("cu-sim --help-all") << "cu-sim" << QStringList{"--help-all"};
}

void tst_HelpDocs::help()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const Run result = start(programPath(program), arguments, environment);
    QCOMPARE(result.exitCode, 0);
    // Ignoring case accepts both "usage:" and "Usage:". A failure prints the first 200 characters
    // of what came instead.
    QVERIFY2(result.out.startsWith(QStringLiteral("usage: "), Qt::CaseInsensitive),
             qPrintable(result.out.left(200)));
    QVERIFY(result.out.contains(QStringLiteral("--version")));
}

void tst_HelpDocs::manPage_data()
{
    version_data();
}

void tst_HelpDocs::manPage()
{
    QFETCH(QString, program);
    const QString help = start(programPath(program), {QStringLiteral("--help")}).out;
    const QString page = QString::fromUtf8(testSupport::readFile(pagePath(program)));
    QVERIFY2(!page.isEmpty(), qPrintable(pagePath(program)));

    for (const char *section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "BUGS",
                                "AUTHOR", "SEE ALSO"})
        QVERIFY2(page.contains(QStringLiteral("\n.SH %1\n").arg(QLatin1String(section))), section);
    QVERIFY(page.contains(QStringLiteral(".SH NAME\n%1 \\- ").arg(program)));

    // Every option the help names is the term of an entry of the page, dashes escaped.
    const QString terms = entryTerms(page).join(QLatin1Char('\n'));
    for (const QString &option : optionsNamed(help)) {
        static const QRegularExpression word(QStringLiteral("(?<![\\w-])%1(?![\\w-])"));
        const QRegularExpression named(word.pattern().arg(QRegularExpression::escape(option)));
        QVERIFY2(named.match(terms).hasMatch(), qPrintable(option + " is in no entry"));
    }

    // groff, as man shows it, has nothing to say about the page.
    const Run groff = start(QStringLiteral("groff"),
                            {QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-z"),
                             QStringLiteral("-Tutf8"), pagePath(program)});
    QCOMPARE(groff.exitCode, 0);
    QCOMPARE(groff.err, QString());
}

void tst_HelpDocs::manPageLayout_data()
{
    version_data();
}

// As man shows the page: an option's term stands alone on its line (its text below,
// so a flag never seems to take the text's first word as its value), a group's name
// ("sweep:") is no part of a term, and the help option is not "this text".
void tst_HelpDocs::manPageLayout()
{
    QFETCH(QString, program);
    const QString page = QString::fromUtf8(testSupport::readFile(pagePath(program)));
    const QString text = rendered(program);
    QVERIFY(!text.isEmpty());
    QStringList lines;
    // groff indents the text, so lines are trimmed before they are compared with whole terms.
    for (const QString &line : text.split(QLatin1Char('\n')))
        lines << line.trimmed();

    const QStringList terms = entryTerms(page);
    // Without this check, a page with no recognised entries would pass the loop below without
    // testing anything.
    QVERIFY(!terms.isEmpty());
    for (const QString &term : terms) {
        // Looks at the term's first word: "sweep: --output FILE" would fail on "sweep:".
        QVERIFY2(!term.section(QLatin1Char(' '), 0, 0).endsWith(QLatin1Char(':')),
                 qPrintable(term));
        // Terms that don't start with a dash, such as commands or status numbers, may share a line
        // with their text.
        if (term.startsWith(QLatin1Char('-')))
            QVERIFY2(lines.contains(term), qPrintable(term + " does not stand alone"));
    }
    QVERIFY(!collapsed(text).contains(QStringLiteral("this text")));
    // Accepts "--help" or "-h, --help" as the full line; the text expected next to it is on the
    // line below.
    const int help = lines.indexOf(QRegularExpression(QStringLiteral("^(-h, )?--help$")));
    QVERIFY(help >= 0);
    // value() gives an empty string past the end of the list, so a page that stops at the term
    // fails the check instead of reading out of range.
    QVERIFY2(lines.value(help + 1).contains(QStringLiteral("and exit")),
             qPrintable(lines.value(help + 1)));
}

void tst_HelpDocs::manPageText_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("alone"); // on a line of its own, or anywhere in the running text

    // A header copied from the page must be the header cuctl writes: not filled into
    // the text around it, no word broken with a hyphen.
    QTest::newRow("cuctl: the sweep's CSV header")
        << "cuctl"
        << "point,setpoint_uA,current_uA,voltage_mV,counts,elapsed_s,timestamp" << true;
    QTest::newRow("cuctl: the table's columns") << "cuctl"
                                                << "entry,first,second" << false;
    QTest::newRow("zentrivo: Rescan modules") << "zentrivo"
                                              << "Rescan modules" << false;
    QTest::newRow("zentrivo: Connect to another unit…") << "zentrivo"
                                                        << "Connect to another unit\u2026" << false;
    QTest::newRow("zentrivo: a module's notice")
        << "zentrivo"
        << "Module 3 not answering since 14:02:31; values are from then" << false;
    QTest::newRow("zentrivo: the unit's notice") << "zentrivo"
                                                 << "keeps trying and recovers by itself" << false;
    QTest::newRow("zentrivo: Qt's QML cache") << "zentrivo"
                                              << "~/.cache/zentrivo/qmlcache/" << true;
    // The lab's safety files and where the panel writes, each an entry of FILES.
    QTest::newRow("zentrivo: the limits file") << "zentrivo"
                                               << "~/.config/Mirtavo/zentrivo-limits.conf" << true;
    QTest::newRow("zentrivo: the ramp file") << "zentrivo"
                                             << "~/.config/Mirtavo/zentrivo-ramp.conf" << true;
    QTest::newRow("zentrivo: the logs") << "zentrivo"
                                        << "~/.local/share/zentrivo/logs/" << true;
    QTest::newRow("zentrivo: where a saved sweep goes") << "zentrivo"
                                                        << "the logs and the saved sweeps" << false;
    QTest::newRow("zentrivo: ramped changes")
        << "zentrivo"
        << "a typed current or a step moves in steps of at most 0.1 uA" << false;
    QTest::newRow("zentrivo: the sweep") << "zentrivo"
                                         << "I-V sweep, at the SSPD page's foot" << false;
    QTest::newRow("zentrivo: Unlatch") << "zentrivo"
                                       << "Unlatch, at the page's foot" << false;
    QTest::newRow("zentrivo: the log's rules") << "zentrivo"
                                               << "QT_LOGGING_RULES" << true;
    QTest::newRow("cuctl: the limits file") << "cuctl"
                                            << "~/.config/Mirtavo/zentrivo-limits.conf" << true;
    // The installed README by its path, where the page sends the reader.
    for (const char *program : {"zentrivo", "cuctl"})
        QTest::newRow(qPrintable(QLatin1String(program) + ": the installed README"))
            << program << "the README, /usr/share/doc/zentrivo/README.md.gz" << false;
    // A command's usage of two lines, each on its own, its text below.
    QTest::newRow("cuctl: the sweep's second usage line")
        << "cuctl"
        << "[--dwell T|auto] [--there-and-back] [--ramp R] [--output FILE]" << true;
    QTest::newRow("cuctl: the watch's second usage line")
        << "cuctl"
        << "[--max-gap T] [--on-change [DEADBAND]]" << true;
    // Where bugs go: the maintainer, and the build option that names a tracker.
    for (const char *program : {"zentrivo", "cuctl", "cu-sim"})
        QTest::newRow(qPrintable(QLatin1String(program) + ": the bug tracker's option"))
            << program << "-DZENTRIVO_BUGTRACKER_URL=URL" << false;
}

void tst_HelpDocs::manPageText()
{
    QFETCH(QString, program);
    QFETCH(QString, text);
    QFETCH(bool, alone);
    const QString page = rendered(program);
    QVERIFY(!page.isEmpty());
    if (alone) {
        bool found = false;
        for (const QString &line : page.split(QLatin1Char('\n')))
            found = found || collapsed(line).trimmed() == text;
        QVERIFY2(found, qPrintable(text));
    } else {
        QVERIFY2(collapsed(page).contains(text), qPrintable(text));
    }
}

void tst_HelpDocs::exitStatus_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("meaning"); // in the page's entry for that status

    QTest::newRow("cu-sim: an unknown option")
        << "cu-sim" << QStringList{"--no-such-option"} << 2 << "an unknown option";
    QTest::newRow("cu-sim: a bad value")
        << "cu-sim" << QStringList{"--port", "99999"} << 2 << "a bad value";
    // An address of the documentation range, on no interface of this machine.
    QTest::newRow("cu-sim: cannot listen")
        << "cu-sim" << QStringList{"--listen", "192.0.2.1"} << 1 << "cannot listen";
    QTest::newRow("cuctl: an unknown option")
        << "cuctl" << QStringList{"--no-such-option", "list"} << 2 << "bad arguments";
    QTest::newRow("zentrivo: an unknown option")
        << "zentrivo" << QStringList{"--no-such-option"} << 2 << "an unknown option";
    QTest::newRow("zentrivo: not an address")
        << "zentrivo" << QStringList{"127.0.0"} << 2 << "not four decimal numbers";
    QTest::newRow("zentrivo: no display") << "zentrivo" << QStringList{} << 1 << "no window system";
}

// What a program does and what its page says it does.
void tst_HelpDocs::exitStatus()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, meaning);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // With no display to connect to, the bad argument has to be rejected before the GUI starts; an
    // abort would give -1 and not the expected status.
    QCOMPARE(start(programPath(program), arguments, environment).exitCode, status);

    const QString page = rendered(program);
    const int from = page.indexOf(QStringLiteral("\nEXIT STATUS\n"));
    QVERIFY(from >= 0);
    // Rendered headings start at the left edge while their text is indented, so a capital letter
    // straight after a line break marks the next section.
    static const QRegularExpression nextHeading(QStringLiteral("\n[A-Z]"));
    // from is the line break before the heading. If it is 100 and the next heading's break is at
    // 300, mid(101, 199) takes characters 101 to 299. The search starts at from + 2 so that it
    // cannot find this same heading.
    const QString section = page.mid(from + 1, page.indexOf(nextHeading, from + 2) - from - 1);
    QString entry;
    // Entries are separated by blank lines, and an entry belongs to the status if its first word
    // is that number, with or without a comma. If none matches, entry stays empty and the final
    // check fails, printing the section.
    for (const QString &block : section.split(QStringLiteral("\n\n"))) {
        const QString text = collapsed(block).trimmed();
        if (text.section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(',')) ==
            QString::number(status))
            entry = text;
    }
    QVERIFY2(collapsed(entry).contains(meaning), qPrintable(section));
}

void tst_HelpDocs::conventions_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("display"); // DISPLAY; empty: none
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");  // all of stdout
    QTest::addColumn<QString>("said"); // the start of stderr's first line

    const QString version = QStringLiteral(" " ZENTRIVO_VERSION "\n");
    for (const char *name : {"zentrivo", "cuctl", "cu-sim"}) {
        const QString program = QLatin1String(name);
        const QString tag = program + QStringLiteral(": ");
        QTest::newRow(qPrintable(tag + "-v"))
            << program << QStringList{"-v"} << QString() << 0 << program + version << QString();
        QTest::newRow(qPrintable(tag + "-V")) << program << QStringList{"-V"} << QString() << 2
                                              << QString() << tag + "unknown option -V";
        QTest::newRow(qPrintable(tag + "--bogus"))
            << program << QStringList{"--bogus"} << QString() << 2 << QString()
            << tag + "unknown option --bogus";
    }
    // An option's value after "=": the mistake reported is the value's, or the next one.
    QTest::newRow("zentrivo: --log-dir=DIR")
        << "zentrivo" << QStringList{"--log-dir=/tmp", "127.0.0"} << QString() << 2 << QString()
        << "zentrivo: \"127.0.0\" is not an IPv4 address";
    QTest::newRow("zentrivo: --log-dir= without its value")
        << "zentrivo" << QStringList{"--log-dir="} << QString() << 2 << QString()
        << "zentrivo: --log-dir needs a value";
    QTest::newRow("cuctl: --port=N") << "cuctl" << QStringList{"--port=70000", "list"} << QString()
                                     << 2 << QString() << "cuctl: --port 70000 is out of range";
    QTest::newRow("cu-sim: --port=N") << "cu-sim" << QStringList{"--port=70000"} << QString() << 2
                                      << QString() << "cu-sim: port: not a port: \"70000\"";
    // Qt Quick Controls' own option, in both its forms.
    QTest::newRow("zentrivo: -style NAME")
        << "zentrivo" << QStringList{"-style", "Material", "127.0.0"} << QString() << 2 << QString()
        << "zentrivo: \"127.0.0\" is not an IPv4 address";
    QTest::newRow("zentrivo: -style=NAME")
        << "zentrivo" << QStringList{"-style=Material", "127.0.0"} << QString() << 2 << QString()
        << "zentrivo: \"127.0.0\" is not an IPv4 address";
    // No display: a plain line, before Qt would abort, or in place of its abort when
    // the display named does not answer.
    QTest::newRow("zentrivo: no display")
        << "zentrivo" << QStringList{} << QString() << 1 << QString()
        << "zentrivo: no display: set DISPLAY, or run with -platform offscreen";
    QTest::newRow("zentrivo: -display NAME is a display")
        << "zentrivo" << QStringList{"-display", ":4711"} << QString() << 1 << QString()
        << "zentrivo: the window system could not be opened";
    QTest::newRow("zentrivo: a display that does not answer")
        << "zentrivo" << QStringList{} << ":4711" << 1 << QString()
        << "zentrivo: the window system could not be opened";
}

// The three programs alike: -v is the version, an unknown option is worded one way,
// "--name=VALUE" is taken as "--name VALUE", and a panel without a display says so.
void tst_HelpDocs::conventions()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, display);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, said);
    QProcessEnvironment environment = noDisplay();
    if (!display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), display);
    const Run result = start(programPath(program), arguments, environment);
    QCOMPARE(result.exitCode, status);
    QCOMPARE(result.out, out);
    QStringList lines = result.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Qt's own warnings of the plugin that failed come first.
    while (!lines.isEmpty() && !lines.first().startsWith(program + QStringLiteral(": ")))
        lines.removeFirst();
    if (said.isEmpty()) {
        QCOMPARE(result.err, QString());
    } else {
        QVERIFY2(lines.value(0).startsWith(said), qPrintable(result.err));
        QVERIFY2(!result.err.contains(QStringLiteral("Reinstalling")), qPrintable(result.err));
    }
}

void tst_HelpDocs::completion_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("words"); // after the program's name; the last is completed
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<bool>("exactly"); // or: at least these

    const QStringList none;
    QTest::newRow("cuctl: options") << "cuctl" << QStringList{"--"} << none << true;
    QTest::newRow("cu-sim: options") << "cu-sim" << QStringList{"--"} << none << true;
    QTest::newRow("cuctl: commands")
        << "cuctl" << QStringList{""} << QStringList{"info", "list", "sspd", "temp"} << false;
    QTest::newRow("cuctl: sspd actions") << "cuctl" << QStringList{"sspd", "3", ""}
                                         << QStringList{"get", "set", "switch", "sweep"} << false;
    QTest::newRow("cuctl: an option's value is no command word")
        << "cuctl" << QStringList{"--host", "127.0.0.1", "sspd", "3", "sw"}
        << QStringList{"sweep", "switch"} << true;
    // The lists for a cuctl that does not answer are its parser's: the settings and
    // nothing else, the comparisons quoted for the shell, an option's words.
    QTest::newRow("cuctl: settings")
        << "cuctl" << QStringList{"sspd", "3", "set", ""}
        << QStringList{"alarms",          "cmp-level",     "current",
                       "reset-threshold", "reset-timeout", "time-const"}
        << true;
    QTest::newRow("cuctl: comparisons")
        << "cuctl" << QStringList{"sspd", "3", "wait-until", "current", ""}
        << QStringList{"==", "\\<", "\\<=", "\\>", "\\>="} << true;
    QTest::newRow("cuctl: --dwell auto")
        << "cuctl" << QStringList{"sspd", "3", "sweep", "--dwell", ""} << QStringList{"auto"}
        << true;
    QTest::newRow("cuctl: a switch's state")
        << "cuctl" << QStringList{"sspd", "3", "switch", "short", ""} << QStringList{"off", "on"}
        << true;
    QTest::newRow("cuctl: table actions") << "cuctl" << QStringList{"temp", "12", "table", ""}
                                          << QStringList{"read", "write"} << true;
    QTest::newRow("cuctl: a table's file")
        << "cuctl" << QStringList{"temp", "12", "table", "read", "t"} << QStringList{"table.csv"}
        << true;
    QTest::newRow("cuctl: --output takes a file")
        << "cuctl" << QStringList{"sspd", "3", "sweep", "--output", ""} << QStringList{"table.csv"}
        << true;
    QTest::newRow("cuctl: --timeout takes a value")
        << "cuctl" << QStringList{"--timeout", ""} << none << true;
    QTest::newRow("cu-sim: --config takes a file")
        << "cu-sim" << QStringList{"--config", ""} << QStringList{"table.csv"} << true;
    QTest::newRow("cu-sim: --port takes a value")
        << "cu-sim" << QStringList{"--port", ""} << none << true;
}

void tst_HelpDocs::completion()
{
    QFETCH(QString, program);
    QFETCH(QStringList, words);
    QFETCH(QStringList, offered);
    QFETCH(bool, exactly);
    if (words == QStringList{QStringLiteral("--")}) {
        const QString help = start(programPath(program), {QStringLiteral("--help")}).out;
        offered = optionsNamed(help).filter(QRegularExpression(QStringLiteral("^--")));
        QVERIFY(!offered.isEmpty());
    }

    // A folder with one file, for the rows that complete file names.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("table.csv")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    // The function that "complete" registered for the program, called as bash would.
    const QString script = QStringLiteral(
        "source \"$1\" || exit 1\n"
        "registered=$(complete -p \"$2\") || exit 1\n"
        "function=${registered##*-F }; function=${function%% *}\n"
        "shift\n"
        "COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1))\n"
        "COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}\n"
        "\"$function\" \"$1\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD - 1]}\"\n"
        "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    const QString completionFile = QStringLiteral(ZENTRIVO_PACKAGING_DIR "/completion/") + program;
    const Run result = start(
        QStringLiteral("bash"),
        QStringList{QStringLiteral("-c"), script, QStringLiteral("bash"), completionFile, program} +
            words,
        QProcessEnvironment::systemEnvironment(), folder.path());
    QCOMPARE(result.err, QString());
    QCOMPARE(result.exitCode, 0);
    QStringList got = result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    got.sort();
    if (exactly) {
        QCOMPARE(got, offered);
    } else {
        for (const QString &word : offered)
            QVERIFY2(got.contains(word), qPrintable(word + " not in " + got.join(' ')));
    }
}

void tst_HelpDocs::completionInserts_data()
{
    QTest::addColumn<QString>("line");   // after "cuctl "
    QTest::addColumn<QString>("result"); // the line after Tab; the same: left as typed
    QTest::addColumn<bool>("answering"); // cuctl on the PATH, answering --complete

    const QString waitUntil = QStringLiteral("sspd 3 wait-until current ");
    for (const bool answering : {true, false}) {
        const QString how =
            answering ? QStringLiteral("cuctl answers: ") : QStringLiteral("from the lists: ");
        // Readline's word starts after a bare operator: whatever it inserted there
        // would double it, and the operator is the shell's redirection anyway.
        for (const char *bare : {">", ">=", "<", "<="})
            QTest::newRow(qPrintable(how + QLatin1String(bare) + QStringLiteral(" left alone")))
                << waitUntil + QLatin1String(bare) << waitUntil + QLatin1String(bare) << answering;
        QTest::newRow(qPrintable(how + "= completed"))
            << waitUntil + "=" << waitUntil + "== " << answering;
        QTest::newRow(qPrintable(how + "an escaped \\< of two"))
            << waitUntil + "\\<" << waitUntil + "\\<" << answering;
        QTest::newRow(qPrintable(how + "an escaped \\>= whole"))
            << waitUntil + "\\>=" << waitUntil + "\\>=" << answering;
        QTest::newRow(qPrintable(how + "an open quote closed"))
            << waitUntil + "'>=" << waitUntil + "'>=' " << answering;
        QTest::newRow(qPrintable(how + "a setting")) << "sspd 3 set cmp"
                                                     << "sspd 3 set cmp-level " << answering;
        QTest::newRow(qPrintable(how + "an option's value"))
            << "sspd 3 sweep --dwell a"
            << "sspd 3 sweep --dwell auto " << answering;
    }
    QTest::newRow("cuctl answers: a value after =") << "sspd 3 sweep --ramp=o"
                                                    << "sspd 3 sweep --ramp=off " << true;
}

// As bash and readline insert what the completion offers: an operator never twice,
// offered quoted for the shell.
void tst_HelpDocs::completionInserts()
{
    QFETCH(QString, line);
    QFETCH(QString, result);
    QFETCH(bool, answering);
    const QString cuctl = QStringLiteral("cuctl ");
    QCOMPARE(afterTab(QStringLiteral("cuctl"), cuctl + line, answering), cuctl + result);
}

// The README's "# end:" lines give each current as the sweep writes it: 0A, not 0uA.
void tst_HelpDocs::readmeSweepEnd()
{
    const QString readme =
        QString::fromUtf8(testSupport::readFile(QStringLiteral(ZENTRIVO_SOURCE_DIR "/README.md")));
    static const QRegularExpression endLine(QStringLiteral("`# end:[^`]*`"));
    static const QRegularExpression current(
        QStringLiteral("(?:back|left|latched) at ([-0-9.]+[a-zA-Z\u00b5]*)"));
    int currents = 0;
    for (auto lines = endLine.globalMatch(collapsed(readme)); lines.hasNext();) {
        const QString line = lines.next().captured(0);
        for (auto it = current.globalMatch(line); it.hasNext(); ++currents) {
            const QString written = it.next().captured(1);
            double value = 0.0;
            QString error;
            QVERIFY2(cuQuantity::parse(written, cuDimension::current, &value, &error),
                     qPrintable(line + ": " + error));
            QCOMPARE(written, cuQuantity::readable(value, cuDimension::current));
        }
    }
    QVERIFY(currents >= 3);
}

// Every place in the home that zentrivo(1) names under FILES is in the README's list
// of what stays after apt remove: the lab's files and data are never thought gone.
void tst_HelpDocs::readmeWhatStays()
{
    const QString page = rendered(QStringLiteral("zentrivo"));
    const int from = page.indexOf(QStringLiteral("\nFILES\n"));
    QVERIFY(from >= 0);
    static const QRegularExpression nextHeading(QStringLiteral("\n[A-Z]"));
    const QString files = page.mid(from, page.indexOf(nextHeading, from + 2) - from);
    QStringList places;
    for (const QString &line : files.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QStringLiteral("~/")) && !line.trimmed().contains(' '))
            places << line.trimmed();
    }
    QVERIFY(places.size() >= 5);

    const QString readme = collapsed(
        QString::fromUtf8(testSupport::readFile(QStringLiteral(ZENTRIVO_SOURCE_DIR "/README.md"))));
    const int start = readme.indexOf(QStringLiteral("`apt remove zentrivo` removes"));
    QVERIFY(start >= 0);
    const QString paragraph =
        readme.mid(start, readme.indexOf(QStringLiteral("by hand"), start) - start);
    static const QRegularExpression inHome(QStringLiteral("`(~/[^`]*)`"));
    QStringList named;
    for (auto it = inHome.globalMatch(paragraph); it.hasNext();)
        named << it.next().captured(1);
    for (const QString &place : places) {
        const bool found = std::any_of(named.begin(), named.end(), [&](const QString &name) {
            return place == name || (!name.contains('*') && place.startsWith(name));
        });
        QVERIFY2(found, qPrintable(place + " is not in: " + named.join(", ")));
    }
}

void tst_HelpDocs::readmeEnvironment_data()
{
    QTest::addColumn<QString>("script");
    QTest::newRow("dev.sh") << "dev.sh";
    QTest::newRow("tools/demo.sh") << "tools/demo.sh";
}

// Every variable of ours that a user-facing script reads is in the README.
void tst_HelpDocs::readmeEnvironment()
{
    QFETCH(QString, script);
    const QString text =
        QString::fromUtf8(testSupport::readFile(QStringLiteral(ZENTRIVO_SOURCE_DIR "/") + script));
    QVERIFY(!text.isEmpty());
    const QString readme =
        QString::fromUtf8(testSupport::readFile(QStringLiteral(ZENTRIVO_SOURCE_DIR "/README.md")));
    static const QRegularExpression read(QStringLiteral("\\$\\{?(ZENTRIVO_[A-Z_]+)"));
    for (auto it = read.globalMatch(text); it.hasNext();) {
        const QString name = it.next().captured(1);
        QVERIFY2(readme.contains(name), qPrintable(name + " is not in the README"));
    }
}

QTEST_GUILESS_MAIN(tst_HelpDocs)
#include "tst_helpdocs.moc"
