// Owns the action handlers (see actions.h).
#include "msghub/logic/actions.h"

#include "common/instance.h"
#include "common/log.h"
#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"
#include "msghub/jobs/job_status.h"
#include "msghub/stores/auth_senders.h"
#include "msghub/stores/broadcast_triggers.h"
#include "msghub/stores/group_follow.h"
#include "msghub/stores/preconf_messages.h"
#include "msghub/stores/store_frame.h"

#include <cerrno>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Takes the handler's object out of the processing state: the handler owns it from here on.
template <class T> std::optional<T> take_object()
{
    action_object& slot = processing().object;
    std::optional<T> out;
    if (T* p = std::get_if<T>(&slot)) out = std::move(*p);
    slot = std::monostate{};
    return out;
}

// The first contact (walk order) whose number (by_number) or name equals the text exactly.
const ab_contact* first_contact_with(const address_book& ab, const std::string& wanted, bool by_number)
{
    const ab_contact* found = nullptr;
    ab_walk(ab, [&](const ab_contact& c) {
        const std::string& v = by_number ? ab_contact_number(ab, c) : ab_contact_name(ab, c);
        if (v == wanted) found = &c;
        return found == nullptr;
    });
    return found;
}

void insert_contact(address_book& ab, const std::string& name, const std::string& number)
{
    if (ab.ab_key_mode == ab_name_mode)
        ab_insert(ab, name, number, "");
    else
        ab_insert(ab, number, name, "");
}

bool all_digits(const std::string& s)
{
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Runs the date program with its one argument, without a shell, and waits for it.
void run_date_program(const std::string& argument)
{
    std::string program = instance_program("date");
    if (program.empty()) {
        DLOG(2, "No date program: clock not set");
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        char* argv[] = {const_cast<char*>("date"), const_cast<char*>(argument.c_str()), nullptr};
        execv(program.c_str(), argv);
        _exit(127);
    }
    if (pid < 0) {
        DLOG(2, "Cannot start the date program");
        return;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

void forget_sender(const std::string& name, const std::string& number)
{
    delete_auth_sender(name, number);
    std::string pair = name + std::string(list_delimiter) + number + std::string(list_delimiter);
    replace_in_trigger_senders(pair, "", true);
}

void del_entry(processor_env& env)
{
    DLOG(3, "Action = Delete Entry.");
    auto c = take_object<contact_object>();
    if (!c) return;
    if (ab_delete(env.book, c->name, c->number) == 1) forget_sender(c->name, c->number);
}

void del_number(processor_env& env)
{
    DLOG(3, "Action = Delete Number.");
    auto c = take_object<contact_object>();
    if (!c) return;
    const ab_contact* found = first_contact_with(env.book, c->number, true);
    if (!found) return;
    std::string name = ab_contact_name(env.book, *found);
    if (ab_delete(env.book, name, c->number) == 1) forget_sender(name, c->number);
}

void del_name(processor_env& env)
{
    DLOG(3, "Action = Delete Name.");
    auto c = take_object<contact_object>();
    if (!c) return;
    // One contact per round: each deletion is followed by its removal from the sender lists.
    while (const ab_contact* found = first_contact_with(env.book, c->name, false)) {
        std::string number = ab_contact_number(env.book, *found);
        if (ab_delete(env.book, c->name, number) != 1) return;
        forget_sender(c->name, number);
    }
}

void del_grp(processor_env& env)
{
    DLOG(3, "Action = Delete Group.");
    auto g = take_object<group_name_object>();
    if (!g) return;
    group_delete(env.book, g->group);
    triggers_group_changed(g->group, "", true);
}

void add_entry(processor_env& env)
{
    DLOG(3, "Action = Add Entry.");
    auto c = take_object<contact_object>();
    if (!c) return;
    insert_contact(env.book, c->name, c->number);
}

void add_grp(processor_env& env)
{
    DLOG(3, "Action = Add Group.");
    auto g = take_object<group_object>();
    if (!g) return;
    address_book& ab = env.book;
    if (g->group.empty()) {
        std::fprintf(stderr, "In group_name == 0\n");
        return;
    }
    group_add(ab, g->group);
    if (!g->number.empty()) {
        std::fprintf(stderr, "In number != 0\n");
        insert_contact(ab, g->name, g->number);
    }
    if (!g->name.empty()) {
        std::fprintf(stderr, "In name != 0\n");
        std::string key = g->name;
        if (ab.ab_key_mode == ab_number_mode) {
            key = g->number;
            const ab_contact* first = key.empty() ? first_contact_with(ab, g->name, false) : nullptr;
            if (key.empty() && !first) return;
            if (first) key = ab_contact_number(ab, *first);
        }
        group_add_contact_by_key(ab, g->group, key);
    }
    std::fprintf(stderr, "%s() - Group Name - %s; Name - %s; Number - %s - %s\n", "add_grp", g->group.c_str(),
                 g->name.c_str(), g->number.c_str(), ab.ab_status.c_str());
}

void add_preconf_sms(processor_env&)
{
    DLOG(3, "Action = Add preconfigured sms.");
    auto p = take_object<preconf_object>();
    if (!p) return;
    append_preconf_sms(p->encoding_field, p->text, std::string(empty_list));
}

std::optional<std::string> network_date_argument(const std::string& date, const std::string& time)
{
    size_t c1 = time.find(':');
    size_t c2 = c1 == std::string::npos ? std::string::npos : time.find(':', c1 + 1);
    size_t d1 = date.find('/');
    size_t d2 = d1 == std::string::npos ? std::string::npos : date.find('/', d1 + 1);
    if (c2 == std::string::npos || d2 == std::string::npos) return std::nullopt;
    std::string hour = time.substr(0, c1), minute = time.substr(c1 + 1, c2 - c1 - 1);
    std::string rest = time.substr(c2 + 1);
    std::string second = rest.substr(0, rest.find_first_of("+-"));
    std::string year = date.substr(0, d1), month = date.substr(d1 + 1, d2 - d1 - 1), day = date.substr(d2 + 1);
    for (const std::string* part : {&hour, &minute, &second, &year, &month, &day})
        if (!all_digits(*part)) return std::nullopt;
    return month + day + hour + minute + std::to_string(std::stoi(year) + 2000) + "." + second;
}

void set_clock_from_network(processor_env& env)
{
    processing().object = std::monostate{};
    std::optional<std::string> argument = network_date_argument(env.network_date, env.network_time);
    if (!argument) {
        DLOG(3, "Network time [%s %s] not usable: clock not set", env.network_date.c_str(), env.network_time.c_str());
        return;
    }
    std::fprintf(stderr, "date %s\n", argument->c_str());
    run_date_program(*argument);
    env.clock_set = 1;
    stop_time_sync_timer();
}

void do_nothing(processor_env&)
{
    DLOG(3, "No action required.");
    processing().object = std::monostate{};
}
