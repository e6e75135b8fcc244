// The programs' --version and --help, and what the build writes from the help: each
// manual page names every option the help names and formats without a warning, and
// bash completion offers the options, commands and names the help lists.
#include "tests/common/testsupport.h"

#include <QtTest>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct Run
{
    int exitCode = -1;
    QString out, err;
};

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
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

QString programPath(const QString &name)
{
    return QStringLiteral(ZENTRIVO_BIN_DIR "/") + name;
}

// Every option the help text names anywhere, by its own pattern: a dash or two at the
// start of a word, then a letter.
QStringList optionsNamed(const QString &help)
{
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])(--?[A-Za-z][\\w-]*)"));
    QStringList names;
    for (auto it = option.globalMatch(help); it.hasNext();) {
        const QString name = it.next().captured(1);
        if (!names.contains(name))
            names << name;
    }
    names.sort();
    return names;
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
    void completion_data();
    void completion();
};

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
    const QString pagePath =
        QStringLiteral(ZENTRIVO_PACKAGING_DIR "/man/") + program + QStringLiteral(".1");
    const QString page = QString::fromUtf8(testSupport::readFile(pagePath));
    QVERIFY2(!page.isEmpty(), qPrintable(pagePath));

    for (const char *section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS"})
        QVERIFY2(page.contains(QStringLiteral("\n.SH %1\n").arg(QLatin1String(section))), section);
    QVERIFY(page.contains(QStringLiteral(".SH NAME\n%1 \\- ").arg(program)));

    // Every option the help names is the term of an entry of the page, dashes escaped.
    QString terms;
    static const QRegularExpression entry(QStringLiteral("^\\.TP\\n(.*)$"),
                                          QRegularExpression::MultilineOption);
    for (auto it = entry.globalMatch(page); it.hasNext();)
        terms += it.next()
                     .captured(1)
                     .remove(QStringLiteral("\\fB"))
                     .remove(QStringLiteral("\\fI"))
                     .remove(QStringLiteral("\\fR")) +
                 QLatin1Char('\n');
    terms.replace(QLatin1String("\\-"), QLatin1String("-"));
    for (const QString &option : optionsNamed(help)) {
        static const QRegularExpression word(QStringLiteral("(?<![\\w-])%1(?![\\w-])"));
        const QRegularExpression named(word.pattern().arg(QRegularExpression::escape(option)));
        QVERIFY2(named.match(terms).hasMatch(), qPrintable(option + " is in no entry"));
    }

    // groff, as man shows it, has nothing to say about the page.
    const Run groff =
        start(QStringLiteral("groff"), {QStringLiteral("-man"), QStringLiteral("-ww"),
                                        QStringLiteral("-z"), QStringLiteral("-Tutf8"), pagePath});
    QCOMPARE(groff.exitCode, 0);
    QCOMPARE(groff.err, QString());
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
    QTest::newRow("cuctl: settings") << "cuctl" << QStringList{"sspd", "3", "set", ""}
                                     << QStringList{"cmp-level", "current"} << false;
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

QTEST_GUILESS_MAIN(tst_HelpDocs)
#include "tst_helpdocs.moc"
