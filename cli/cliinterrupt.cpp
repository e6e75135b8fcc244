#include "cliinterrupt.h"

#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_count = 0;
cliInterrupt *g_instance = nullptr;
int g_pair[2] = {-1, -1}; // [0] read by the event loop, [1] written by the handler

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = int(std::size(kSignals));
bool g_caught[kSignalCount] = {}; // the handler is installed: put back at the end

// Only async-signal-safe calls: a write to a non-blocking socket, errno kept.
void onSignal(int signal)
{
    const int savedErrno = errno;
    if (g_signal == 0)
        g_signal = signal;
    g_count = g_count + 1;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pair[1], &byte, 1);
    errno = savedErrno;
}

void setFlags(int fd)
{
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

cliInterrupt::cliInterrupt(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pair) != 0)
        return; // no way to hear signals: they keep their default action
    setFlags(g_pair[0]);
    setFlags(g_pair[1]);
    m_notifier = new QSocketNotifier(g_pair[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &cliInterrupt::drain);

    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        // A signal ignored when cuctl started (SIGHUP under nohup) stays ignored.
        struct sigaction before = {};
        ::sigaction(kSignals[i], nullptr, &before);
        if (before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(kSignals[i], &action, nullptr);
        g_caught[i] = true;
    }
    g_instance = this;
}

cliInterrupt::~cliInterrupt()
{
    if (!m_notifier)
        return;
    g_instance = nullptr;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        if (g_caught[i])
            ::sigaction(kSignals[i], &action, nullptr);
        g_caught[i] = false;
    }
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
}

int cliInterrupt::signal()
{
    return g_signal;
}

int cliInterrupt::count()
{
    return g_count;
}

cliInterrupt *cliInterrupt::instance()
{
    return g_instance;
}

void cliInterrupt::drain()
{
    char bytes[16];
    while (::read(g_pair[0], bytes, sizeof bytes) > 0) {
    }
    emit interrupted(g_signal);
}

bool cliInterrupt::sleep(int ms)
{
    if (requested())
        return false;
    if (ms > 0) {
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(this, &cliInterrupt::interrupted, &loop, &QEventLoop::quit);
        timer.start(ms);
        loop.exec();
    }
    return !requested();
}
