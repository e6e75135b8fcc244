#ifndef SIMRANDOM_H
#define SIMRANDOM_H

#include <QtGlobal>
#include <random>

// Seeded noise source. The generator's sequence is fixed by the C++ standard and the
// distributions are our own, so a seed gives the same noise on every platform.
class simRandom
{
public:
    explicit simRandom(quint64 seed = 1);

    void reseed(quint64 seed);
    double uniform();                     // [0, 1)
    double uniform(double lo, double hi); // [lo, hi)
    double normal();                      // mean 0, standard deviation 1
    quint64 poisson(double mean);         // 0 for a mean that is not positive and finite
    quint64 bits() { return m_engine(); }

    // Derives independent seeds from one, so each module has its own stream.
    static quint64 mix(quint64 seed, quint64 salt);

private:
    std::mt19937_64 m_engine;
};

#endif // SIMRANDOM_H
