/*
 * Runs a small TCP server on its own thread: start() opens the sockets and spawns serve(), which
 * polls a wake pipe, the listener and the connected clients, and hands a readable client to
 * answer(). Input is buffered per client, so a request may arrive in pieces or several in one
 * read. Only the server thread touches the client list, so it needs no lock; the destructor ends
 * the loop through the pipe.
 */
#include "plainresponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

// The data length of the reply to a request, as the modules have it.
int replyLength(int command, const unsigned char *data, int dataLength)
{
    if (command == 16)
        return 16;
    // Eight bytes per entry asked for: data bytes 0 and 4 give 4 * 8 = 32. The length check comes
    // first, so data[1] is read only when the request has it.
    if (command == 40 && dataLength >= 2)
        return data[1] * 8;
    return 0;
}

struct Client
{
    int fd;
    std::vector<unsigned char> input;
};

// Answers every whole request in the client's input; false when the client is gone.
bool answer(Client &client)
{
    unsigned char bytes[4096];
    const ssize_t n = ::recv(client.fd, bytes, sizeof bytes, 0);
    if (n <= 0)
        return false;
    client.input.insert(client.input.end(), bytes, bytes + n);
    std::size_t at = 0;
    std::vector<unsigned char> out;
    // A frame is three header bytes plus the count in the third: 12, 40, 2, 0, 4 is whole at 5
    // bytes. The first test keeps the read of that count inside the input; an incomplete tail
    // waits for the next call.
    while (client.input.size() - at >= 3 && client.input.size() - at >= 3u + client.input[at + 2]) {
        const unsigned char *request = client.input.data() + at;
        const int length = replyLength(request[1], request + 3, request[2]);
        out.push_back(request[0]);
        out.push_back(request[1]);
        out.push_back(static_cast<unsigned char>(length));
        for (int i = 0; i < length; ++i)
            out.push_back(static_cast<unsigned char>(i * 7 + 1));
        at += 3u + request[2];
    }
    client.input.erase(client.input.begin(), client.input.begin() + long(at));
    // With no whole request yet there is nothing to send and the client stays; a failed or partial
    // send counts as gone.
    return out.empty() ||
           ::send(client.fd, out.data(), out.size(), MSG_NOSIGNAL) == ssize_t(out.size());
}

} // namespace

PlainResponder::PlainResponder(const QHostAddress &address, quint16 port)
    : m_address(address), m_port(port)
{
}

PlainResponder::~PlainResponder()
{
    if (m_server.joinable()) {
        const char stop = 0;
        if (::write(m_wake[1], &stop, 1) == 1)
            m_server.join();
        else
            m_server.detach();
    }
    for (int fd : {m_listener, m_wake[0], m_wake[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool PlainResponder::start(int cpu)
{
    // On a later failure the descriptors already opened stay in the members, for the destructor to
    // close.
    if (::pipe(m_wake) != 0)
        return false;
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_listener < 0)
        return false;
    int one = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(m_port);
    where.sin_addr.s_addr = htonl(m_address.toIPv4Address());
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&where), sizeof where) != 0 ||
        ::listen(m_listener, 8) != 0)
        return false;
    m_server = std::thread([this] { serve(); });
    if (cpu >= 0) {
        cpu_set_t only;
        CPU_ZERO(&only);
        CPU_SET(cpu, &only);
        pthread_setaffinity_np(m_server.native_handle(), sizeof only, &only);
    }
    return true;
}

void PlainResponder::serve()
{
    std::vector<Client> clients;
    for (;;) {
        std::vector<pollfd> watched{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const Client &client : clients)
            watched.push_back({client.fd, POLLIN, 0});
        if (::poll(watched.data(), nfds_t(watched.size()), -1) < 0)
            continue;
        if (watched[0].revents)
            break;
        // Client i was polled as entry i + 2, after the pipe and the listener. Going backwards, an
        // erase shifts only clients already handled; accepting comes afterwards, since a new
        // client has no entry in watched.
        for (std::size_t i = clients.size(); i-- > 0;) {
            if (watched[i + 2].revents && !answer(clients[i])) {
                ::close(clients[i].fd);
                clients.erase(clients.begin() + long(i));
            }
        }
        if (watched[1].revents & POLLIN) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd >= 0) {
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                clients.push_back({fd, {}});
            }
        }
    }
    for (const Client &client : clients)
        ::close(client.fd);
}
