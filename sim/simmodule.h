#ifndef SIMMODULE_H
#define SIMMODULE_H

#include <QByteArray>
#include <QString>

// One module on the simulated unit's bus. The common commands (0 to 12) are
// answered here; each module kind answers its own codes from 16 up.
class simModule
{
public:
    explicit simModule(quint8 address);
    virtual ~simModule();
    simModule(const simModule &) = delete;
    simModule &operator=(const simModule &) = delete;

    quint8 address() const { return m_address; }

    // Model code as it appears in the device list ("KX7SDM0V1", ...).
    virtual QString modelCode() const = 0;
    virtual QString deviceType() const = 0;
    virtual QString description() const = 0;
    virtual QString modificationVersion() const { return QStringLiteral("M0V1"); }
    virtual QString hardwareVersion() const { return QStringLiteral("1.0"); }
    virtual QString firmwareVersion() const { return QStringLiteral("1.2"); }
    QByteArray udid() const;

    // Answers one request; returns false when the module does not reply at all.
    bool handleRequest(quint8 command, const QByteArray &data, QByteArray *reply);

    // Moves the module's state on by the given simulated time.
    virtual void advance(double seconds);

protected:
    virtual bool handleModuleRequest(quint8 command, const QByteArray &data, QByteArray *reply) = 0;

private:
    quint8 m_address;
};

#endif // SIMMODULE_H
