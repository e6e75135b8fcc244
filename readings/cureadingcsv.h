#ifndef CUREADINGCSV_H
#define CUREADINGCSV_H

#include "drivers/ckx7sdm0driver.h"
#include "drivers/ckx7tdm0driver.h"

#include <QString>

// The columns of a module's readings as CSV, and the count rate: written once for
// cuctl's watch and the panel's log, so both files read alike. Every row starts with
// the UTC timestamp and the seconds since the first reading; values are in the
// modules' own units (A, V, K, mbar), in the shortest text that reads back as the
// same float.
namespace cuReadingCsv {

// Another program may change the SSPD module's settings, the counter's gate among
// them: a watch and a log read them again this often, and when the status byte
// changes, so that the count rate follows.
constexpr int settingsReadIntervalMs = 5000;

// The counts of a gate over its length, as a float like its parts; NaN when the gate
// length says nothing.
float countRate(float counts, float timeConst);

// The shortest text that reads back as the same float ("1.25e-05", "0.2", "nan").
QString shortest(float value);
QString shortest(double value);
// value times scale with a fixed number of decimals, never "-0.000"; the shortest text
// for a value that is not finite.
QString fixed(double value, double scale, int decimals);

QString sspdHeader();
// latched: the wire by the one latch rule; gate: the counter gate's number
// (cuGateCounter), the field left empty for 0 (the counter off).
QString sspdRow(const QString &timestamp, double elapsed, const KX7SDM0V1_Data_t &data,
                float timeConst, bool latched, int gate);
QString temperatureHeader();
// With the commutator off the sensors are disconnected: their zeros are no reading,
// so those fields stay empty.
QString temperatureRow(const QString &timestamp, double elapsed, const KX7TDM0V1_Data_t &data);
// A reading the module did not give: the timestamp and elapsed time, every other
// field of header empty.
QString missedRow(const QString &header, const QString &timestamp, double elapsed);

} // namespace cuReadingCsv

#endif // CUREADINGCSV_H
