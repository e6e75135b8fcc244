#ifndef CKX7SDM0LIMITS_H
#define CKX7SDM0LIMITS_H

#include "drivers/ckx7sdm0settings.h"

#include <QHash>
#include <QString>

#include <array>
#include <limits>

// The limits a lab sets for the detectors on its SSPD modules, per module address:
// neither the panel nor cuctl writes a setting outside them. They live in a file of
// their own beside the panel's settings store (on Linux
// ~/.config/Mirtavo/zentrivo-limits.conf), empty by default, in the module's units
// (A, V, s); either end may be left out:
//
//   [module3]
//   current.minimum=0
//   current.maximum=25e-6
//
// The keys are the settings' names (cKx7SdM0Settings::table). A value that is not a
// number is no limit.
class cKx7SdM0Limits
{
public:
    struct Limit
    {
        double minimum = -std::numeric_limits<double>::infinity();
        double maximum = std::numeric_limits<double>::infinity();
        bool contains(double value) const { return value >= minimum && value <= maximum; }
    };

    // The file as it is now; no file is no limits.
    static cKx7SdM0Limits load();
    static QString fileName();

    Limit limit(int address, cKx7SdM0Settings::Id id) const;
    // Empty when value (in the module's unit) may be written to the module at address;
    // otherwise why not, the limit shown as value x factor in unit: "outside the limit
    // 0–25 µA set for module 3".
    QString refusal(int address, cKx7SdM0Settings::Id id, double value, double factor,
                    const QString &unit) const;

private:
    QHash<int, std::array<Limit, cKx7SdM0Settings::count>> m_limits;
};

#endif // CKX7SDM0LIMITS_H
