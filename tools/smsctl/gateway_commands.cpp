// Owns "queue" (the jobs waiting in msghub's store and those the modem daemon holds), "queue cancel"
// and "modem" (the modem daemon's figures): their operands and what they print.
// May call: tools/frontend_client, tools/smsctl/session, tools/smsctl/output.
#include "tools/smsctl/commands.h"
#include "tools/smsctl/output.h"
#include "tools/smsctl/session.h"

#include "tools/frontend_client/gateway_queue.h"
#include "tools/frontend_client/modem_report.h"
#include "tools/frontend_client/utf8_text.h"

#include <cstdio>
#include <ctime>

namespace {

// Prints the waiting jobs and the modem's figures from local reads, without a request to msghub;
// only cancelling jobs sends one. run_queue shows what read_job_queue found in the store and with
// the modem daemon, and run_modem shows what read_modem_report could gather. Values that could not
// be read stay visible as "?" or "unknown" in text and as null in JSON, so a gap is never shown as
// zero.
std::string local_time(time_t t)
{
    // localtime_r fills the caller's struct, where localtime would use a shared static one.
    struct tm parts {};
    localtime_r(&t, &parts);
    // The format gives 19 characters for a four-digit year, plus the terminator, so 32 bytes are
    // enough.
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

int print_queue_json(const job_queue& q)
{
    // Stored and held jobs stay in separate arrays because they have different fields.
    std::vector<std::string> stored, held;
    for (const auto& j : q.stored)
        stored.push_back(json_object()
                             .add("priority", j.priority)
                             .add("modem", j.modem_index)
                             .add("stored", j.stored)
                             .add("header", latin1_to_utf8(j.header))
                             .add("user", latin1_to_utf8(j.user))
                             .add("text", latin1_to_utf8(j.text))
                             .str());
    for (const auto& j : q.held) {
        json_object o;
        o.add("job_file", j.job_file).add("text", latin1_to_utf8(j.text));
        // The key is always present, with null for a count that is not known, so scripts need not
        // test for it.
        if (j.recipients)
            o.add("recipients", *j.recipients);
        else
            o.add_raw("recipients", "null");
        held.push_back(o.str());
    }
    printf("%s\n", json_object()
                       .add("ok", true)
                       .add_raw("stored", json_array(stored))
                       .add_raw("held", json_array(held))
                       .str()
                       .c_str());
    return exit_ok;
}

} // namespace

int run_queue(const parsed_args&, session& s)
{
    job_queue q = read_job_queue();
    // An unreadable store ends the command even if held jobs were found, and it comes before any
    // output, so neither format is left half printed.
    if (!q.store_read) return local_failure(s, q.store_error);
    if (s.json) return print_queue_json(q);
    std::vector<std::vector<std::string>> rows;
    for (const auto& j : q.stored)
        rows.push_back({std::to_string(j.priority), j.stored, latin1_to_utf8(j.header), latin1_to_utf8(j.text)});
    printf("Waiting in msghub's store, in the order it hands them out:\n");
    // The headings are printed for an empty store too, followed by "0 jobs waiting".
    print_table({"PRIORITY", "STORED", "JOB", "TEXT"}, rows);
    printf("%zu job%s waiting\n", q.stored.size(), q.stored.size() == 1 ? "" : "s");
    if (q.held.empty()) {
        printf("The modem daemon holds no job.\n");
        return exit_ok;
    }
    printf("Held by the modem daemon:\n");
    // The vector is reused; without clearing, the four-column rows of the stored jobs would land
    // in this three-column table.
    rows.clear();
    for (const auto& j : q.held)
        rows.push_back({j.job_file, j.recipients ? std::to_string(*j.recipients) : "?", latin1_to_utf8(j.text)});
    print_table({"JOB FILE", "RECIPIENTS", "TEXT"}, rows);
    return exit_ok;
}

int run_queue_cancel(const parsed_args& a, session& s)
{
    const std::string& which = a.operands[0];
    // The whole word is compared, so "12" is refused and not read by its first digit.
    if (which != "1" && which != "2" && which != "3" && which != "all")
        return usage_error("queue cancel takes a priority 1, 2 or 3, or 'all'");
    // Cancelling everything is sent as priority 0; otherwise the check above left one digit, so
    // "2" gives '2' - '0' = 2.
    int priority = which == "all" ? 0 : which[0] - '0';
    return report_change(s, ask_msghub(s, jobs_cancel_command(priority)),
                         which == "all" ? "Cancelled every stored job."
                                        : "Cancelled the stored jobs of priority " + which + ".");
}

int run_modem(const parsed_args&, session& s)
{
    modem_report r = read_modem_report();
    // Fails only when both sources are missing. With one of them the command goes on and shows the
    // rest as unknown.
    if (!r.ready && !r.stats_present)
        return local_failure(s, "no figures of the modem: msghub is not running and the modem daemon wrote none");
    // Two questions in one value: an empty ready means msghub is not running, while a present one
    // holds yes or no.
    std::string ready = r.ready ? (*r.ready ? "yes" : "no") : "unknown (msghub is not running)";
    auto number = [](const std::optional<long>& v) { return v ? std::to_string(*v) : std::string("unknown"); };
    // 99 is the standard code for an unknown signal and must be caught before the number is
    // printed, or it would read as "99 of 31". A report without any value gives plain "unknown".
    std::string signal = !r.rssi ? "unknown" : *r.rssi == 99 ? "not known to the modem (99)" : std::to_string(*r.rssi) + " of 31";
    if (s.json) {
        json_object o;
        o.add("ok", true);
        // Writes null for a missing figure, so that the object has the same keys on every run.
        auto add_optional = [&](const char* key, const std::optional<long>& v) {
            if (v)
                o.add(key, *v);
            else
                o.add_raw(key, "null");
        };
        if (r.ready)
            o.add("ready", *r.ready);
        else
            o.add_raw("ready", "null");
        if (r.sim_status)
            o.add("sim", latin1_to_utf8(*r.sim_status));
        else
            o.add_raw("sim", "null");
        // JSON passes the raw value on, 99 included, so a script has to treat 99 as unknown
        // itself.
        add_optional("rssi", r.rssi ? std::optional<long>(*r.rssi) : std::nullopt);
        add_optional("sent", r.sent);
        add_optional("send_rate", r.send_rate);
        add_optional("recv_rate", r.recv_rate);
        // stats_written is used only when the figures are present; otherwise there is no time to
        // convert.
        if (r.stats_present)
            o.add("figures_written", local_time(r.stats_written));
        else
            o.add_raw("figures_written", "null");
        printf("%s\n", o.str().c_str());
        return exit_ok;
    }
    print_table({"", ""}, {{"Modem ready", ready},
                           {"SIM", r.sim_status ? latin1_to_utf8(*r.sim_status) : "unknown"},
                           {"Signal (RSSI)", signal},
                           {"Sent in total", number(r.sent)},
                           {"Sent per minute", number(r.send_rate)},
                           {"Received per minute", number(r.recv_rate)}});
    if (r.stats_present)
        printf("Figures as the modem daemon wrote them at %s (it writes them when asked with SIGUSR1).\n",
               local_time(r.stats_written).c_str());
    else
        printf("The modem daemon has written no figures yet (it writes them when asked with SIGUSR1).\n");
    return exit_ok;
}
