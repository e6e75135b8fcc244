/*
 * Holds the option table and answers questions about it. Names are stored without dashes, and each
 * row's owner decides through ownedBy() which commands accept the option, while ownerName() words
 * that owner for a message. looksLikeOption() works apart from the table, on the shape of a word
 * alone.
 */
#include "clioptions.h"

#include <iterator>

namespace {

using Owner = cliOptionOwner;

const cliOption optionTable[] = {
    {"host", true, Owner::any, ""},         {"port", true, Owner::any, ""},
    {"timeout", true, Owner::any, ""},      {"json", false, Owner::any, ""},
    {"verbose", false, Owner::any, ""},     {"from", true, Owner::sweep, ""},
    {"to", true, Owner::sweep, ""},         {"step", true, Owner::sweep, ""},
    {"dwell", true, Owner::sweep, "auto"},  {"output", true, Owner::sweep, "@files"},
    {"ramp", true, Owner::rampable, "off"}, {"points", true, Owner::sweep, "@files"},
    {"interval", true, Owner::watch, ""},   {"there-and-back", false, Owner::sweep, ""},
    {"count", true, Owner::watch, ""},      {"csv", true, Owner::watch, "@files"},
    {"help", false, Owner::any, ""},        {"version", false, Owner::any, ""},
    {"append", false, Owner::watch, ""},    {"max-gap", true, Owner::watch, ""},
    {"on-change", false, Owner::watch, ""},
};

} // namespace

namespace cliOptions {

const QVector<cliOption> &all()
{
    // Copied from the table on the first call and kept for the whole run, so the reference stays
    // valid.
    static const QVector<cliOption> rows(std::begin(optionTable), std::end(optionTable));
    return rows;
}

const cliOption *find(const QString &name)
{
    // The match is exact and case-sensitive. The pointer leads into the static table, so the
    // caller must not free it; null means an unknown name.
    for (const cliOption &row : optionTable) {
        if (name == QLatin1String(row.name))
            return &row;
    }
    return nullptr;
}

const char *ownerName(Owner owner)
{
    switch (owner) {
    case Owner::sweep:
        return "sspd ADDR sweep";
    case Owner::rampable:
        return "sspd ADDR set current and sweep";
    case Owner::watch:
        return "watch";
    case Owner::any:
        break;
    }
    return "";
}

bool ownedBy(Owner owner, const cliCommand &command)
{
    using Kind = cliCommand::Kind;
    switch (owner) {
    case Owner::any:
        return true;
    case Owner::sweep:
        return command.kind == Kind::sspdSweep;
    case Owner::rampable:
        // Of the set commands only "current" takes a ramp; the kind alone would let the others
        // through.
        return command.kind == Kind::sspdSweep ||
               (command.kind == Kind::sspdSet && command.name == QLatin1String("current"));
    case Owner::watch:
        return command.kind == Kind::tempWatch || command.kind == Kind::sspdWatch;
    }
    return false;
}

bool looksLikeOption(const QString &arg)
{
    // A lone "-" counts as a value.
    if (arg.size() < 2 || arg.at(0) != QLatin1Char('-'))
        return false;
    if (arg.at(1).isDigit() || arg.at(1) == QLatin1Char('.'))
        return false;
    // Only one dash is removed: "-Inf" becomes "inf" and is a value, while "--interval" becomes
    // "-interval" and remains an option.
    const QString word = arg.mid(1).toLower();
    return !(word.startsWith(QLatin1String("inf")) || word.startsWith(QLatin1String("nan")));
}

} // namespace cliOptions
