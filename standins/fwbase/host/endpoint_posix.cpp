// Unix-socket backend of the host endpoint.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "endpoint.h"

namespace fwhost {
namespace {

bool make_address(const std::string& path, sockaddr_un* addr, std::string* error) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr->sun_path) {
        *error = "socket path empty or too long";
        return false;
    }
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

Connection::~Connection() {
    ::close(static_cast<int>(m_socket));
}

bool Connection::read_exact(void* dest, std::size_t count) {
    auto* p = static_cast<unsigned char*>(dest);
    while (count != 0) {
        const ssize_t n = ::recv(static_cast<int>(m_socket), p, count, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool Connection::write_all(const void* src, std::size_t count) {
    auto* p = static_cast<const unsigned char*>(src);
    while (count != 0) {
        const ssize_t n = ::send(static_cast<int>(m_socket), p, count, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

Listener::~Listener() {
    if (m_socket >= 0) ::close(static_cast<int>(m_socket));
    if (!m_path.empty()) ::unlink(m_path.c_str());
}

bool Listener::listen(const std::string& where, std::string* bound, std::string* error) {
    sockaddr_un addr;
    if (!make_address(where, &addr, error)) return false;
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0) {
        *error = std::strerror(errno);
        return false;
    }
    ::unlink(where.c_str());
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 8) != 0) {
        *error = std::strerror(errno);
        ::close(s);
        return false;
    }
    m_socket = s;
    m_path = where;
    *bound = where;
    return true;
}

std::unique_ptr<Connection> Listener::accept() {
    for (;;) {
        const int c = ::accept(static_cast<int>(m_socket), nullptr, nullptr);
        if (c >= 0) return std::unique_ptr<Connection>(new Connection(c));
        if (errno != EINTR) return nullptr;
    }
}

std::unique_ptr<Connection> connect_endpoint(const std::string& where, std::string* error) {
    sockaddr_un addr;
    if (!make_address(where, &addr, error)) return nullptr;
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        *error = std::strerror(errno);
        if (s >= 0) ::close(s);
        return nullptr;
    }
    return std::unique_ptr<Connection>(new Connection(s));
}

}  // namespace fwhost
