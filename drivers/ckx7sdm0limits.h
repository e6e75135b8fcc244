#ifndef CKX7SDM0LIMITS_H
#define CKX7SDM0LIMITS_H

#include "drivers/ckx7sdm0settings.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <cmath>
#include <limits>

// The limits a lab sets for the detectors on its SSPD modules, per module address:
// neither the panel nor cuctl writes a setting outside them, nor outside the module's
// own range (cKx7SdM0Setting). They live in a file of their own beside the panel's
// settings store, ~/.config/Mirtavo/zentrivo-limits.conf on Linux (cuLabFile: the
// older zentrivo-limits.ini is read when it is the only one), empty by default, in
// the module's units (A, V, s); either end may be left out:
//
//   [module3]
//   current.minimum=0
//   current.maximum=25e-6
//
// The keys are the settings' names (cKx7SdM0Settings::table). A file that cannot be
// read or is not in the settings format, and a group, key or value the file cannot
// mean, are problems: nothing is written to a module whose limits are not known.
class cKx7SdM0Limits
{
public:
    struct Limit
    {
        double minimum = -std::numeric_limits<double>::infinity();
        double maximum = std::numeric_limits<double>::infinity();
        bool contains(double value) const { return value >= minimum && value <= maximum; }
        bool isSet() const { return std::isfinite(minimum) || std::isfinite(maximum); }
    };

    // The file as it is now; no file is no limits.
    static cKx7SdM0Limits load();
    // The documented file, whichever was read.
    static QString fileName();

    // The file read (the documented one when there is none), and whether there is one.
    QString path() const { return m_path; }
    bool fileExists() const { return m_exists; }
    // The file to use instead, in words; empty when it is the documented one.
    QString warning() const { return m_warning; }
    // What is wrong in the file: the whole file's problem, or those of one module.
    QString problem() const { return m_problem; }
    QString problem(int address) const;

    Limit limit(int address, cKx7SdM0Settings::Id id) const;
    // The lab's limit within the module's range: what may be written.
    Limit inForce(int address, cKx7SdM0Settings::Id id) const;
    // Whether the file sets any limit for the module at address.
    bool anySet(int address) const;
    // Empty when value (in the module's unit) may be written to the module at address;
    // otherwise why not, the values shown as value x factor in unit: "outside module 3's
    // range of ±100 µA", "outside the limit 0–25 µA set for module 3", or the file's
    // problem.
    QString refusal(int address, cKx7SdM0Settings::Id id, double value, double factor,
                    const QString &unit) const;

private:
    QString m_path;
    bool m_exists = false;
    QString m_warning;
    QString m_problem;
    QHash<int, QStringList> m_moduleProblems;
    QHash<int, std::array<Limit, cKx7SdM0Settings::count>> m_limits;
};

#endif // CKX7SDM0LIMITS_H
