#ifndef SSPDSTORE_H
#define SSPDSTORE_H

#include "app/modulestore.h"
#include "drivers/ckx7sdm0driver.h"
#include "drivers/ckx7sdm0settings.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPair>

#include <optional>
#include <utility>

class cuBiasLock;

// The SSPD modules' records behind AppCore, and the writes to them, checked before
// they go out: one driver serves every module in turn; each module's records as it
// last answered them are kept by bus address since its page opened. The writes act on
// the module called last.
class SspdStore : public ModuleStore
{
public:
    SspdStore(cuTcpSocketIOInterface *transport, PanelState *panel, QObject *parent);

    // The records of the module called last as the page shows them: zeros where it
    // has given none, the status with the switches it acknowledged since.
    const KX7SDM0V1_Data_t &data() const { return m_data; }
    const KX7SDM0V1_Param_t &params() const { return m_params; }

    // A page opens for the module: its records are read afresh, and only what it
    // answers from now on is shown.
    void open(uchar address);
    // Reads its data record, and its settings when they are due.
    void poll(uchar address);

    // Writes a setting (in the module's units) unless it cannot be one, the lab's
    // limits refuse it or the module has not given its record yet; the copy takes it
    // when the module answered.
    void setFloat(cKx7SdM0Settings::Id id, float value);
    // For the measurement engine, which drives the driver itself: both records of the
    // module at address read anew with the driver pointed at it, shown as a poll's are
    // (true when both were answered); and a reading the engine took (in the driver's
    // data cell when answered), shown as a poll's.
    cKx7SdM0Driver *driver() const { return m_driver; }
    bool reread(uchar address);
    void measured(uchar address, bool answered);

    // A current write the module answered and the poll after it found holding neither
    // that nor the current it held before: those two and the one it holds. Taken once.
    struct NotTaken
    {
        uchar address;
        float before;
        float written;
        float held;
    };
    std::optional<NotTaken> takeNotTaken() { return std::exchange(m_notTaken, std::nullopt); }

    // One frame for the short, amplifier or auto-reset switch, never waited for.
    void setSwitch(cKx7SdM0Driver::StatusBit bit, bool on);
    // The comparator with the whole status byte, the other switches as last known.
    void setComparator(bool on);

private:
    // A module's records as it last answered them since its page opened.
    struct Values
    {
        std::optional<KX7SDM0V1_Data_t> data;
        std::optional<KX7SDM0V1_Param_t> params;
        // The settings are still the module's: false from an unanswered exchange (the
        // module may have restarted meanwhile) until they are read again.
        bool paramsCurrent = false;
        // The switch writes the module acknowledged since its status was last read:
        // the bits of ackedMask are as in ackedBits.
        quint8 ackedMask = 0;
        quint8 ackedBits = 0;
        // Switch frames sent and not acknowledged yet, oldest first: mask and state.
        QList<QPair<quint8, bool>> sentSwitches;
        // The current the module was set to: the panel's last write it took, or its
        // output while that is not held at zero. Its auto-reset holds the output at
        // zero and reports only the output.
        std::optional<float> setpoint;
        // Since the alarm count was last read while the output was held; invalid
        // while it is not held.
        QElapsedTimer alarmsRead;
        // Since the settings were last read: another program may change them.
        QElapsedTimer paramsRead;
        // Another's hand changed the status since: the settings are read at once.
        bool paramsWanted = false;
        // Current writes the module answered since its last poll: the current it held
        // before the first of them, and the last one written.
        std::optional<QPair<float, float>> unconfirmed;
    };

    // The status the module reported last, with the switch writes it acknowledged since.
    static quint8 status(const Values &values);
    // Its auto-reset holds the output at zero, away from the set point.
    static bool held(const Values &values);
    // While it does, the settings record (with the alarm count) is read this often.
    static constexpr qint64 alarmsReadIntervalMs = 2000;

    // An acknowledgement comes as a frame of its own, whenever the module sends it.
    void switchAcknowledged(cKx7SdM0Driver::StatusBit bit);
    // The end of an exchange; an unanswered one also wants the settings read again.
    void ended(uchar address, bool answered);
    bool readData(uchar address, int *attempts = nullptr);
    // The data record in the driver's cell, answered by the module at address, as its own.
    void take(uchar address);
    bool readParams(uchar address);
    // The copies and the page's state from what the module at address answered last;
    // polled: the page's poll, not the measurement engine's reading (which the log
    // does not get).
    void show(uchar address, bool answered, bool polled);
    // The module the writes act on has answered with this record since its page
    // opened: nothing is written from values it has not given.
    bool known(cKx7SdM0Setting::Record record) const;
    // Whether another program holds the bias lock of the module at address, said on the
    // page (PanelState::sspdDrivenBy).
    void lookAtLock(uchar address);
    // Takes the module's bias lock for one write (shared with a ramp of this panel's);
    // false, nothing to be sent and the page told who holds it, while another program does.
    bool lockFor(cuBiasLock &lock, const char *what);
    float &copyOf(cKx7SdM0Settings::Id id);

    cKx7SdM0Driver *m_driver; // owned (QObject child)
    QHash<uchar, Values> m_values;
    KX7SDM0V1_Data_t m_data;
    KX7SDM0V1_Param_t m_params;
    std::optional<NotTaken> m_notTaken;
};

#endif // SSPDSTORE_H
