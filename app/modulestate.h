#ifndef MODULESTATE_H
#define MODULESTATE_H

#include <QDateTime>
#include <QObject>

// What the panel knows of the module a page shows, beyond its values: whether it has
// answered since the page opened, whether its last exchange was answered, and when
// it last answered. AppCore keeps it up to date; the pages and the work screen's
// notice read it.
class ModuleState : public QObject
{
    Q_OBJECT
    // The module's bus address, or -1 while no page shows a module of this kind.
    Q_PROPERTY(int address READ address NOTIFY changed)
    // Its data record has been read since the page opened.
    Q_PROPERTY(bool hasValues READ hasValues NOTIFY changed)
    // Its settings (an SSPD module's parameter record) have been read since then.
    Q_PROPERTY(bool hasSettings READ hasSettings NOTIFY changed)
    // Its settings are as it answered them last: false from an unanswered exchange
    // until they are read again (an SSPD module's only).
    Q_PROPERTY(bool settingsCurrent READ settingsCurrent NOTIFY changed)
    // Its last exchange was answered (true until one went unanswered).
    Q_PROPERTY(bool answered READ answered NOTIFY changed)
    // When it last answered; invalid until it has. A record that becomes known has
    // just been answered, also when the exchange it came with went on unanswered.
    Q_PROPERTY(QDateTime lastAnswer READ lastAnswer NOTIFY changed)

public:
    explicit ModuleState(QObject *parent = nullptr);

    int address() const { return m_address; }
    bool hasValues() const { return m_hasValues; }
    bool hasSettings() const { return m_hasSettings; }
    bool settingsCurrent() const { return m_settingsCurrent; }
    bool answered() const { return m_answered; }
    QDateTime lastAnswer() const { return m_lastAnswer; }

    // A page opened for the module at address (or, with -1, closed): nothing known yet.
    void begin(int address);
    void setKnown(bool values, bool settings);
    void setSettingsCurrent(bool current);
    // The end of an exchange with the module, answered or not.
    void exchanged(bool answered);

signals:
    void changed();

private:
    int m_address = -1;
    bool m_hasValues = false;
    bool m_hasSettings = false;
    bool m_settingsCurrent = true;
    bool m_answered = true;
    QDateTime m_lastAnswer;
};

#endif // MODULESTATE_H
