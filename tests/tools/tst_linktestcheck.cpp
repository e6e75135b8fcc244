// Whether the link test can run is decided by trying what a link needs, not by
// whether a namespace can be made: where a step fails, it skips (exit 77) with one
// line that names the step and gives the system's reason, and leaves no namespace.
#include <QProcess>
#include <QtTest>

#include <unistd.h>

namespace {

constexpr int skipped = 77;
constexpr int longWaitMs = 120000;

struct Run
{
    int exitCode = -1;
    QString errors;
};

Run runCheck(const QStringList &prefix)
{
    QProcess process;
    process.setWorkingDirectory(QStringLiteral(ZENTRIVO_SOURCE_DIR));
    QStringList command = prefix;
    command << QStringLiteral("bash") << QStringLiteral("tools/linktest.sh")
            << QStringLiteral("--check");
    process.start(command.takeFirst(), command);
    Run run;
    if (!process.waitForFinished(longWaitMs) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// The namespaces the check makes for itself (a full link test beside it makes others).
QStringList checkNamespaces()
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")});
    ip.waitForFinished(longWaitMs);
    return QString::fromLocal8Bit(ip.readAllStandardOutput())
        .split(QLatin1Char('\n'))
        .filter(QStringLiteral("linktest-check-"));
}

// What a run left of the namespaces it made: those there after it and not before.
QStringList leftBy(const QStringList &before)
{
    QStringList left = checkNamespaces();
    for (const QString &name : before)
        left.removeAll(name);
    return left;
}

bool isRoot()
{
    return geteuid() == 0;
}

} // namespace

class tst_LinkTestCheck : public QObject
{
    Q_OBJECT

private slots:
    void skipsSayingWhatFailed_data();
    void skipsSayingWhatFailed();
    void runsOrSaysWhyNotHere();
};

void tst_LinkTestCheck::skipsSayingWhatFailed_data()
{
    QTest::addColumn<QStringList>("prefix");
    QTest::addColumn<bool>("rootOnly");
    QTest::addColumn<QString>("reason");

    // As root, the check runs again as nobody; otherwise as the user running the test.
    const QStringList asNobody =
        isRoot() ? QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"),
                               QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")}
                 : QStringList{};
    QTest::newRow("not root") << asNobody << false
                              << QStringLiteral("linktest: skipped: not root, so no network "
                                                "namespaces, taps or nftables rules");
    // ip netns add works there; entering the namespace does not.
    QTest::newRow("a root that is not a mount point, as in a chroot")
        << QStringList{QStringLiteral(ZENTRIVO_SOURCE_DIR "/tests/tools/inchroot.sh"),
                       QStringLiteral(ZENTRIVO_SOURCE_DIR)}
        << true
        << QStringLiteral("linktest: skipped: cannot enter a network namespace (ip netns exec): "
                          "\"mount --make-rslave /\" failed: Invalid argument (the root here "
                          "is not a mount point: a chroot?)");
}

void tst_LinkTestCheck::skipsSayingWhatFailed()
{
    QFETCH(QStringList, prefix);
    QFETCH(bool, rootOnly);
    QFETCH(QString, reason);
    if (rootOnly && !isRoot())
        QSKIP("needs root: it makes a mount namespace and a chroot");

    const QStringList before = checkNamespaces();
    const Run run = runCheck(prefix);
    QCOMPARE(run.exitCode, skipped);
    QCOMPARE(run.errors, reason + QLatin1Char('\n'));
    QCOMPARE(leftBy(before), QStringList());
}

// On this machine the check either passes in silence or skips in one line that says
// what failed; either way it cleans up after itself.
void tst_LinkTestCheck::runsOrSaysWhyNotHere()
{
    const QStringList before = checkNamespaces();
    const Run run = runCheck({});
    if (run.exitCode == 0) {
        QVERIFY2(isRoot(), "the check passed without root");
        QCOMPARE(run.errors, QString());
    } else {
        QCOMPARE(run.exitCode, skipped);
        QVERIFY2(run.errors.startsWith(QStringLiteral("linktest: skipped: ")),
                 qPrintable(run.errors));
        QCOMPARE(run.errors.count(QLatin1Char('\n')), 1);
    }
    QCOMPARE(leftBy(before), QStringList());
}

QTEST_GUILESS_MAIN(tst_LinkTestCheck)
#include "tst_linktestcheck.moc"
