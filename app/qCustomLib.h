#ifndef QCUSTOMLIB_H
#define QCUSTOMLIB_H

#include <QHostAddress>
#include <QString>

// Dotted-decimal IPv4 text to an address; leading zeros are decimal (010 is 10).
// Text that is not four decimal parts of 0 to 255 goes whole to QHostAddress's own
// parser (a host name is not resolved and gives the null address).
QHostAddress convertToHostAddress(QString text);

#endif // QCUSTOMLIB_H
