// The gateway's one pace under many clients at once: N morvane-mine processes with --pause 0, each mining seeds of
// its own, through the gateway (the same UpstreamSource and HttpServer as morvane-recomd --upstream, in-process)
// to a scripted upstream on 127.0.0.1 that notes when each request arrives. Prints the smallest gap between two
// upstream requests and the wall time from the first to the last against the floor, (count - 1) * pause.
//
//     build/bench/bench/gateway_pace_bench build/bench/cli/morvane-mine [CLIENTS] [SEEDS_EACH] [PAUSE_MS]
#include "service/mhd_server.h"
#include "service/service_routes.h"
#include "service/upstream_source.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

int main(int argc, char** argv) {
    using namespace morvane;
    using std::chrono::milliseconds;
    // One path and up to three numbers are accepted; `atoi` reads anything non-numeric as 0.
    if (argc < 2 || argc > 5) {
        std::fprintf(stderr, "usage: %s path/to/morvane-mine [clients=8] [seeds each=10] [pause ms=100]\n", argv[0]);
        return 2;
    }
    const std::string mine = argv[1];
    const int clients = argc > 2 ? std::atoi(argv[2]) : 8;
    const int seedsEach = argc > 3 ? std::atoi(argv[3]) : 10;
    const milliseconds pause(argc > 4 ? std::atoi(argv[4]) : 100);

    test::ScriptedServer upstream;
    // Every upstream request gets the same two-word reply at once, so only the gateway's pause
    // spaces the requests.
    upstream.AnswerAll(test::WordsReply({"a", "b"}));
    // The queue limit of 1000 stays above the default load of 8 × 10 = 80 requests.
    UpstreamSource source(UpstreamSettings{.base = upstream.BaseUrl(), .proxy = {}},
                          UpstreamPaceOptions{.pause = pause, .queueLimit = 1000}, nullptr);
    // The source starts before the server takes any request, so its pacing is already running when
    // the first client arrives.
    source.Start();
    HttpServer server(HttpServerOptions{}, ServiceHandler(source));
    if (const std::string error = server.Start(); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const test::TempDir dir;
    const std::string service = "http://127.0.0.1:" + std::to_string(server.Port());
    std::vector<pid_t> running;
    for (int c = 0; c < clients; ++c) {
        // Each client gets its own seeds (c0s0, c0s1, …), distinct across clients, which is what
        // makes clients * seedsEach the expected upstream count.
        const std::string seeds = (dir / ("seeds" + std::to_string(c) + ".txt")).string();
        {
            std::ofstream out(seeds);
            for (int k = 0; k < seedsEach; ++k) {
                out << "c" << c << "s" << k << "\n";
            }
        }
        // With --pause 0 the clients add no spacing of their own, leaving the gateway as the only
        // pace.
        std::vector<std::string> args{
            mine,        "--quiet", "--pause",  "0",
            "--service", service,   "--output", (dir / ("words" + std::to_string(c) + ".txt")).string(),
            seeds};
        // `posix_spawn` takes a null-terminated `char*` array; the pointers come from `args`,
        // which outlives the spawn call.
        std::vector<char*> argvOf;
        argvOf.reserve(args.size() + 1);
        for (std::string& arg : args) {
            argvOf.push_back(arg.data());
        }
        argvOf.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, mine.c_str(), nullptr, nullptr, argvOf.data(), environ) != 0) {
            std::fprintf(stderr, "cannot start %s\n", mine.c_str());
            return 1;
        }
        running.push_back(pid);
    }
    // A failed child is reported, but timing still goes on with whatever requests arrived.
    for (const pid_t pid : running) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "a morvane-mine failed\n");
        }
    }
    server.Stop();
    source.Stop();

    const std::vector<test::RecordedRequest> requests = upstream.Requests();
    const std::size_t count = requests.size();
    // A gap needs at least two requests.
    if (count < 2) {
        std::fprintf(stderr, "only %zu upstream requests\n", count);
        return 1;
    }
    // The huge start is replaced by the first real gap.
    double smallestGap = 1e18;
    for (std::size_t i = 1; i < count; ++i) {
        smallestGap =
            std::min(smallestGap,
                     std::chrono::duration<double, std::milli>(requests[i].arrived - requests[i - 1].arrived).count());
    }
    const double wall =
        std::chrono::duration<double, std::milli>(requests.back().arrived - requests.front().arrived).count();
    // With 80 requests at 100 ms, the floor is 79 × 100 = 7900 ms. A ratio near 1 means the pace
    // held with no slack, and a smallest gap under the pause means two requests came closer than
    // it.
    const double floor = static_cast<double>(count - 1) * static_cast<double>(pause.count());
    std::printf("clients: %d morvane-mine --pause 0, %d seeds each; upstream pause %lld ms\n", clients, seedsEach,
                static_cast<long long>(pause.count()));
    std::printf("upstream requests: %zu (expected %d)\n", count, clients * seedsEach);
    std::printf("smallest gap between two upstream requests: %.2f ms\n", smallestGap);
    std::printf("first to last upstream request: %.1f ms; floor (count - 1) * pause: %.1f ms; ratio %.4f\n", wall,
                floor, wall / floor);
    return 0;
}
