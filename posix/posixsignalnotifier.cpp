#include "posixsignalnotifier.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_first = 0;
volatile sig_atomic_t g_count = 0;
int g_pair[2] = {-1, -1}; // [0] read by the event loop, [1] written by the handler
bool g_exists = false;

// Only async-signal-safe calls. The write never blocks: with the pair full, a byte is
// waiting anyway. errno is kept for the code the signal interrupted.
void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    // Set once and not cleared by drain() or the destructor, so later signals only raise the
    // count.
    if (g_first == 0)
        g_first = signalNumber;
    g_count = g_count + 1;
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pair[1], &byte, 1);
    errno = savedErrno;
}

void setFlags(int fd)
{
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

posixSignalNotifier::posixSignalNotifier(std::initializer_list<int> signalNumbers, QObject *parent)
    : QObject(parent)
{
    if (g_exists || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pair) != 0)
        return; // no way to hear signals: they keep their actions
    g_exists = true;
    // Counted afresh for each instance: what an earlier one heard is its own.
    g_first = 0;
    g_count = 0;
    setFlags(g_pair[0]);
    setFlags(g_pair[1]);
    m_notifier = new QSocketNotifier(g_pair[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &posixSignalNotifier::drain);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : signalNumbers) {
        struct sigaction before = {};
        ::sigaction(signalNumber, nullptr, &before);
        if (before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signalNumber, &action, nullptr);
        m_caught.push_back(signalNumber);
        m_before.push_back(before);
    }
}

posixSignalNotifier::~posixSignalNotifier()
{
    if (!m_notifier)
        return;
    // Actions go back before the pair closes; otherwise a late signal could write to a closed or
    // reused descriptor.
    for (std::size_t i = 0; i < m_caught.size(); ++i)
        ::sigaction(m_caught[i], &m_before[i], nullptr);
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
    g_exists = false;
}

int posixSignalNotifier::first()
{
    return g_first;
}

int posixSignalNotifier::count()
{
    return g_count;
}

void posixSignalNotifier::drain()
{
    char bytes[64];
    // Empties the pair, so several waiting bytes give one caught(). The read end must be
    // non-blocking: the loop ends when read() finds nothing and returns -1.
    while (::read(g_pair[0], bytes, sizeof bytes) > 0) {
    }
    emit caught(g_first);
}
