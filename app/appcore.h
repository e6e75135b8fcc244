#ifndef APPCORE_H
#define APPCORE_H

#include <QObject>
#include <QString>

class cuTcpSocketIOInterface;

// The one object through which the QML user interface reaches the control unit.
class AppCore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString coreMessage READ coreMessage)

public:
    static constexpr quint16 unitPort = 9876;
    static constexpr int queryTimeoutMs = 1000;

    explicit AppCore(QObject *parent = nullptr);
    ~AppCore() override;

    QString coreMessage() const { return m_coreMessage; }

public slots:
    void coreConnectToDefaultIpAddress();
    void coreConnectToIpAddress(QString ipAddress);

signals:
    void connectionApply();
    void connectionReject();

private:
    cuTcpSocketIOInterface *m_transport; // owned (QObject child)
    QString m_coreMessage;
};

#endif // APPCORE_H
