#include "simrandom.h"

#include <cmath>

namespace {
// Above this mean the normal approximation is good to well below the noise itself.
constexpr double poissonNormalFrom = 30.0;
constexpr double poissonMeanCap = 1e12;
} // namespace

simRandom::simRandom(quint64 seed) : m_engine(seed) {}

void simRandom::reseed(quint64 seed)
{
    m_engine.seed(seed);
}

double simRandom::uniform()
{
    // 53 random bits fill a double's mantissa exactly.
    return double(m_engine() >> 11) * (1.0 / 9007199254740992.0);
}

double simRandom::uniform(double lo, double hi)
{
    return lo + (hi - lo) * uniform();
}

double simRandom::normal()
{
    // Box-Muller; 1 - u keeps the logarithm away from zero.
    const double u1 = 1.0 - uniform();
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * M_PI * u2);
}

quint64 simRandom::poisson(double mean)
{
    if (!(mean > 0.0) || !std::isfinite(mean))
        return 0;
    mean = std::min(mean, poissonMeanCap);
    if (mean < poissonNormalFrom) {
        const double limit = std::exp(-mean);
        quint64 k = 0;
        double product = uniform();
        while (product > limit) {
            ++k;
            product *= uniform();
        }
        return k;
    }
    const double value = std::round(mean + std::sqrt(mean) * normal());
    return value > 0.0 ? quint64(value) : 0;
}

quint64 simRandom::mix(quint64 seed, quint64 salt)
{
    // splitmix64 finaliser over the pair.
    quint64 z = seed + 0x9e3779b97f4a7c15ULL * (salt + 1);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}
