/*
 * Turns a temperature table into CSV text and back. Reading fills a local table row by row, marks
 * each index it has seen, and hands the table over only when the whole set is there; on a fault
 * the caller's table stays untouched. Writing does not check the values, so allFinite() has to
 * come first if the text is to be read back.
 */
#include "clitemptablefile.h"

#include "cliquantity.h"

#include <QList>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// Written by format() and recognised by parse(), which strips the spaces from a line before
// comparing; a space in this text would keep it from ever matching.
const char headerLine[] = "entry,first,second";

bool parseFloat(const QString &text, float *value, QString *error)
{
    double number = 0.0;
    if (!cliQuantity::parseNumber(text, &number, error))
        return false;
    // Up to half a unit in the last place above the largest float still rounds to it:
    // 3.4028235e+38, the shortest form of FLT_MAX, is a float.
    const double largest = double(std::numeric_limits<float>::max());
    // For a 32-bit float this is 2^(128 - 1 - 24) = 2^103, half the spacing of the largest floats.
    // FLT_MAX is 2^128 - 2^104, which puts the limit at 2^128 - 2^103.
    const double halfUlp = std::ldexp(1.0, std::numeric_limits<float>::max_exponent - 1 -
                                               std::numeric_limits<float>::digits);
    // Strictly below, since a number exactly at the limit would round to infinity. The negated
    // form refuses a NaN as well.
    if (!(std::fabs(number) < largest + halfUlp)) {
        *error = QStringLiteral("%1 does not fit a float").arg(text.trimmed());
        return false;
    }
    *value = float(number);
    return true;
}

} // namespace

namespace cliTempTableFile {

QByteArray format(const Table &entries)
{
    QByteArray out = QByteArray(headerLine) + '\n';
    // The index is written out because parse() places a row by its index, not by its position in
    // the file.
    for (int i = 0; i < int(entries.size()); ++i) {
        out += QString::number(i).toLatin1() + ',' +
               cliQuantity::shortest(entries[size_t(i)].first).toLatin1() + ',' +
               cliQuantity::shortest(entries[size_t(i)].second).toLatin1() + '\n';
    }
    return out;
}

bool allFinite(const Table &entries, QString *error)
{
    for (int i = 0; i < int(entries.size()); ++i) {
        const cuFloatPair &entry = entries[size_t(i)];
        if (!std::isfinite(entry.first) || !std::isfinite(entry.second)) {
            *error =
                QStringLiteral("entry %1 is (%2, %3), not two finite numbers")
                    .arg(i)
                    .arg(cliQuantity::shortest(entry.first), cliQuantity::shortest(entry.second));
            return false;
        }
    }
    return true;
}

bool parse(const QByteArray &content, Table *entries, QString *error)
{
    const QList<QByteArray> lines = content.split('\n');
    std::array<bool, cKx7TdM0Driver::tempTableSize> seen{};
    Table parsed{};
    bool first = true;
    // Counts from 1 and includes skipped lines, so the number in a message is the line's number in
    // the file.
    for (int number = 1; number <= lines.size(); ++number) {
        const QString line = QString::fromUtf8(lines.at(number - 1)).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QString where = QStringLiteral("line %1: ").arg(number);
        if (first) {
            // Cleared by the first line with content, whatever it holds, so a header is accepted
            // only there; further down it fails as an entry number. "Entry, First, Second" passes
            // too, as spaces and case are ignored.
            first = false;
            if (QString(line)
                    .remove(QLatin1Char(' '))
                    .compare(QLatin1String(headerLine), Qt::CaseInsensitive) == 0)
                continue;
        }
        const QStringList fields = line.split(QLatin1Char(','));
        if (fields.size() != 3) {
            *error =
                where +
                QStringLiteral("expected entry,first,second, found %1 fields").arg(fields.size());
            return false;
        }
        bool ok = false;
        const int index = fields.at(0).trimmed().toInt(&ok);
        if (!ok || index < 0 || index >= cKx7TdM0Driver::tempTableSize) {
            *error = where + QStringLiteral("entry \"%1\": expected a number from 0 to %2")
                                 .arg(fields.at(0).trimmed())
                                 .arg(cKx7TdM0Driver::tempTableSize - 1);
            return false;
        }
        // Without this check a later row would silently replace an earlier one.
        if (seen[size_t(index)]) {
            *error = where + QStringLiteral("entry %1 appears twice").arg(index);
            return false;
        }
        QString valueError;
        cuFloatPair &entry = parsed[size_t(index)];
        if (!parseFloat(fields.at(1), &entry.first, &valueError) ||
            !parseFloat(fields.at(2), &entry.second, &valueError)) {
            *error = where + QStringLiteral("entry %1: ").arg(index) + valueError;
            return false;
        }
        // Set only after both values have parsed, so a marked entry is a complete one.
        seen[size_t(index)] = true;
    }
    QStringList missing;
    for (int i = 0; i < int(seen.size()); ++i) {
        if (!seen[size_t(i)])
            missing << QString::number(i);
    }
    // Counts all gaps but lists ten at most: with 12 missing, the first 10 indexes are followed by
    // ", ...".
    if (!missing.isEmpty()) {
        const int shown = 10;
        *error = QStringLiteral("%1 of the %2 entries missing: %3%4")
                     .arg(missing.size())
                     .arg(cKx7TdM0Driver::tempTableSize)
                     .arg(missing.mid(0, shown).join(QStringLiteral(", ")))
                     .arg(missing.size() > shown ? QStringLiteral(", ...") : QString());
        return false;
    }
    *entries = parsed;
    return true;
}

} // namespace cliTempTableFile
