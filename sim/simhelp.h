#ifndef SIMHELP_H
#define SIMHELP_H

#include <QString>

// What cu-sim --help says about the unit, its models and their defaults, with every
// number taken from the models' own constants.
namespace simHelp {

// The text above the options, wrapped to 80 columns.
QString description();
// A number as the help and the messages write it: 0.02, 1000, 1e4, 2e-5.
QString number(double value);

} // namespace simHelp

#endif // SIMHELP_H
