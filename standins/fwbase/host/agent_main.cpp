// notify_agent: sends one call (or a stop frame) to the stand-in host and prints the reply.
//
// Usage: notify_agent <endpoint> [--method NAME] [--text TEXT | --stdin | --no-param]
//                     [--extension TEXT] [--stop]
// The text goes byte for byte; --stdin reads it to the end of standard input. Prints
// "reply <call id> 0x<code> <parameter count>" and exits 0 when a reply came.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binary_stdio.h"
#include "endpoint.h"
#include "packet.h"
#include "wire.h"

namespace {

std::string read_stdin() {
    std::string text;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) != 0) text.append(chunk, n);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    fwhost::set_binary_stdio();
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: notify_agent <endpoint> [--method NAME] [--text TEXT | --stdin | "
                     "--no-param] [--extension TEXT] [--stop]\n");
        return 2;
    }
    using namespace fwbase::standin;
    PacketData request;
    request.name = "notify_web_filter";
    std::string text;
    bool with_param = true;
    bool stop = false;
    std::string extension;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--method" && has_value) {
            request.name = argv[++i];
        } else if (arg == "--text" && has_value) {
            text = argv[++i];
        } else if (arg == "--extension" && has_value) {
            extension = argv[++i];
        } else if (arg == "--stdin") {
            text = read_stdin();
        } else if (arg == "--no-param") {
            with_param = false;
        } else if (arg == "--stop") {
            stop = true;
        } else {
            std::fprintf(stderr, "notify_agent: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (extension.size() > 255) {
        std::fprintf(stderr, "notify_agent: the extension holds at most 255 bytes\n");
        return 2;
    }
    if (with_param) request.texts.push_back(text);

    std::string error;
    std::unique_ptr<fwhost::Connection> connection = fwhost::connect_endpoint(argv[1], &error);
    if (!connection) {
        std::fprintf(stderr, "notify_agent: cannot connect to %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::uint16_t call_id = 1;
    if (stop) {
        return fwhost::write_record(*connection, make_frame(call_id, kFrameStop, "", {})) ? 0 : 1;
    }
    std::vector<unsigned char> frame;
    if (!fwhost::write_record(*connection,
                              make_frame(call_id, kFrameCall, extension, pack(request))) ||
        !fwhost::read_record(*connection, &frame)) {
        std::fprintf(stderr, "notify_agent: no reply\n");
        return 1;
    }
    FrameView view;
    PacketData reply;
    if (!parse_frame(frame.data(), frame.size(), &view) || view.kind != kFrameReply ||
        !unpack(view.body, view.body_length, &reply)) {
        std::fprintf(stderr, "notify_agent: malformed reply\n");
        return 1;
    }
    std::printf("reply %u 0x%08" PRIx32 " %zu\n", view.call_id, reply.code, reply.texts.size());
    return 0;
}
