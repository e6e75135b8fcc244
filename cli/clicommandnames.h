#ifndef CLICOMMANDNAMES_H
#define CLICOMMANDNAMES_H

#include <QString>

// The names of the command codes as the drivers' enums give them, for the trace.
namespace cliCommandNames {

enum class Kind
{
    unknown, // a module no driver was pointed at: only the shared codes have names
    sspd,
    temperature,
};

// "cmdGetCurrent"; "code 99" for a code the kind does not have.
QString name(Kind kind, quint8 code);

} // namespace cliCommandNames

#endif // CLICOMMANDNAMES_H
