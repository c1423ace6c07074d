// Loopback TCP backend of the host endpoint; it binds and connects to 127.0.0.1 only.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>

#include "endpoint.h"

namespace fwhost {
namespace {

bool start_winsock(std::string* error) {
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) *error = "WSAStartup failed, error " + std::to_string(started);
    return started == 0;
}

// Accepts "127.0.0.1:<port>" and nothing else.
bool make_address(const std::string& where, sockaddr_in* addr, std::string* error) {
    const std::string prefix = "127.0.0.1:";
    char* end = nullptr;
    const unsigned long port =
        where.compare(0, prefix.size(), prefix) == 0 && where.size() > prefix.size()
            ? std::strtoul(where.c_str() + prefix.size(), &end, 10)
            : 70000;
    if (port > 65535 || end == nullptr || *end != '\0') {
        *error = "endpoint must be 127.0.0.1:<port>";
        return false;
    }
    ZeroMemory(addr, sizeof *addr);
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr->sin_port = htons(static_cast<u_short>(port));
    return true;
}

std::string last_error(const char* what) {
    return std::string(what) + " failed, error " + std::to_string(WSAGetLastError());
}

}  // namespace

Connection::~Connection() {
    closesocket(static_cast<SOCKET>(m_socket));
}

bool Connection::read_exact(void* dest, std::size_t count) {
    char* p = static_cast<char*>(dest);
    while (count != 0) {
        const int chunk = count > 65536 ? 65536 : static_cast<int>(count);
        const int n = recv(static_cast<SOCKET>(m_socket), p, chunk, 0);
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

bool Connection::write_all(const void* src, std::size_t count) {
    const char* p = static_cast<const char*>(src);
    while (count != 0) {
        const int chunk = count > 65536 ? 65536 : static_cast<int>(count);
        const int n = send(static_cast<SOCKET>(m_socket), p, chunk, 0);
        if (n <= 0) return false;
        p += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

Listener::~Listener() {
    if (m_socket != -1) closesocket(static_cast<SOCKET>(m_socket));
}

bool Listener::listen(const std::string& where, std::string* bound, std::string* error) {
    sockaddr_in addr;
    if (!start_winsock(error) || !make_address(where, &addr, error)) return false;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        *error = last_error("socket");
        return false;
    }
    int length = sizeof addr;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s, 8) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        *error = last_error("bind");
        closesocket(s);
        return false;
    }
    m_socket = static_cast<std::intptr_t>(s);
    *bound = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    return true;
}

std::unique_ptr<Connection> Listener::accept() {
    const SOCKET c = ::accept(static_cast<SOCKET>(m_socket), nullptr, nullptr);
    if (c == INVALID_SOCKET) return nullptr;
    return std::unique_ptr<Connection>(new Connection(static_cast<std::intptr_t>(c)));
}

std::unique_ptr<Connection> connect_endpoint(const std::string& where, std::string* error) {
    sockaddr_in addr;
    if (!start_winsock(error) || !make_address(where, &addr, error)) return nullptr;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        *error = last_error("socket");
        return nullptr;
    }
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        *error = last_error("connect");
        closesocket(s);
        return nullptr;
    }
    return std::unique_ptr<Connection>(new Connection(static_cast<std::intptr_t>(s)));
}

}  // namespace fwhost
