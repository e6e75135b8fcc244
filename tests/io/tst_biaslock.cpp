#include "io/cubiaslock.h"

#include "tests/common/loopbackgroups.h"

#include <QCoreApplication>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace {

// The lock's names carry no traffic, but run side by side with another copy of this
// test they must not meet: this program's own addresses.
const QHostAddress unit = testSupport::loopback(testSupport::Group::biasLock, 1);
constexpr quint16 port = 9876;
constexpr quint8 module = 3;

// This program run again as a holder of the module's lock: it prints "taken" (then
// holds the lock until its stdin ends) or "busy".
const char holderVariable[] = "ZENTRIVO_BIASLOCK_HOLDER";

int holdLock()
{
    cuBiasLock lock(unit, port, module);
    const bool taken = lock.tryLock() == cuBiasLock::Outcome::taken;
    std::printf("%s\n", taken ? "taken" : "busy");
    std::fflush(stdout);
    if (taken)
        while (std::getchar() != EOF) {
        }
    return 0;
}

QString userName()
{
    const passwd *entry = ::getpwuid(::getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(::getuid());
}

} // namespace

// The bias lock between processes and within one: who holds it, what it shares, and
// that its holder's death frees it.
class tst_BiasLock : public QObject
{
    Q_OBJECT

private slots:
    void sameProcessShares();
    void otherProcessIsNamed();
    void deadHolderFreesItAtOnce();
    void otherModulesAreFree_data();
    void otherModulesAreFree();

private:
    // Another process that tries the module's lock: its word, "taken" or "busy".
    std::unique_ptr<QProcess> startHolder(QString *word);
};

std::unique_ptr<QProcess> tst_BiasLock::startHolder(QString *word)
{
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(holderVariable), QStringLiteral("1"));
    process->setProcessEnvironment(environment);
    process->start(QCoreApplication::applicationFilePath(), QStringList());
    word->clear();
    if (process->waitForStarted() && process->waitForReadyRead(30000))
        *word = QString::fromLatin1(process->readLine()).trimmed();
    return process;
}

// The panel's ramp takes the lock its write holds: a second lock in the same process
// is no other driver, and the lock stays held until the last of them lets it go.
void tst_BiasLock::sameProcessShares()
{
    cuBiasLock write(unit, port, module);
    cuBiasLock ramp(unit, port, module);
    QCOMPARE(write.tryLock(), cuBiasLock::Outcome::taken);
    QCOMPARE(ramp.tryLock(), cuBiasLock::Outcome::taken);
    QVERIFY(cuBiasLock::heldElsewhere(unit, port, module).isEmpty());
    QString word;
    std::unique_ptr<QProcess> other = startHolder(&word);
    QCOMPARE(word, QStringLiteral("busy"));
    other->waitForFinished();

    write.unlock();
    other = startHolder(&word);
    QCOMPARE(word, QStringLiteral("busy"));
    other->waitForFinished();

    ramp.unlock();
    other = startHolder(&word);
    QCOMPARE(word, QStringLiteral("taken"));
    other->closeWriteChannel();
    QVERIFY(other->waitForFinished());
}

// Another process holds it: refused, with its program, pid and user, and listed.
void tst_BiasLock::otherProcessIsNamed()
{
    QString word;
    std::unique_ptr<QProcess> holder = startHolder(&word);
    QCOMPARE(word, QStringLiteral("taken"));
    const QString named = QStringLiteral("%1 (pid %2, user %3)")
                              .arg(QFileInfo(QCoreApplication::applicationFilePath()).fileName())
                              .arg(holder->processId())
                              .arg(userName());
    cuBiasLock lock(unit, port, module);
    QCOMPARE(lock.tryLock(), cuBiasLock::Outcome::busy);
    QVERIFY(!lock.isLocked());
    QCOMPARE(lock.holder(), named);
    QCOMPARE(cuBiasLock::heldElsewhere(unit, port, module), named);
    bool listed = false;
    for (const cuBiasLock::Held &held : cuBiasLock::all()) {
        if (held.unit == unit.toString() && held.port == port && held.module == module) {
            QCOMPARE(held.holder, named);
            listed = true;
        }
    }
    QVERIFY(listed);
    holder->closeWriteChannel();
    QVERIFY(holder->waitForFinished());
    QCOMPARE(lock.tryLock(), cuBiasLock::Outcome::taken);
}

// A holder killed outright leaves nothing to take over: the next one takes it at once.
void tst_BiasLock::deadHolderFreesItAtOnce()
{
    QString word;
    std::unique_ptr<QProcess> holder = startHolder(&word);
    QCOMPARE(word, QStringLiteral("taken"));
    holder->kill();
    QVERIFY(holder->waitForFinished());
    cuBiasLock lock(unit, port, module);
    QCOMPARE(lock.tryLock(), cuBiasLock::Outcome::taken);
    QVERIFY(cuBiasLock::heldElsewhere(unit, port, module).isEmpty());
}

void tst_BiasLock::otherModulesAreFree_data()
{
    QTest::addColumn<QString>("otherUnit");
    QTest::addColumn<int>("otherPort");
    QTest::addColumn<int>("otherModule");
    QTest::newRow("another module") << unit.toString() << int(port) << 4;
    QTest::newRow("another port") << unit.toString() << 9877 << int(module);
    QTest::newRow("another unit") << testSupport::loopbackText(testSupport::Group::biasLock, 2)
                                  << int(port) << int(module);
}

void tst_BiasLock::otherModulesAreFree()
{
    QFETCH(QString, otherUnit);
    QFETCH(int, otherPort);
    QFETCH(int, otherModule);
    QString word;
    std::unique_ptr<QProcess> holder = startHolder(&word);
    QCOMPARE(word, QStringLiteral("taken"));
    cuBiasLock lock{QHostAddress(otherUnit), quint16(otherPort), quint8(otherModule)};
    QCOMPARE(lock.tryLock(), cuBiasLock::Outcome::taken);
    holder->closeWriteChannel();
    QVERIFY(holder->waitForFinished());
}

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsSet(holderVariable))
        return holdLock();
    QCoreApplication app(argc, argv);
    tst_BiasLock test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_biaslock.moc"
