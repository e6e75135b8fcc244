#ifndef CLIOPTIONS_H
#define CLIOPTIONS_H

#include "clicommand.h"

#include <QString>
#include <QVector>

// Which commands an option belongs to; the others refuse it.
enum class cliOptionOwner
{
    any,
    sweep,
    rampable, // set current and sweep
    watch,
};

// cuctl's options, one row each: the parser checks against them and completion offers
// them.
struct cliOption
{
    const char *name;
    bool takesValue;
    cliOptionOwner owner;
    const char *values; // the words it takes, for completion: "@files", or words
};

namespace cliOptions {

const QVector<cliOption> &all();
const cliOption *find(const QString &name);

// "sspd ADDR sweep" for the error that refuses an option elsewhere.
const char *ownerName(cliOptionOwner owner);
bool ownedBy(cliOptionOwner owner, const cliCommand &command);

// A word that starts like an option but is a number ("-5uA", "-.5", "-inf") is a
// value; the quantity parser then says what is wrong with it.
bool looksLikeOption(const QString &arg);

} // namespace cliOptions

#endif // CLIOPTIONS_H
