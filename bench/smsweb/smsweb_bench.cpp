// Requests per second of smsweb in front of a real msghub holding 20000 contacts and 50 groups, at 1
// and at 16 connections: the HTTP floor (the same server, guards and session check answering a
// constant), GET /api/status (a snapshot of files and one question to msghub, taken at most once a second), and one contacts page (page 1000 of the
// book) three ways: through smsweb's HTTP API, through the front-end client library directly (the
// floor smsweb adds its HTTP, JSON and locks to), and through smsctl, one process per query (`smsctl
// raw`), as a script would. Last, the resident memory of the smsweb program after 16 connections.
#include "support/child_process.h"
#include "support/temp_root.h"
#include "tools/frontend_client/book_requests.h"
#include "tools/smsweb/credentials.h"
#include "tools/smsweb/web_config.h"
#include "tools/smsweb/web_server.h"
#include "tools/smsweb/web_state.h"

#include "common/instance.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/shm.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr long page = 1000;

// One msghub with the book and one smsweb in front of it, for every benchmark of the run.
struct gateway {
    temp_root root{1.0};
    child_process hub;
    web_state state;
    std::unique_ptr<web_server> server;
    std::thread thread;
    int port = -1;
    std::string cookie;
    bool up = false;

    gateway()
    {
        std::string book, groups;
        for (int g = 0; g < 50; ++g)
            groups += "group" + std::to_string(10 + g) + "\n";
        for (int i = 0; i < 20000; ++i)
            book += "contact" + std::to_string(10000 + i) + "^|^+1" + std::to_string(5550000000L + i) + "^|^^|^" +
                    std::to_string(i % 50 + 1) + ",^|^\n";
        root.write_file("/var/AddressBook/groups", groups);
        root.write_file("/var/AddressBook/Address_Book", book);
        root.write_file("/var/config/general_conf", "log_level=1\n");
        credentials_init();
        web_config config;
        config.password_hash = hash_password("bench");
        write_web_config(config);
        hub.start(built_program("msghub"), {}, root.dir() + "/msghub.out");
        up = wait_until(
            [] {
                exchange_result count;
                return contact_total([](std::string_view b) { return frontend_request(b, 0.5); }, count) == 20000;
            },
            60);
        server = make_web_server(state);
        server->routes.Get("/bench/floor", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"ok\":true}", "application/json");
        });
        port = server->bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        httplib::Client c("127.0.0.1", port);
        auto r = c.Post("/api/session", R"({"password": "bench"})", "application/json");
        if (r && r->status == 200)
            cookie = r->get_header_value("Set-Cookie").substr(0, r->get_header_value("Set-Cookie").find(';'));
        up = up && !cookie.empty();
    }
    ~gateway()
    {
        server->stop();
        thread.join();
        hub.stop();
        for (int key : {12, 99}) {
            int id = shmget(instance_ipc_key(key), 0, 0);
            if (id >= 0) shmctl(id, IPC_RMID, nullptr);
        }
    }
    std::unique_ptr<httplib::Client> client(int at = 0) const
    {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", at ? at : port);
        c->set_keep_alive(true);
        c->set_default_headers({{"Cookie", cookie}});
        return c;
    }
};

gateway& the_gateway()
{
    static gateway g;
    return g;
}

void http_get(benchmark::State& state, const std::string& path)
{
    gateway& g = the_gateway();
    if (!g.up) return state.SkipWithError("msghub or smsweb did not come up");
    auto c = g.client();
    for (auto _ : state) {
        auto r = c->Get(path.c_str());
        if (!r || r->status != 200) return state.SkipWithError(("GET " + path + " failed").c_str());
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_web_floor(benchmark::State& state)
{
    http_get(state, "/bench/floor");
}

void BM_web_status(benchmark::State& state)
{
    http_get(state, "/api/status");
}

void BM_web_contacts_page(benchmark::State& state)
{
    http_get(state, "/api/contacts?page=" + std::to_string(page));
}

void BM_client_contacts_page(benchmark::State& state)
{
    gateway& g = the_gateway();
    if (!g.up) return state.SkipWithError("msghub did not come up");
    frontend_asker ask = [](std::string_view body) { return frontend_request(body, 5); };
    for (auto _ : state) {
        contact_pages p = contact_page(ask, "", page);
        if (!p.complete || p.contacts.size() != 10) return state.SkipWithError("the page did not come back");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_smsctl_contacts_page(benchmark::State& state)
{
    gateway& g = the_gateway();
    if (!g.up) return state.SkipWithError("msghub did not come up");
    const std::string body = "get-sms phone_book " + std::to_string(1 + (page - 1) * listing_page_size) + "^|^";
    for (auto _ : state) {
        child_process smsctl;
        smsctl.start(built_program("smsctl"), {"raw", body}, g.root.dir() + "/smsctl.out");
        if (smsctl.wait_exit(30) != 0) return state.SkipWithError("smsctl failed");
    }
    state.SetItemsProcessed(state.iterations());
}

int free_port()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

long resident_kb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The smsweb program itself, next to the in-process server, under 16 connections of status and contacts
// pages for two seconds; its resident memory afterwards.
void BM_smsweb_program_rss_after_16_connections(benchmark::State& state)
{
    gateway& g = the_gateway();
    if (!g.up) return state.SkipWithError("msghub did not come up");
    int port = free_port();
    int shifted = port - instance().port_offset;
    if (port < 0 || shifted < 1) return state.SkipWithError("no free port for smsweb");
    child_process web;
    web.start(built_program("smsweb"), {"--listen", "127.0.0.1:" + std::to_string(shifted)},
              g.root.dir() + "/smsweb.out");
    auto probe = g.client(port);
    if (!wait_until([&] { return static_cast<bool>(probe->Get("/api/session")); }, 30))
        return state.SkipWithError("smsweb did not come up");
    auto r = probe->Post("/api/session", R"({"password": "bench"})", "application/json");
    std::string cookie = r ? r->get_header_value("Set-Cookie") : "";
    cookie = cookie.substr(0, cookie.find(';'));
    long rss = 0;
    for (auto _ : state) {
        std::atomic<bool> failed{false};
        std::vector<std::thread> load;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (int t = 0; t < 16; ++t)
            load.emplace_back([&, t] {
                httplib::Client c("127.0.0.1", port);
                c.set_keep_alive(true);
                c.set_default_headers({{"Cookie", cookie}});
                const std::string path = t % 2 ? "/api/status" : "/api/contacts?page=" + std::to_string(page);
                while (std::chrono::steady_clock::now() < until)
                    if (auto answer = c.Get(path.c_str()); !answer || answer->status != 200) failed = true;
            });
        for (auto& t : load)
            t.join();
        if (failed) return state.SkipWithError("a request failed");
        rss = resident_kb(web.pid());
    }
    state.counters["smsweb_rss_kB"] = static_cast<double>(rss);
    web.stop();
}

} // namespace

// Each thread is one keep-alive connection; items per second is the sum over them.
BENCHMARK(BM_web_floor)->MinTime(2)->UseRealTime()->Threads(1)->Threads(16);
BENCHMARK(BM_web_status)->MinTime(2)->UseRealTime()->Threads(1)->Threads(16);
BENCHMARK(BM_web_contacts_page)->MinTime(2)->UseRealTime()->Threads(1)->Threads(16);
BENCHMARK(BM_client_contacts_page)->MinTime(2)->UseRealTime();
BENCHMARK(BM_smsctl_contacts_page)->MinTime(2)->UseRealTime();
BENCHMARK(BM_smsweb_program_rss_after_16_connections)->Iterations(1)->UseRealTime();
