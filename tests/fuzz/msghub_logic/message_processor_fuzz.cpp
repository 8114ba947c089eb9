// Feeds an action buffer built from arbitrary bytes through the message processor, with the trigger
// stores and an address book in a temporary instance root. The first byte picks the origin and the
// encoding digit; the bytes up to the first line feed are the sender, the rest the text. After each
// message every store must still read back byte for byte as a run of whole records, and the book
// must keep to its limits. The root holds no date program, so the clock is never touched.
#include "common/instance.h"
#include "msghub/book/contact_index.h"
#include "msghub/book/groups.h"
#include "msghub/logic/message_processor.h"
#include "msghub/stores/store_frame.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

const char* const stores[] = {"/var/config/trigger_ctrl", "/var/config/trigger_broadcast",
                              "/var/config/authenticate_list", "/var/config/preconf_sms"};

void write_file(const std::string& logical, const std::string& bytes)
{
    std::ofstream(instance_path(logical), std::ios::binary) << bytes;
}

std::string read_file(const std::string& logical)
{
    std::ifstream in(instance_path(logical), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string store(const std::vector<std::vector<std::string>>& records)
{
    std::vector<std::string> texts;
    for (const auto& r : records)
        texts.push_back(record_text(r));
    return frame_records(texts);
}

void make_root()
{
    static bool made = false;
    if (made) return;
    made = true;
    char dir[] = "/tmp/message_processor_fuzz.XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    setenv("SMSGW_ROOT", dir, 1);
    static std::string root = dir;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    });
    instance_reload();
    for (const char* d : {"/var/config", "/var/run", "/var/tmp", "/tmp", "/var/Jobs"})
        std::filesystem::create_directories(instance_path(d));
    write_file("/var/config/general_conf", "log_level=0\n");
    write_file("/var/config/mdm0_initstrings", "sim_number +49171000111\n");
    write_file("/var/config/sms_stats_file", std::string(24, '\0'));
    std::freopen("/dev/null", "w", stderr);
}

void reset_stores()
{
    write_file(stores[0], store({{"enc=0", "AE", "ADDENTRY", "NO"},
                                 {"enc=0", "AG", "ADDGROUP", "NO"},
                                 {"enc=2", "00410050", "ADDPRECONFSMS", "NO"},
                                 {"enc=0", "DE", "DELENTRY", "YES"},
                                 {"enc=0", "DG", "DELGROUP", "NO"}}));
    write_file(stores[1], store({{"enc=0", "2", "Fire", "alarm", "Staff]|[", "NO", "[null]]|["},
                                 {"enc=2", "3", "0046", "0041", "Staff]|[", "YES", "Ann]|[+1]|["}}));
    write_file(stores[2], store({{"Ann", "+1"}, {"Bob", "+2"}}));
    write_file(stores[3], store({{"enc=0", "Gas", "Staff]|["}}));
}

void check_stores()
{
    for (const char* path : stores) {
        std::string bytes = read_file(path);
        std::vector<std::string> texts;
        for (const auto& r : parse_store_records(bytes))
            texts.push_back(r.text);
        if (frame_records(texts) != bytes) __builtin_trap();
    }
}

std::string action_buffer(const uint8_t* data, size_t size, int origin)
{
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    size_t nl = rest.find('\n');
    std::string_view sender = rest.substr(0, nl);
    std::string_view text = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    std::string b(processor_buffer_size, '\0');
    size_t text_at = origin == origin_mlink ? 52 : 51;
    size_t sender_at = origin == origin_mlink ? 2 : 1;
    b[0] = '0';
    b[origin == origin_mlink ? 1 : 0] = static_cast<char>('0' + (data[0] >> 1) % 4);
    if (origin == origin_api) b[1] = (data[0] & 0x10) ? '3' : '2';
    b.replace(sender_at, std::min(sender.size(), text_at - sender_at), sender.substr(0, text_at - sender_at));
    b.replace(text_at, std::min(text.size(), b.size() - text_at), text.substr(0, b.size() - text_at));
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    make_root();
    reset_stores();
    address_book book;
    ab_insert(book, "Ann", "+1", "");
    group_add(book, "Staff");
    group_add_contact_by_key(book, "Staff", "Ann");
    jobs_state jobs;
    int clock_set = 0;
    processor_env env{book, jobs, {}, false, clock_set, "21/03/05", "14:07:09", 7};
    int origin = data[0] & 1 ? origin_mlink : origin_api;
    message_processor(action_buffer(data, size, origin), origin, env);
    // The outcome report form, as the modem daemon's "SMSGapi" gives it.
    if (data[0] & 0x20)
        message_processor("api " + std::string(reinterpret_cast<const char*>(data + 1), size - 1), origin_mlink, env);
    const broadcast_result& r = processing().broadcast;
    if (!r.job_file_name.empty()) unlink(instance_path(r.job_file_name).c_str());
    processing() = message_processing{};
    check_stores();
    if (book.ab_contact_count > ab_max_contacts || ab_group_count(book) > ab_max_groups) __builtin_trap();
    return 0;
}
