#ifndef RAMPSETTING_H
#define RAMPSETTING_H

#include <QString>

// How the panel moves an SSPD module's bias current, the lab's choice for its detectors
// beside its limits: a file of its own in the limits' folder (on Linux
// ~/.config/Mirtavo/zentrivo-ramp.conf; cuLabFile: the older zentrivo-ramp.ini is read
// when it is the only one), per module address, in A/s:
//
//   [module3]
//   ramp=on
//   rate=2e-6
//
// Keys outside a module's group ([General]) hold for every module without its own.
// With ramp on, a typed current or a step goes to the module as a ramp at the rate,
// the wire checked for a latch after each step; off (the default) it is one write.
// Sweeps and the unlatch ramp at the rate either way. A rate that is not a positive
// number is no rate: the default then holds, and problem says why. A file that cannot
// be read or is not in the settings format says so in problem, and the current is then
// ramped at the default rate: ramping is the safe side of what the lab may have asked.
// cuctl keeps its own default ramp (--ramp) and does not read the file.
struct RampSetting
{
    static constexpr double defaultRate = 10e-6; // A/s, as cuctl's ramps

    bool on = false;
    double rate = defaultRate; // A/s
    QString problem;           // empty when the file says nothing wrong
    QString path;              // the file read, or the documented one when none is
    QString warning;           // the file to use instead, when another was read

    // The file as it is now for the module at address; no file: off, the default rate.
    static RampSetting load(int address);
    // The documented file, whichever was read.
    static QString fileName();
};

#endif // RAMPSETTING_H
