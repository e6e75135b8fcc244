#include "clioutput.h"

#include "cliquantity.h"

#include <cmath>
#include <cstdio>

namespace cliOutput {

void print(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void error(const QString &message)
{
    const QByteArray bytes = "cuctl: " + message.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void warning(const QString &message)
{
    error(QStringLiteral("warning: ") + message);
}

QString row(const QString &name, const QString &value)
{
    return name.leftJustified(17) + value;
}

} // namespace cliOutput

cliJsonObject &cliJsonObject::add(const char *key, double value)
{
    return addRaw(key,
                  std::isfinite(value) ? cliQuantity::shortest(value) : QStringLiteral("null"));
}

cliJsonObject &cliJsonObject::add(const char *key, float value)
{
    return addRaw(key,
                  std::isfinite(value) ? cliQuantity::shortest(value) : QStringLiteral("null"));
}

cliJsonObject &cliJsonObject::add(const char *key, int value)
{
    return addRaw(key, QString::number(value));
}

cliJsonObject &cliJsonObject::add(const char *key, bool value)
{
    return addRaw(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

cliJsonObject &cliJsonObject::add(const char *key, const QString &value)
{
    return addRaw(key, quoted(value));
}

cliJsonObject &cliJsonObject::addNull(const char *key)
{
    return addRaw(key, QStringLiteral("null"));
}

cliJsonObject &cliJsonObject::addRaw(const char *key, const QString &json)
{
    m_members << quoted(QString::fromUtf8(key)) + QLatin1Char(':') + json;
    return *this;
}

QString cliJsonObject::toString() const
{
    return QLatin1Char('{') + m_members.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString cliJsonObject::quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

QString cliJsonObject::array(const QStringList &elements)
{
    return QLatin1Char('[') + elements.join(QLatin1Char(',')) + QLatin1Char(']');
}
