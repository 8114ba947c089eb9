// Feeds arbitrary bytes as one front-end command through `parse`, against a small address book and
// small stores in a temporary instance root: the reply is never empty and the book keeps its rules
// (the count matches the index, members are contacts of the index, in walk order).
#include "common/instance.h"
#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"
#include "msghub/face/frontend_parser.h"
#include "msghub/stores/group_follow.h"
#include "msghub/stores/store_frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/wait.h>

namespace {

void write(const std::string& logical, const std::string& text)
{
    std::ofstream(instance_path(logical), std::ios::binary | std::ios::trunc) << text;
}

char root_dir[] = "/tmp/frontend-fuzz-XXXXXX";

void remove_root()
{
    std::error_code ec;
    std::filesystem::remove_all(root_dir, ec);
}

// A fresh root for the process, removed at its end: every path, port and wait of the commands stays
// inside it.
void make_root()
{
    static bool made = false;
    if (made) return;
    made = true;
    char* dir = mkdtemp(root_dir);
    if (!dir) std::abort();
    std::atexit(remove_root);
    setenv("SMSGW_ROOT", dir, 1);
    setenv("SMSGW_TIME_SCALE", "0.00001", 1);
    setenv("SMSGW_PORT_OFFSET", "23000", 1);
    instance_reload();
    for (const char* sub : {"/var/config", "/var/run", "/var/tmp", "/var/Jobs", "/var/AddressBook", "/tmp", "/bin"})
        std::filesystem::create_directories(std::string(dir) + sub);
}

void reset_files()
{
    write("/var/config/trigger_broadcast",
          frame_records({record_text({"enc=0", "2", "Fire", "t", "Family]|[", "YES", "anna]|[1]|["})}));
    write("/var/config/trigger_ctrl", frame_records({record_text({"enc=0", "DG", "DELGROUP", "NO"})}));
    write("/var/config/preconf_sms", frame_records({record_text({"enc=0", "hello", "Family]|["})}));
    write("/var/config/authenticate_list", frame_records({record_text({"anna", "1"})}));
    write("/var/config/international_dialing", "int-dialing=enable\nmax-digits=8\n");
    write("/var/config/http_server_conf", "status=enable\ntimeout=5\n");
}

void fill_book(address_book& book)
{
    book.on_group_changed = triggers_group_changed;
    ab_insert(book, "anna", "1", "sister");
    ab_insert(book, "bob", "2", "");
    ab_insert(book, "bob", "3", "work");
    ab_group* family = group_add(book, "Family");
    group_add(book, "Work");
    ab_walk(book, [&](const ab_contact& c) {
        group_insert_member(book, family, const_cast<ab_contact*>(&c));
        return true;
    });
}

void check_book(const address_book& book)
{
    std::set<const ab_contact*> contacts;
    ab_walk(book, [&](const ab_contact& c) { return contacts.insert(&c).second; });
    if (static_cast<int>(contacts.size()) != book.ab_contact_count) __builtin_trap();
    for (const auto& g : book.groups)
        for (size_t i = 0; i < g->members.size(); ++i) {
            if (!contacts.count(g->members[i])) __builtin_trap();
            if (i > 0 && !ab_contact_before(book.ab_key_mode, *g->members[i - 1], *g->members[i])) __builtin_trap();
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    make_root();
    reset_files();
    address_book book;
    fill_book(book);
    int max_digits = 8, monitored = 0;
    pid_t agent = 0;
    frontend_state state;
    state.links.book = &book;
    state.links.max_digits = &max_digits;
    state.links.httpclient_monitored = &monitored;
    state.links.httpclient_pid = &agent;
    state.links.send_to_mlink = [](const std::string&, int) { return std::string("SUCCESS"); };
    state.links.send_to_inbox_logger = [](int, int) { return 1; };
    state.links.is_own_httpclient = [](pid_t) { return false; };
    const std::string reply = parse(state, std::string_view(reinterpret_cast<const char*>(data), size));
    if (reply.empty()) __builtin_trap();
    check_book(book);
    // Programs the commands started (none exists in the root) end at once.
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    return 0;
}
