// The host's local stream endpoint, named by a text: a Unix socket on Linux (the text is its path),
// loopback TCP on Windows ("127.0.0.1:<port>"; port 0 picks a free one). Nothing else is bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace fwhost {

class Connection {
  public:
    explicit Connection(std::intptr_t socket) : m_socket(socket) {}
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool read_exact(void* dest, std::size_t count);
    bool write_all(const void* src, std::size_t count);

  private:
    std::intptr_t m_socket;
};

class Listener {
  public:
    Listener() = default;
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // *bound receives the name a client connects to.
    bool listen(const std::string& where, std::string* bound, std::string* error);
    std::unique_ptr<Connection> accept();

  private:
    std::intptr_t m_socket = -1;
    std::string m_path;
};

std::unique_ptr<Connection> connect_endpoint(const std::string& where, std::string* error);

// One record of the stream (wire.h). read_record fails on end of stream, a short record or one
// longer than the limit.
bool read_record(Connection& connection, std::vector<unsigned char>* frame);
bool write_record(Connection& connection, const std::vector<unsigned char>& frame);

}  // namespace fwhost
