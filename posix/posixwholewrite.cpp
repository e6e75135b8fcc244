#include "posixwholewrite.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace posixWholeWrite {

bool write(int fd, const QByteArray &bytes, QString *reason, int *errorNumber)
{
    struct stat info = {};
    const bool regular = fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // Where the file ends before this write: an appending descriptor writes at the
    // end, whatever its offset says.
    off_t start = -1;
    if (regular) {
        const int flags = ::fcntl(fd, F_GETFL);
        start = flags >= 0 && (flags & O_APPEND) ? info.st_size : ::lseek(fd, 0, SEEK_CUR);
    }
    qint64 written = 0;
    int error = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        error = n < 0 ? errno : EIO;
        break;
    }
    if (error == 0)
        return true;
    if (written > 0 && start >= 0) {
        // Nothing of the row stays; the next write goes where it would have.
        if (::ftruncate(fd, start) == 0)
            ::lseek(fd, start, SEEK_SET);
    }
    if (errorNumber)
        *errorNumber = error;
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(error));
    return false;
}

} // namespace posixWholeWrite
