// fwhost: the stand-in framework host. Loads one plug-in, serves framed calls on a local
// endpoint until an agent sends a stop frame, and prints what a receiving module takes from the
// message pool.
//
// Usage: fwhost <plugin library> <endpoint> [--iface NAME] [--log FILE]
// Output (stdout, one item per line): "init 0x<code>", "iface <name> <uuid>", "method <name>",
// "msgid <id>", "listening <endpoint>", per call "call <id> 0x<dispatch result>", per notification
// "notification <msg id> <param> <bytes>" followed by exactly those bytes and LF, then "uninit".
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base_standin.h"
#include "binary_stdio.h"
#include "endpoint.h"
#include "relay_host.h"
#include "wire.h"

namespace {

void print_notifications() {
    for (const fwhost::Notification& n : fwhost::take_notifications()) {
        std::printf("notification %" PRIu32 " %" PRIuPTR " %zu\n", n.msg_id, n.param,
                    n.text.size());
        std::fwrite(n.text.data(), 1, n.text.size(), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

// Serves one agent connection; false once a stop frame came.
bool serve(fwhost::Connection& connection, rpc::IIfaceRealize& realisation) {
    std::vector<unsigned char> frame;
    while (fwhost::read_record(connection, &frame)) {
        if (frame.size() >= fwbase::standin::kFrameHeaderBytes &&
            frame[3] == fwbase::standin::kFrameStop) {
            return false;
        }
        fwbase::result_t code = 0;
        const std::vector<unsigned char> reply =
            fwhost::handle_frame(realisation, frame.data(), frame.size(), &code);
        const unsigned call_id = frame.size() >= 2 ? (frame[0] | (frame[1] << 8)) : 0;
        std::printf("call %u 0x%08" PRIx32 "\n", call_id, code);
        print_notifications();
        if (!fwhost::write_record(connection, reply)) break;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    fwhost::set_binary_stdio();
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: fwhost <plugin library> <endpoint> [--iface NAME] [--log FILE]\n");
        return 2;
    }
    std::string iface = "INotifyWebFilter";
    for (int i = 3; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--iface") == 0) iface = argv[i + 1];
        if (std::strcmp(argv[i], "--log") == 0) fwbase::standin::set_run_log_path(argv[i + 1]);
    }

    fwhost::PluginLibrary library;
    std::string error;
    if (!library.open(argv[1], &error)) {
        std::fprintf(stderr, "fwhost: cannot load %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    rpc::IIfaceRealize* realisation = fwhost::take_realisation(library, iface, &error);
    if (realisation == nullptr) {
        std::fprintf(stderr, "fwhost: %s\n", error.c_str());
        return 1;
    }
    const fwbase::result_t started = realisation->init(0);
    std::printf("init 0x%08" PRIx32 "\n", started);
    if (!fwbase::succeeded(started)) {
        realisation->uninit();
        return 1;
    }
    const rpc::IfaceInfo* info = realisation->get_iface_info();
    std::printf("iface %s %s\n", info->name.c_str(), info->uuid.c_str());
    {
        rpc::MethodInfoList methods;
        realisation->get_method_list(methods);
        for (const rpc::MethodInfo* m : methods) std::printf("method %s\n", m->name.c_str());
    }

    std::printf("msgid %" PRIu32 "\n", fwhost::published_msg_id());

    fwhost::Listener listener;
    std::string bound;
    if (!listener.listen(argv[2], &bound, &error)) {
        std::fprintf(stderr, "fwhost: cannot listen on %s: %s\n", argv[2], error.c_str());
        realisation->uninit();
        return 1;
    }
    std::printf("listening %s\n", bound.c_str());
    std::fflush(stdout);

    bool running = true;
    while (running) {
        std::unique_ptr<fwhost::Connection> connection = listener.accept();
        if (!connection) break;
        running = serve(*connection, *realisation);
    }
    realisation->uninit();
    std::printf("uninit\n");
    std::fflush(stdout);
    return 0;
}
