/*
 * Finds a lab's settings file under one of two names and reads it into a map of group/key to
 * value. find() picks the path, preferring the documented one, then hands the bytes to parse(),
 * which collects the numbers of the lines it cannot read. One such line empties the map and sets
 * problem, so a caller gets the whole file or none of it.
 */
#include "culabfile.h"

#include "io/cuunit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace {

QString pathIn(QSettings::Format format, const QString &name)
{
    // Only the name: nothing is read from a QSettings made and dropped here.
    const QSettings file(format, QSettings::UserScope, cuUnit::settingsOrganisation, name);
    return file.fileName();
}

QString unquoted(const QString &text)
{
    const QString value = text.trimmed();
    // The size test keeps a lone quote as it is, since it both starts and ends the text. Spaces
    // inside the quotes survive, as the trimming is done before they are removed.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        return value.mid(1, value.size() - 2);
    return value;
}

// The file's lines into values; the lines that are none of the forms, by number.
QStringList parse(const QByteArray &bytes, QMap<QString, QString> *values)
{
    QStringList wrong;
    QString group;
    int number = 0;
    for (const QByteArray &raw : bytes.split('\n')) {
        ++number;
        // Trimming also drops the carriage return of a file with Windows line ends.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) ||
            line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')) || line.size() < 3) {
                wrong << QString::number(number);
                continue;
            }
            group = line.mid(1, line.size() - 2).trimmed();
            if (group == QLatin1String("General"))
                group.clear();
            continue;
        }
        // Split at the first equals sign, so a value may hold more of them. Without one, left(-1)
        // returns the whole line as the key, and the test of equals below rejects it.
        const int equals = line.indexOf(QLatin1Char('='));
        const QString key = line.left(equals).trimmed();
        if (equals <= 0 || key.isEmpty()) {
            wrong << QString::number(number);
            continue;
        }
        // Under [a], b = 1 is stored as a/b with value 1; a key given twice keeps its last value.
        values->insert(group.isEmpty() ? key : group + QLatin1Char('/') + key,
                       unquoted(line.mid(equals + 1)));
    }
    return wrong;
}

} // namespace

QString cuLabFile::documentedPath(const QString &name)
{
    return pathIn(QSettings::NativeFormat, name);
}

cuLabFile cuLabFile::find(const QString &name)
{
    cuLabFile file;
    const QString documented = documentedPath(name);
    const QString older = pathIn(QSettings::IniFormat, name);
    const bool hasDocumented = QFileInfo::exists(documented);
    // Where both formats give the same path, one file must not count as two and warn against
    // itself.
    const bool hasOlder = older != documented && QFileInfo::exists(older);
    file.path = hasDocumented || !hasOlder ? documented : older;
    file.exists = hasDocumented || hasOlder;
    if (hasDocumented && hasOlder)
        file.warning =
            QStringLiteral("%1 is read, not %2: remove %2")
                .arg(QDir::toNativeSeparators(documented), QDir::toNativeSeparators(older));
    else if (hasOlder)
        file.warning =
            QStringLiteral("read %1: rename it %2, the name the panel and cuctl look "
                           "for first")
                .arg(QDir::toNativeSeparators(older), QDir::toNativeSeparators(documented));
    if (!file.exists)
        return file;
    QFile raw(file.path);
    if (!raw.open(QIODevice::ReadOnly)) {
        file.problem = QStringLiteral("cannot read %1: %2")
                           .arg(QDir::toNativeSeparators(file.path), raw.errorString());
        return file;
    }
    const QStringList wrong = parse(raw.readAll(), &file.values);
    if (!wrong.isEmpty()) {
        file.values.clear();
        file.problem =
            QStringLiteral("%1 is not in the settings format ([group] and key=value "
                           "lines) at line %2")
                .arg(QDir::toNativeSeparators(file.path), wrong.join(QStringLiteral(", ")));
    }
    return file;
}
