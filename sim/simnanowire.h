#ifndef SIMNANOWIRE_H
#define SIMNANOWIRE_H

// Parameters of a superconducting nanowire detector, in SI units.
struct simNanowireParameters
{
    double criticalCurrent = 20e-6;   // A: above it the wire switches to the normal state
    double retrappingFraction = 0.25; // a latched wire recovers below this part of it
    double seriesResistance = 50.0;   // ohm: leads and bias network, seen while superconducting
    double normalResistance = 2000.0; // ohm: the latched wire's hotspot
    double darkRateBackground = 1.0;  // 1/s: stray light, at any bias
    double darkRateAtCritical =
        1000.0;                      // 1/s: intrinsic dark counts just below the critical current
    double darkRateSlope = 0.04;     // dark counts grow e-fold per this part of it
    double maxEfficiency = 0.8;      // detection efficiency on the plateau
    double efficiencyMidpoint = 0.8; // half the plateau at this part of the critical current
    double efficiencyWidth = 0.03;   // width of the rise, as a part of it
};

// The wire's state and response. A current above the critical current latches the
// wire into the normal state; it stays latched, with a voltage tens of millivolts
// high, until the current falls below the retrapping current (hysteresis, as in
// the real device). Response is symmetric in the sign of the current.
class simNanowire
{
public:
    explicit simNanowire(const simNanowireParameters &parameters = simNanowireParameters());

    const simNanowireParameters &parameters() const { return m_parameters; }
    // Keeps the latch state; values not positive and finite are ignored.
    void setCriticalCurrent(double amps);
    double criticalCurrent() const { return m_parameters.criticalCurrent; }
    double retrappingCurrent() const;

    // Applies the current through the wire: latches above the critical current,
    // recovers below the retrapping current.
    void setCurrent(double amps);
    double current() const { return m_current; }
    bool latched() const { return m_latched; }
    // A bright flash or a burst of pulses: the hotspot grows and the wire latches if
    // the current can sustain it (above the retrapping current).
    void flash();

    // Voltage across the bias terminals for the current state, without noise.
    double voltage() const;
    // Voltage the wire would show latched at the present current.
    double latchedVoltage() const;
    // Probability that one absorbed photon makes a pulse; zero while latched.
    double efficiency() const;
    // Pulses per second without light; zero while latched or unbiased.
    double darkRate() const;

private:
    simNanowireParameters m_parameters;
    double m_current = 0.0;
    bool m_latched = false;
};

#endif // SIMNANOWIRE_H
