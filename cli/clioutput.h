#ifndef CLIOUTPUT_H
#define CLIOUTPUT_H

#include <QString>
#include <QStringList>

// Where cuctl's words go: results on stdout, one line per call, flushed at once so a
// pipe sees every reading as it is made; messages on stderr, each "cuctl: ...".
namespace cliOutput {

void print(const QString &line);
void error(const QString &message);
void warning(const QString &message);
// A text row of a name and its value, names aligned.
QString row(const QString &name, const QString &value);

} // namespace cliOutput

// One JSON object on one line, members in the order added. Numbers that are not
// finite have no JSON form and are written as null.
class cliJsonObject
{
public:
    cliJsonObject &add(const char *key, double value);
    cliJsonObject &add(const char *key, float value);
    cliJsonObject &add(const char *key, int value);
    cliJsonObject &add(const char *key, bool value);
    cliJsonObject &add(const char *key, const QString &value);
    cliJsonObject &add(const char *key, const char *value) = delete; // would pick bool
    cliJsonObject &addNull(const char *key);
    QString toString() const;

    static QString quoted(const QString &text);
    static QString array(const QStringList &elements);

private:
    cliJsonObject &addRaw(const char *key, const QString &json);

    QStringList m_members;
};

#endif // CLIOUTPUT_H
