#ifndef RAMPSETTING_H
#define RAMPSETTING_H

#include <QString>

// How the panel moves an SSPD module's bias current, the lab's choice for its detectors
// beside its limits: a file of its own in the limits' folder (on Linux
// ~/.config/Mirtavo/zentrivo-ramp.conf), per module address, in A/s:
//
//   [module3]
//   ramp=on
//   rate=2e-6
//
// Keys outside a module's group ([General]) hold for every module without its own.
// With ramp on, a typed current or a step goes to the module as a ramp at the rate,
// the wire checked for a latch after each step; off (the default) it is one write.
// Sweeps and the unlatch ramp at the rate either way. A rate that is not a positive
// number is no rate: the default then holds, and problem says why.
struct RampSetting
{
    static constexpr double defaultRate = 10e-6; // A/s, as cuctl's ramps

    bool on = false;
    double rate = defaultRate; // A/s
    QString problem;           // empty when the file says nothing wrong

    // The file as it is now for the module at address; no file: off, the default rate.
    static RampSetting load(int address);
    static QString fileName();
};

#endif // RAMPSETTING_H
