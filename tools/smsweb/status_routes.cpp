// Owns GET /api/status: the gateway's figures as JSON, null where the gateway keeps none; 503 when
// msghub does not answer. May call: tools/smsweb (api_routes, http_replies, hub_channel,
// gateway_status), tools/frontend_client (book_requests).
#include "tools/smsweb/api_routes.h"
#include "tools/smsweb/route_registrar.h"
#include "tools/smsweb/gateway_status.h"

namespace {

template <class T> json or_null(const std::optional<T>& v)
{
    return v ? json(*v) : json(nullptr);
}

void get_status(web_state& state, const httplib::Request&, httplib::Response& res)
{
    // The figures come from files that stay when msghub is gone; without its answer they would show a
    // gateway that is not running, so msghub is asked too, once per snapshot.
    gateway_status s = current_gateway_status(state.status, [&] {
        exchange_result pinged;
        return with_hub(state.hub, [&](const frontend_asker& ask) { contact_total(ask, pinged); });
    });
    if (!s.hub_answered) return no_answer_reply(res);
    json out;
    out["modem"] = {{"ready", or_null(s.modem_ready)},
                    {"sim", or_null(s.sim_status)},
                    {"signal", {{"rssi", or_null(s.rssi)}, {"bars", or_null(s.bars)}}}};
    // Failed and received messages are only in the transaction log; the gateway counts neither.
    out["counters"] = {{"sent", or_null(s.sent)}, {"failed", nullptr}, {"received", nullptr}};
    out["pending"] = {{"1", or_null(s.pending[0])}, {"2", or_null(s.pending[1])}, {"3", or_null(s.pending[2])}};
    out["triggers_run"] = {{"broadcast", or_null(s.broadcast_triggers_run)},
                           {"action", or_null(s.action_triggers_run)}};
    json_reply(res, 200, out);
}

} // namespace

void add_status_routes(httplib::Server& server, web_state& state)
{
    route_registrar routes(server, state.routes);
    routes.Get("/api/status", with_state(state, get_status));
}
