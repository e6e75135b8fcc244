#ifndef QCUSTOMLIB_H
#define QCUSTOMLIB_H

#include <QHostAddress>
#include <QString>

// Dotted-decimal IPv4 text to an address; leading zeros are decimal (010 is 10).
// Text that is not four decimal parts of 0 to 255 goes whole to QHostAddress's own
// parser (a host name is not resolved and gives the null address).
QHostAddress convertToHostAddress(QString text);

// Four decimal numbers of 0 to 255, one to three digits each (leading zeros read as
// decimal), as the address entry takes them; the null address for any other text, so
// nothing a resolver would read as another host (127.1, 2130706433, 0x7f.0.0.1) is
// taken for a unit's address.
QHostAddress dottedDecimalAddress(const QString &text);

#endif // QCUSTOMLIB_H
