// Requests per second of smsweb in front of a real msghub holding 20000 contacts and 50 groups:
// GET /api/status (one question to msghub, then files), and one contacts page (page 1000 of the book) three ways:
// through smsweb's HTTP API, through the front-end client library directly (the floor smsweb adds its
// HTTP, JSON and lock to), and through smsctl, one process per query (`smsctl raw`), as a script would.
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

#include <memory>
#include <thread>

namespace {

constexpr long page = 1000;

// One msghub with the book and one smsweb in front of it, for every benchmark of the run.
struct gateway {
    temp_root root{1.0};
    child_process hub;
    web_state state;
    std::unique_ptr<httplib::Server> server;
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
    std::unique_ptr<httplib::Client> client() const
    {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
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

} // namespace

BENCHMARK(BM_web_status)->MinTime(2)->UseRealTime();
BENCHMARK(BM_web_contacts_page)->MinTime(2)->UseRealTime();
BENCHMARK(BM_client_contacts_page)->MinTime(2)->UseRealTime();
BENCHMARK(BM_smsctl_contacts_page)->MinTime(2)->UseRealTime();
