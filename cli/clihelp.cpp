/*
 * Builds cuctl's whole help as one string from five sections, joined in a fixed order by help().
 * Field names, settings, switches, units, ranges and exit statuses are filled in from their
 * tables; the rest is fixed text, with many numbers in it, and has to be changed by hand when the
 * behaviour does. The sections share no state. The text is also data: help(Kind) cuts it at blank
 * lines and finds paragraphs by their first words and entries by their indent, so blank lines,
 * headings and indents are a format to keep.
 */
#include "clicommandline.h"

#include "cliexitcode.h"
#include "cliquantity.h"
#include "clisspdcommands.h"
#include "clisspdsettings.h"
#include "clitext.h"

using cliText::names;
using cliText::wrapped;

namespace {

// "  4  the module ...", the text's further lines under its first.
QString exitStatusHelp()
{
    // Each entry ends with one newline and no blank line is put between entries, so the list stays
    // in the paragraph headed "Exit status:", which help(Kind) copies in one piece. An empty list
    // of statuses gives an empty string.
    QString out;
    for (const cliExitStatus &status : cliExitStatuses()) {
        QStringList codes;
        for (int code : status.codes)
            codes << QString::number(code);
        // The term's length changes with the codes: 4 alone gives "  4  ", 5 characters, while 130
        // and 143 in one entry would give "  130, 143  ", 12 characters.
        const QString term = QStringLiteral("  %1  ").arg(codes.join(QStringLiteral(", ")));
        // The term already stands on the line, so its length is passed both for the first line and
        // as the indent of the lines below it; for "  4  " both are 5. The meaning is read as
        // Latin-1: plain ASCII comes through, but a UTF-8 character beyond it would turn into
        // several wrong ones.
        out += term + wrapped(QLatin1String(status.meaning), term.size(), term.size()) +
               QLatin1Char('\n');
    }
    return out;
}

// The usage, what cuctl does, its commands and what their words stand for.
QString commandsHelp()
{
    // help(Kind) reads this layout: a command starts after exactly two blanks, its further lines
    // are indented deeper, and the first line without a leading blank, "ADDR is ...", begins the
    // notes that go into each single command's help. A blank line between "Commands:" and the
    // field names would cut those notes off. The 17 given to wrapped() is the length of "FIELD is
    // one of: ", which already stands on the line. The 5 attempts, the 500 ms and the 100 entries
    // are typed in here, not taken from constants.
    return QStringLiteral(
               "usage: cuctl [OPTIONS] COMMAND [ARGS...]\n"
               "\n"
               "Talks to a zentrivo control unit over TCP, as the panel does: lists its modules,\n"
               "reads and sets SSPD bias modules, sweeps and watches them, and reads\n"
               "temperature/pressure modules and their temperature tables. Every exchange with a\n"
               "module is tried up to 5 times.\n"
               "\n"
               "Commands:\n"
               "  list                          the unit's modules: bus address and type\n"
               "  locks                         who drives which module's bias on this machine:\n"
               "                                unit, port, module and holder, any user's\n"
               "  info ADDR                     a module's self-description\n"
               "  sspd ADDR get [FIELD...]      an SSPD bias module's data and parameters; with\n"
               "                                FIELDs only those, plain numbers in SI on one\n"
               "                                line\n"
               "  sspd ADDR set NAME VALUE      change a setting, then read it back\n"
               "  sspd ADDR switch NAME on|off  turn a switch on or off, then read it back\n"
               "  sspd ADDR sweep --from I --to I --step I | --points FILE\n"
               "                  [--dwell T|auto] [--there-and-back] [--ramp R] [--output FILE]\n"
               "                                step the bias current: CSV of voltage and counts\n"
               "  sspd ADDR watch [--interval T] [--count N] [--csv FILE [--append]]\n"
               "                  [--max-gap T] [--on-change [DEADBAND]]\n"
               "                                current, voltage, counts and count rate until\n"
               "                                Ctrl-C\n"
               "  sspd ADDR wait-until FIELD OP VALUE [--timeout T]\n"
               "                                read FIELD every 500 ms until it is OP (<, <=,\n"
               "                                >, >=, ==) VALUE, then print it (exit 0); at\n"
               "                                --timeout T, the whole wait here, exit 4\n"
               "  sspd ADDR limits              the values set may write to the module: the\n"
               "                                lab's limits file within the module's ranges\n"
               "  temp ADDR get                 one reading of a temperature/pressure module\n"
               "  temp ADDR watch [--interval T] [--count N] [--csv FILE [--append]]\n"
               "                  [--max-gap T] [--on-change [DEADBAND]]\n"
               "                                readings until Ctrl-C, the commutator on\n"
               "                                meanwhile\n"
               "  temp ADDR commutator on|off   connect or disconnect the sensors, then read\n"
               "                                the state back\n"
               "  temp ADDR table read FILE     the module's temperature table into a CSV file\n"
               "  temp ADDR table write FILE    a CSV file of the table's 100 entries to the\n"
               "                                module\n"
               "  session                       commands from stdin, one per line as after\n"
               "                                cuctl (sspd 3 get current), each answered by\n"
               "                                one JSON object on stdout, over one\n"
               "                                connection, until EOF\n"
               "ADDR is the module's bus address (0 to 255) as list shows it. FILE may be - for\n"
               "stdout (when written) or stdin (when read), for every option that takes one.\n"
               "FIELD is one of: ") +
           wrapped(names(cliSspdCommands::fieldNames()) + QLatin1Char('.'), 17) +
           QStringLiteral("\n");
}

// The options, the common ones and those of sweep and watch.
QString optionsHelp()
{
    // Taken from the constant so that the --ramp entry follows it. The Ramp paragraph in
    // sweepHelp() writes its default rate out as text, so a new constant needs an edit there too.
    const QString ramp = cliQuantity::readable(cliCommand::defaultRamp, cliDimension::currentRate);

    // help(Kind) tells the lines apart by their blanks: two start a common option or a group
    // (sweep:, watch:), nine followed by "--" start a further option of that group, and other
    // lines continue the entry above. An option indented differently would be kept or dropped
    // together with the one before it. The two group names are matched literally there, so a third
    // group needs code as well as text.
    return QStringLiteral(
               "\n"
               "Options:\n"
               "  --host ADDR      the unit's IPv4 address, four decimal numbers, or its host\n"
               "                   name (looked up once); default: CUCTL_HOST, else the\n"
               "                   address the panel used last (read from its settings and\n"
               "                   never changed)\n"
               "  --port N         the unit's TCP port (default: CUCTL_PORT, else 9876)\n"
               "  --timeout T      how long a module may take to answer one attempt (default\n"
               "                   500ms, 1ms to 60s)\n"
               "  --json           JSON output for list and locks (arrays), info, get, set,\n"
               "                   switch and watch (one object per reading and line); messages\n"
               "                   on stderr as JSON too, errors as one {\"error\": ...,\n"
               "                   \"exit\": N}, also for sweep and table, whose output stays CSV\n"
               "  --verbose        on stderr, in hex, with the time since the start: the bytes\n"
               "                   as they arrive, every frame sent and received with its\n"
               "                   command code named, the device-list query as it goes out,\n"
               "                   each (re)connect before the send it serves; and the\n"
               "                   transport's debug log\n"
               "  -h, --help       this text\n"
               "  -v, --version    cuctl's version\n"
               "  sweep: --from I --to I --step I  the bias points, FROM to TO in steps of STEP\n"
               "                                   (-100uA to 100uA; TO itself when the range is\n"
               "                                   a whole number of steps)\n"
               "         --points FILE             the bias points from FILE instead, one per\n"
               "                                   line (units allowed, # comments)\n"
               "         --there-and-back          then back again to the first point\n"
               "         --dwell T|auto            wait at each point before reading (default\n"
               "                                   auto: twice the counter's time constant)\n"
               "         --output FILE             the CSV into FILE instead of stdout\n"
               "         --ramp R|off              move the current at most R fast to the first\n"
               "                                   point, between points farther apart than\n"
               "                                   one ramp step, back at the end, and for set\n"
               "                                   current (default ") +
           ramp +
           QStringLiteral(
               ")\n"
               "  watch: --interval T              time between readings (default 1s, 10ms\n"
               "                                   or more)\n"
               "         --count N                 stop after N readings\n"
               "         --csv FILE                the readings also into FILE, as CSV (-: the\n"
               "                                   CSV on stdout in place of the readings); an\n"
               "                                   existing FILE is overwritten, row by row\n"
               "         --append                  add to an existing FILE instead (its header\n"
               "                                   once, and only onto the same header)\n"
               "         --max-gap T               stop (exit 4) when the module has not\n"
               "                                   answered for longer than T (default: go on)\n"
               "         --on-change [DEADBAND]    a reading only when a value moved by more\n"
               "                                   than DEADBAND (default 0) since the last\n"
               "                                   one written, or a switch changed; DEADBAND\n"
               "                                   is in each field's unit: uA, mV, counts,\n"
               "                                   counts/s (sspd), K, mbar (temp)\n");
}

// The settings, the values they take and the switches.
QString settingsHelp()
{
    // Settings and switches are listed in their tables' order, one line per row, so a new row
    // shows up here without an edit.
    QString settings;
    for (const cliSspdSetting &row : cliSspdSettings::settings()) {
        // The module's range.
        const cKx7SdM0Setting &module = cKx7SdM0Settings::setting(row.id);
        const QString values = cliQuantity::readable(module.minimum, row.dimension) +
                               QStringLiteral(" to ") +
                               cliQuantity::readable(module.maximum, row.dimension);
        // After the two blanks the description starts at column 19 and the range at column 53,
        // counted from 0. leftJustified() pads but does not cut, so a name of 17 characters or
        // more would touch its description. The arg() calls work one after another on the result:
        // a "%3" inside a description would be replaced by the range.
        settings += QStringLiteral("  %1%2%3\n")
                        .arg(QString::fromLatin1(row.name).leftJustified(17))
                        .arg(QString::fromLatin1(row.description).leftJustified(34))
                        .arg(values);
    }
    QString switches;
    for (const cliSspdSwitch &row : cliSspdSettings::switches()) {
        switches += QStringLiteral("  %1%2\n")
                        .arg(QString::fromLatin1(row.name).leftJustified(17))
                        .arg(QString::fromLatin1(row.description));
    }

    // Settings and Switches are separate paragraphs because help(Kind) gives the first to set and
    // limits and the second to switch. unitHelp() is followed directly by "Not-a-number", so it
    // has to end with a newline, and it must hold no blank line, which would cut the Settings
    // paragraph in two. The newline added after the switches makes the blank line before "Sweep:";
    // sweepHelp() therefore starts without one.
    return QStringLiteral("\n"
                          "Settings (set NAME VALUE):\n") +
           settings +
           QStringLiteral(
               "Values are numbers with an optional unit: 12.5uA, 250mV, 0.5. A plain number is\n"
               "in A, V, s or A/s. The units (u may also be written \u00b5):\n") +
           cliQuantity::unitHelp() +
           QStringLiteral(
               "Not-a-number, infinity, a value outside the module's range (a plain 15 is\n"
               "15 A, outside the current's), and values outside the limits a lab set for the\n"
               "module (in ~/.config/Mirtavo/zentrivo-limits.conf; see the README, installed\n"
               "as /usr/share/doc/zentrivo/README.md.gz; sspd ADDR limits prints them) are\n"
               "refused before anything is sent (exit 2); a limits file that cannot be read\n"
               "or means nothing refuses every write (exit 1).\n"
               "\n"
               "Switches (switch NAME on|off):\n") +
           switches + QStringLiteral("\n");
}

// What a sweep writes and how the current moves.
QString sweepHelp()
{
    // Printed in the middle of a line whose fixed words already take 70 columns; wrapped() is not
    // applied there, so a long value makes that line run wide.
    const QString rampStep = cliQuantity::readable(cliCommand::rampStep, cliDimension::current);

    // Sweep and Ramp are two paragraphs since the help of set takes only the second. The dwell of
    // twice the time constant covers the gate still running when the current changes and one full
    // gate after it: with a constant of 100 ms the first may last another 100 ms, so only after
    // 200 ms is a complete gate at the new setpoint certain. For the latch rule, 1 kOhm times a
    // current of 10 uA is 10 mV.
    return QStringLiteral(
               "Sweep: writes CSV: # lines with the start time (UTC), cuctl's version and the\n"
               "module's settings before the sweep, then the header\n"
               "  point,setpoint_uA,current_uA,voltage_mV,counts,elapsed_s,timestamp\n"
               "and one row per point as it is measured; a progress bar goes to stderr when\n"
               "stderr is a terminal that does not also show the rows. A last line\n"
               "  # end: complete|latched at I|interrupted|failed: WHY; the current back at I\n"
               "says why it ended. A file is written via a temporary one and replaces an old\n"
               "file at the end (also when the sweep stops early) once a point was measured.\n"
               "The counter's gates run freely and a read gives the last complete gate, so a\n"
               "reading is free of the previous setpoint only after twice the time constant:\n"
               "the dwell must be at least 2 x the time constant (auto takes exactly that;\n"
               "cuctl warns below it). At the end, and on Ctrl-C, the starting current is\n"
               "restored, ramped all the way back; a second Ctrl-C during the restore stops it\n"
               "where it is. When the wire latches while auto-reset is off (the bias voltage\n"
               "above the module's auto-reset threshold, or above 1 kOhm times the current\n"
               "from 0.5 uA), the current is set to zero and the\n"
               "sweep stops with exit status 6: a latched wire stays latched at its starting\n"
               "current, a current near zero recovers it. A threshold of 0 cannot tell a latch\n"
               "and is refused; a voltage or threshold that is not a number stops the sweep\n"
               "(exit 5).\n"
               "\n"
               "Ramp: set current, the sweep's move to its first point, between points farther\n"
               "apart than one step, and its restore at the end step the current in steps of\n"
               "at most ") +
           rampStep +
           QStringLiteral(
               " at no more than the ramp rate (--ramp, default 10 uA/s: cuctl\n"
               "does not read the panel's ramp file), and read the module after each\n"
               "step: with auto-reset off, a latch stops the ramp,\n"
               "the current goes to zero and cuctl exits with status 6. A wire within a few\n"
               "tenths of a microampere of its critical current thus never gets a step that\n"
               "carries it far past the latch, and the latch is caught one step after it.\n"
               "With auto-reset on the module catches a latch itself: on a link too slow for\n"
               "those steps, a step covers what the rate allows since the last, up to ") +
           cliQuantity::readable(cliCommand::rampStepAutoReset, cliDimension::current) +
           QStringLiteral(
               ".\n"
               "A step the module answers but does not hold, after writing it again, is put\n"
               "back: the current ramps back to where it was before and cuctl says where it is\n"
               "(exit 5), or where the module was last seen when it stops answering.\n");
}

// Watch, session, the locks, Ctrl-C, the exit statuses and examples.
QString notesHelp()
{
    // The paragraphs on locks and on Ctrl-C have no heading; help(Kind) finds them by the words
    // they begin with, so a reworded beginning has to be repeated in its table. The exit numbers
    // in the running text are typed in and have to agree with cliExitCode, where 7 is exitBusy and
    // 8 is exitDisturbed. The list of statuses must follow its heading without a blank line to
    // stay in the same paragraph; the newline after it sets Examples apart.
    return QStringLiteral(
               "\n"
               "Watch: temp watch switches the commutator on if it is off, again whenever the\n"
               "module reports it off, and off at the end only if it was off at the start;\n"
               "readings taken while it was off are empty in the CSV. sspd watch only reads;\n"
               "its count rate is the counts over the counter's time constant. Ctrl-C ends a\n"
               "watch normally. The CSV log is written row by row into FILE itself (a reader\n"
               "follows it as it grows; a killed watch leaves every row it wrote). A reading\n"
               "the module does not answer is a gap: said on stderr when it starts and ends,\n"
               "a row of empty fields in the CSV, and the watch goes on (--max-gap ends it).\n"
               "\n"
               "Session: each line is a command as after cuctl, without --host, --port,\n"
               "--timeout and --verbose, which the session takes; the answer is one line\n"
               "  {\"command\": LINE, \"exit\": N, \"result\": ...}\n"
               "with the command's JSON (an array for list and for watch --count N), or\n"
               "\"error\" and the exit status the command would have had. sweep, table and a\n"
               "watch without --count are not taken. Empty lines and # lines are skipped; EOF\n"
               "or a signal ends the session (exit 0, or the signal's). The commands share\n"
               "one connection; list asks for the device list on a fresh one, which the\n"
               "commands after it go on using.\n"
               "\n"
               "set, switch and sweep lock the module they drive, as the panel does (an\n"
               "abstract Unix socket per unit and module that every user of the machine sees\n"
               "and the kernel frees when its holder ends): a second one for the same module\n"
               "is refused with exit status 7, naming the holder; cuctl locks lists them.\n"
               "Reads and watches take no lock. A sweep or a ramp whose switches or current\n"
               "another client changes ends at once as disturbed, with exit status 8.\n"
               "\n"
               "Ctrl-C never cuts an exchange off: cuctl finishes the attempt under way, gives\n"
               "up its retries, puts the module back as the command requires, and then stops.\n"
               "A closed stdout (cuctl ... | head) stops a command the same way.\n"
               "\n"
               "Exit status:\n") +
           exitStatusHelp() +
           QStringLiteral(
               "\n"
               "Examples:\n"
               "  cuctl --host 192.0.2.10 list\n"
               "  cuctl sspd 3 switch short off\n"
               "  cuctl sspd 3 set current 15uA --ramp 2uA/s\n"
               "  cuctl sspd 3 sweep --from 0uA --to 25uA --step 0.1uA --output sweep.csv\n"
               "  CUCTL_HOST=192.0.2.10 cuctl sspd 3 get voltage\n"
               "  cuctl temp 12 watch --interval 2s --csv cryostat.csv\n");
}

} // namespace

namespace cliCommandLine {

// The one-line form, without a newline at its end, unlike help(). Its synopsis repeats the first
// line of commandsHelp(), so a change to one belongs in the other as well.
QString usage()
{
    return QStringLiteral("usage: cuctl [OPTIONS] COMMAND [ARGS...]  (cuctl --help for more)");
}

QString help()
{
    // Exactly one blank line has to stand between two sections. Three of the joints get it from a
    // newline that ends one section and another that starts the next; settingsHelp() brings the
    // whole blank line itself. With one newline less, two paragraphs run together and help(Kind)
    // no longer finds the second. With one more, the second begins with a line break and does not
    // match its first words either.
    return commandsHelp() + optionsHelp() + settingsHelp() + sweepHelp() + notesHelp();
}

} // namespace cliCommandLine
