#ifndef CLITEMPTABLEFILE_H
#define CLITEMPTABLEFILE_H

#include "drivers/ckx7tdm0driver.h"

#include <QByteArray>
#include <QString>
#include <array>

// The temperature table as a CSV file: the header "entry,first,second", then one row
// per entry, 0 to 99, with its two floats. Written so that every float reads back
// exactly; read strictly, so that a file that is not a whole table is refused.
namespace cliTempTableFile {

using Table = std::array<cuFloatPair, cKx7TdM0Driver::tempTableSize>;

QByteArray format(const Table &entries);
// False, naming the first such entry, when an entry holds a NaN or an infinity, which
// parse() would refuse: such a table is never written to a file.
bool allFinite(const Table &entries, QString *error);
// Empty lines and lines starting with # are skipped; the header is optional. Every
// entry once, each value a finite number that fits a float; false with a message
// naming the line otherwise.
bool parse(const QByteArray &content, Table *entries, QString *error);

} // namespace cliTempTableFile

#endif // CLITEMPTABLEFILE_H
