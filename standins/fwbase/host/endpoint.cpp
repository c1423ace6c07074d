// Records over the host's stream endpoint.
#include "endpoint.h"

#include "wire.h"

namespace fwhost {

bool read_record(Connection& connection, std::vector<unsigned char>* frame) {
    unsigned char header[4];
    if (!connection.read_exact(header, sizeof header)) return false;
    const std::size_t n = fwbase::standin::record_length(header);
    if (n > fwbase::standin::kMaxRecordBytes) return false;
    frame->resize(n);
    return n == 0 || connection.read_exact(frame->data(), n);
}

bool write_record(Connection& connection, const std::vector<unsigned char>& frame) {
    unsigned char header[4];
    fwbase::standin::record_header(frame.size(), header);
    return connection.write_all(header, sizeof header) &&
           (frame.empty() || connection.write_all(frame.data(), frame.size()));
}

}  // namespace fwhost
