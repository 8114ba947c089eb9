// Owns "send" (its operands and what it prints; the request itself is tools/frontend_client/send_requests)
// and "status" (an API job's status record).
// May call: common/instance, tools/frontend_client, tools/smsctl/session, tools/smsctl/output.
#include "tools/smsctl/commands.h"
#include "tools/smsctl/output.h"
#include "tools/smsctl/session.h"

#include "common/instance.h"
#include "common/wire/meeting_points.h"
#include "tools/frontend_client/recipient_check.h"
#include "tools/frontend_client/send_requests.h"
#include "tools/frontend_client/status_record.h"
#include "tools/frontend_client/utf8_text.h"

#include <arpa/inet.h>
#include <cstdio>
#include <iostream>
#include <iterator>

namespace {

// A decimal number in [low, high]; none otherwise.
std::optional<unsigned long> number_operand(const std::string& text, unsigned long low, unsigned long high)
{
    // The digit test also keeps out signs and blanks, which stoul would accept ("-1" would wrap to
    // a huge value), and the empty text, on which it throws. Ten digits are enough for 4294967295,
    // the highest bound used here.
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    unsigned long v = std::stoul(text);
    if (v < low || v > high) return std::nullopt;
    return v;
}

// The text as typed: the operand, or standard input for "-" (one final line end dropped, as a
// terminal or echo adds it).
std::string message_text(const std::string& operand)
{
    if (operand != "-") return operand;
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    // The line feed goes before the carriage return, so "hi\r\n" becomes "hi". With "hi\n\n" one
    // line feed stays, as it may belong to the message.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// Fills the order's recipients from the options, each of which may be repeated. The first bad
// value ends the work with `problem` set and the order partly filled, so a caller must drop the
// order on false.
bool gather_recipients(const parsed_args& a, send_order& r, std::string& problem)
{
    for (const auto& n : a.all("--to")) {
        auto number = dialable_number(n);
        if (!number) {
            problem = "'" + n + "' is not a phone number";
            return false;
        }
        r.numbers.push_back(*number);
    }
    // Each option is paired with the list it fills, so names and groups share one conversion. The
    // lists keep Latin-1, the form in which the book is asked for them.
    for (auto [option, list] : {std::pair{"--name", &r.names}, {"--group", &r.groups}})
        for (const auto& v : a.all(option)) {
            auto latin1 = utf8_to_latin1(v);
            if (!latin1) {
                problem = "'" + v + "' has characters the address book cannot hold (it keeps Latin-1)";
                return false;
            }
            list->push_back(*latin1);
        }
    r.all_contacts = a.has("--all");
    return true;
}

// Reports an accepted request, in JSON or as one sentence. Refusals must be sorted out before this
// call, because "ok" is written as true whatever the reply says.
void print_sent(session& s, const std::string& path, const sms_encoding_choice& c, const std::string& reply)
{
    const char* encoding = c.enctype == enctype_gsm7 ? "gsm7" : "ucs2";
    if (s.json) {
        printf("%s\n", json_object()
                           .add("ok", true)
                           .add("request_file", path)
                           .add("encoding", encoding)
                           .add("characters", c.characters)
                           .add("units", c.units)
                           .add("parts", c.parts)
                           .add("reply", reply)
                           .add("queued", reply == "OK")
                           .str()
                           .c_str());
        return;
    }
    // "OK" means msghub stored the request behind the job in progress; an empty reply, that it took it
    // for sending at once.
    printf("%s: %ld character%s as %s in %d part%s (%s)\n", reply == "OK" ? "Queued by msghub" : "Handed to msghub",
           c.characters, c.characters == 1 ? "" : "s", c.enctype == enctype_gsm7 ? "GSM 7-bit" : "UCS2", c.parts,
           c.parts == 1 ? "" : "s", path.c_str());
}

// Names and groups the book does not hold refuse the whole send before its request is written, so that
// nothing is half-sent. 0 when every one is known.
int check_named_recipients(session& s, const send_order& request)
{
    // An order with numbers or --all alone needs no look-up, so msghub is not asked anything here.
    if (request.names.empty() && request.groups.empty()) return exit_ok;
    unknown_recipients u = find_unknown_recipients(msghub_asker(s), request.names, request.groups);
    // An incomplete look-up proves nothing about the names, so the send stops here too. Either
    // msghub gave no answer, which the asker has already printed, or it gave a reply that still
    // has to be reported.
    if (!u.complete) {
        if (!u.last.answered()) return no_answer_status(u.last.exchange);
        return unexpected_reply(s, msghub_answer{true, u.last.reply()});
    }
    if (!u.any()) return exit_ok;
    // The list of unknown entries is Latin-1 like the order, and is converted once for both the
    // terminal and the JSON.
    std::string message = "nothing sent: " + latin1_to_utf8(unknown_recipients_text(u));
    fprintf(stderr, "smsctl: %s\n", message.c_str());
    // With --json the message still goes to standard error; the object on standard output adds the
    // unknown names and groups as separate arrays, so a script need not parse the sentence.
    if (s.json) {
        std::vector<std::string> names, groups;
        for (const auto& n : u.names)
            names.push_back(latin1_to_utf8(n));
        for (const auto& g : u.groups)
            groups.push_back(latin1_to_utf8(g));
        printf("%s\n", json_object()
                           .add("ok", false)
                           .add("error", message)
                           .add_raw("unknown", json_object()
                                                   .add_raw("names", json_string_array(names))
                                                   .add_raw("groups", json_string_array(groups))
                                                   .str())
                           .str()
                           .c_str());
    }
    return exit_refused;
}

} // namespace

// Works from the cheapest check to the one step that has an effect: operands, text and recipients
// are checked locally, then the book is asked about names and groups, and only then is the request
// submitted. Each failure returns at once, so a usage error never reaches msghub.
int run_send(const parsed_args& a, session& s)
{
    auto priority = number_operand(a.value("--priority", "2"), 1, 3);
    if (!priority) return usage_error("--priority takes 1, 2 or 3");
    std::optional<unsigned long> api_id;
    // The number is assigned inside the condition, after a.has, so a missing --api leaves api_id
    // empty and is no error. The range starts at 1 because 0 is what submit_send gets when no id
    // was given.
    if (a.has("--api") && !(api_id = number_operand(a.value("--api"), 1, 4294967295UL)))
        return usage_error("--api takes a message id from 1 to 4294967295");
    // Decoding comes before the test for emptiness, so input that is only a line end, as from an
    // echo without text, counts as empty.
    auto text = utf8_decode(message_text(a.operands[0]));
    if (!text) return usage_error("the text is not valid UTF-8");
    if (text->empty()) return usage_error("the text is empty");

    send_order request;
    std::string problem;
    if (!gather_recipients(a, request, problem)) return usage_error(problem);
    if (a.has("--user")) {
        auto user = utf8_to_latin1(a.value("--user"));
        if (!user) return usage_error("the user name must be Latin-1 text");
        request.user = *user;
    }
    // The encoding choice made here is kept, as print_sent later reports its characters, units and
    // parts.
    prepared_send prepared = prepare_send(request, *text, a.has("--ucs2"));
    if (!prepared.problem.empty()) return usage_error(prepared.problem);
    // exit_ok is 0, so any other status ends the send before submit_send is called.
    if (int status = check_named_recipients(s, request)) return status;

    send_outcome sent = submit_send(msghub_asker(s), request, api_id.value_or(0), static_cast<int>(*priority));
    // Without a path no request file was written, so this is a local failure and the exchange
    // result is not looked at.
    if (sent.device_path.empty()) return local_failure(s, sent.write_error);
    if (int status = no_answer_status(sent.exchange)) {
        // Nobody took the file: it was taken back. After a time-out msghub may still read it, so it stays.
        if (!sent.file_removed)
            fprintf(stderr, "smsctl: the request file %s stays; msghub may still take it\n", sent.device_path.c_str());
        return status;
    }
    msghub_answer answer{true, sent.exchange.reply};
    // The text for success can be empty because report_change takes its refusal branch for this
    // reply.
    if (reply_is_refusal(answer.reply)) return report_change(s, answer, "");
    print_sent(s, sent.device_path, prepared.choice, answer.reply);
    return exit_ok;
}

// Reads the status record from the instance's file and sends msghub no request, so it also works
// while msghub is down. Unlike --api of "send", it accepts the id 0.
int run_status(const parsed_args& a, session& s)
{
    auto id = number_operand(a.operands[0], 0, 4294967295UL);
    if (!id) return usage_error("the message id is a number from 0 to 4294967295");
    api_status_result r = read_api_status(static_cast<uint32_t>(*id));
    // A file that cannot be opened and an id without a record both end as local failures, but the
    // messages keep them apart.
    if (r.lookup == status_lookup::no_file)
        return local_failure(s, "cannot open the status file " + instance_path(api_status_file_path));
    if (r.lookup == status_lookup::not_found) return local_failure(s, "no status record for message " + a.operands[0]);
    const api_status_record& rec = r.record;
    struct in_addr addr {};
    addr.s_addr = rec.slave_addr;
    // inet_ntoa writes into a static buffer, so its text is copied into a string at once. The
    // address 0 gives an empty string, which stands for no slave unit below.
    std::string slave = rec.slave_addr ? inet_ntoa(addr) : "";
    // JSON gives every field, also an empty slave address or a count of 0, so its shape stays the
    // same for each record.
    if (s.json) {
        printf("%s\n", json_object()
                           .add("ok", true)
                           .add("id", static_cast<long>(rec.msg_id))
                           .add("status", rec.status)
                           .add("meaning", api_status_text(rec.status))
                           .add("changed", api_status_time(rec))
                           .add("slave_address", slave)
                           .add("remote_id", rec.unit)
                           .add("remote_value", static_cast<long>(rec.remote_value))
                           .add("slave_ids_index", static_cast<long>(rec.slave_first))
                           .add("slave_ids_count", rec.slave_count)
                           .str()
                           .c_str());
        return exit_ok;
    }
    std::string meaning = api_status_text(rec.status);
    // The brackets are arguments too, so a status without a known meaning prints as "status 7,
    // changed ..." and not with an empty pair.
    printf("message %u: status %d%s%s%s, changed %s\n", rec.msg_id, rec.status, meaning.empty() ? "" : " (",
           meaning.c_str(), meaning.empty() ? "" : ")", api_status_time(rec).c_str());
    // The slave lines are left out when the record has no slave address or no slave message ids;
    // the two are tested separately.
    if (!slave.empty()) printf("slave unit %s, unit %d, value %d\n", slave.c_str(), rec.unit, rec.remote_value);
    if (rec.slave_count)
        printf("%d slave message id%s from entry %u\n", rec.slave_count, rec.slave_count == 1 ? "" : "s",
               rec.slave_first);
    return exit_ok;
}
