// Load on the web server of `yomibo-sip serve`: CLIENTS threads, each on its
// own kept-alive connection, tap a key through POST /pen (pen down, pen up) as
// fast as the answers come, for SECONDS seconds. Prints requests/s of 200
// answers, the other answers and failures, and the 50th, 99th and slowest
// latency in milliseconds.
//   web_load PORT CLIENTS SECONDS
#include <httplib.h>
#include <sysexits.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int number(const char* text, int low, int high) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || value < low || value > high) {
        std::fprintf(stderr, "web_load: %s is not a number within %d..%d\n", text, low, high);
        std::exit(1);
    }
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: web_load PORT CLIENTS SECONDS\n");
        return EX_USAGE;
    }
    int port = number(argv[1], 1, 65535);
    int clients = number(argv[2], 1, 1024);
    int seconds = number(argv[3], 1, 600);

    std::mutex lock;
    std::vector<double> latencies;
    std::atomic<long> other{0}, failed{0};
    Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(clients));
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);  // the server's latency, not the client's Nagle wait
            client.set_connection_timeout(10);
            client.set_read_timeout(30);
            std::vector<double> mine;
            // A key of the kana keyboard, away from the strip: あ.
            const char* bodies[] = {R"({"x":180,"y":263,"down":true})",
                                    R"({"x":180,"y":263,"down":false})"};
            for (long n = 0; Clock::now() < end; ++n) {
                Clock::time_point start = Clock::now();
                auto answer = client.Post("/pen", bodies[n % 2], "application/json");
                double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (!answer) {
                    ++failed;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                } else if (answer->status != 200) {
                    ++other;
                } else {
                    mine.push_back(ms);
                }
            }
            std::lock_guard<std::mutex> guard(lock);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (auto& thread : threads) thread.join();
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double share) {
        if (latencies.empty()) return 0.0;
        size_t index = std::min(latencies.size() - 1,
                                static_cast<size_t>(share * static_cast<double>(latencies.size())));
        return latencies[index];
    };
    std::printf(
        "clients %d: %.0f requests/s answered 200 (%zu in %d s), %ld other answers, "
        "%ld failed; latency p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
        clients, static_cast<double>(latencies.size()) / seconds, latencies.size(), seconds,
        other.load(), failed.load(), at(0.50), at(0.99),
        latencies.empty() ? 0.0 : latencies.back());
    return 0;
}
