#ifndef POSIXWHOLEWRITE_H
#define POSIXWHOLEWRITE_H

#include <QByteArray>
#include <QString>

// A row, or any record, reaches a file whole or not at all: it goes in one write(2)
// (continued only if the kernel takes part of it), and when that fails the regular
// file is cut back to where it ended before, so a reader never finds half a row. The
// reason is the system's own ("No space left on device"), which Qt's file classes
// lose when a write stops halfway.
namespace posixWholeWrite {

// Writes bytes to the open descriptor fd; false, with the reason (and its errno),
// when they did not all reach it.
bool write(int fd, const QByteArray &bytes, QString *reason, int *errorNumber = nullptr);

} // namespace posixWholeWrite

#endif // POSIXWHOLEWRITE_H
