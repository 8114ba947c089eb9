// Owns job status records and counters (see job_status.h).
#include "msghub/jobs/job_status.h"

#include "common/clock.h"
#include "common/conf.h"
#include "common/instance.h"
#include "common/log.h"
#include "common/process.h"
#include "common/wire/meeting_points.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr const char* slave_id_file = "/var/config/api_slavemsgid_stat.st";
constexpr const char* slave_id_input = "/var/run/slavemsgidinfo_file";
// Header of the slave-id file: bytes 4 to 7 hold the number of entries, and the 12-byte entries
// start right after the header at offset 8.
constexpr long slave_header = 8;

// Copies the value in host byte order; memcpy also works where the target address is not aligned
// for T.
template <class T> void put(unsigned char* at, T value)
{
    std::memcpy(at, &value, sizeof value);
}

// Closes the descriptor on every path.
struct fd_closer {
    int fd;
    ~fd_closer()
    {
        // A failed open leaves -1 here, so its result can be wrapped before it is checked. A copy
        // of the object would close the same descriptor twice.
        if (fd >= 0) close(fd);
    }
};

int open_rw(const char* logical)
{
    // Without O_CREAT a missing file gives -1, and O_NOFOLLOW refuses a symbolic link as the last
    // path component.
    return open(instance_path(logical).c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
}

bool read_exact(int fd, void* buf, size_t n, off_t at)
{
    // A short read, such as one running past the end of the file, counts as failure.
    return pread(fd, buf, n, at) == static_cast<ssize_t>(n);
}

struct slave_entry {
    uint32_t msg_id;
    uint32_t addr;
    int32_t slave_id;
};

// Lines "a.b.c.d:anything;id;id...": the address ends at the first ':', the ids follow the first ';'.
// A line without ';' ends the reading.
std::vector<slave_entry> read_slave_input(uint32_t msg_id)
{
    std::vector<slave_entry> entries;
    FILE* f = std::fopen(instance_path(slave_id_input).c_str(), "r");
    if (!f) return entries;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        char* ids = std::strchr(line, ';');
        if (!ids) break;
        *ids++ = '\0';
        // The line was cut at the first ';' before this, so a ':' among the ids cannot shorten the
        // address. "a.b.c.d:x;7;9" gives two entries with the same address, ids 7 and 9.
        line[std::strcspn(line, ":")] = '\0';
        in_addr addr{};
        // An address that does not parse becomes 0, and the ids of the line are still kept.
        if (inet_aton(line, &addr) == 0) addr.s_addr = 0;
        for (char* id = strtok(ids, ";\r\n"); id; id = strtok(nullptr, ";\r\n")) {
            char* end = nullptr;
            long value = std::strtol(id, &end, 10);
            // Text without leading digits is skipped, while "12ab" counts as 12.
            if (end != id) entries.push_back({msg_id, addr.s_addr, static_cast<int32_t>(value)});
        }
    }
    std::fclose(f);
    return entries;
}

// The slave-id file exists (8 zero bytes when it was missing) and is open for update.
int open_slave_file()
{
    std::string path = instance_path(slave_id_file);
    // O_EXCL lets a single creator write the zero header; when the file already exists, the EEXIST
    // branch below opens it with its contents untouched.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
        const char zeros[slave_header] = {};
        if (write(fd, zeros, sizeof zeros) != static_cast<ssize_t>(sizeof zeros)) {
            close(fd);
            return -1;
        }
        return fd;
    }
    return errno == EEXIST ? open_rw(slave_id_file) : -1;
}

std::tm local_now()
{
    time_t now = clock_wall_time().tv_sec;
    std::tm t{};
    localtime_r(&now, &t);
    return t;
}

} // namespace

// Appends the ids from the input file to the slave-id file and stores their range in the record.
// On an early return the record keeps the range it came with.
void record_slave_msg_ids(api_status_record& record)
{
    fd_closer slave{open_slave_file()};
    if (slave.fd < 0) return;
    std::vector<slave_entry> entries = read_slave_input(record.msg_id);
    if (entries.empty()) return;
    uint32_t count = 0;
    if (!read_exact(slave.fd, &count, 4, 4)) return;
    off_t end = lseek(slave.fd, 0, SEEK_END);
    for (const auto& e : entries) {
        unsigned char bytes[12];
        put(bytes, e.msg_id);
        put(bytes + 4, e.addr);
        put(bytes + 8, e.slave_id);
        if (pwrite(slave.fd, bytes, sizeof bytes, end) != static_cast<ssize_t>(sizeof bytes)) return;
        end += static_cast<off_t>(sizeof bytes);
    }
    // The range starts at the old count: with 5 entries on file and 3 new ones, slave_first is 5,
    // slave_count 3 and the new header count 8.
    record.slave_first = count;
    record.slave_count = static_cast<int>(entries.size());
    count += static_cast<uint32_t>(entries.size());
    // The count goes out after the entries, so it does not cover entries that are still being
    // written.
    if (pwrite(slave.fd, &count, 4, 4) != 4) DLOG(2, "Slave-id file header not updated");
}

void create_status_files()
{
    const std::pair<const char*, size_t> layouts[] = {{api_status_file_path, api_status_header_size}, {slave_id_file, slave_header}};
    for (const auto& [logical, header] : layouts) {
        // O_EXCL keeps existing files and their records as they are; a failure with one file does
        // not stop the other.
        int fd = open(instance_path(logical).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno != EEXIST) DLOG(2, "Cannot create %s: %s", logical, std::strerror(errno));
            continue;
        }
        std::vector<unsigned char> zeros(header, 0);
        if (pwrite(fd, zeros.data(), zeros.size(), 0) != static_cast<ssize_t>(zeros.size()))
            DLOG(2, "Cannot write %s: %s", logical, std::strerror(errno));
        close(fd);
    }
}

// Builds a complete record for the message and writes it at the offset computed from its id and
// the first id on file. Returns 1 when the whole record was written, otherwise 0.
int api_change_status(uint32_t msg_id, int status, lb_report& lb)
{
    DLOG(5, "Changing job status. Msg ID: %u, Status: %d", msg_id, status);
    fd_closer file{open_rw(api_status_file_path)};
    if (file.fd < 0) return 0;
    uint32_t base = 0;
    struct stat st {};
    if (fstat(file.fd, &st) != 0) return 0;
    // A file of its empty layout (no record yet, as on a fresh installation) takes this id as its first.
    bool no_record = st.st_size <= static_cast<off_t>(api_status_header_size);
    if (no_record) base = msg_id;
    // The first record begins with its message id, which is the base for the offsets of the later
    // ones.
    if (!no_record && !read_exact(file.fd, &base, 4, api_status_header_size)) return 0;
    std::optional<long long> at = api_status_offset(msg_id, base);
    // An offset equal to the file size appends a record; a larger one is refused, as it would
    // leave a gap. An empty layout skips the size test.
    if (!at || (*at > st.st_size && !no_record)) return 0;

    api_status_record record;
    record.msg_id = msg_id;
    record.status = status;
    record.time = local_now();
    // Report status 0 carries the remote address and value itself; with 1 the slave ids are taken
    // from the input file instead.
    if (status == api_status_lb_sent && (lb.status == 0 || lb.status == 1)) {
        record.unit = lb.remote_id;
        if (lb.status == 0) {
            record.slave_addr = lb.remote_addr;
            record.remote_value = lb.remote_value;
        } else {
            record_slave_msg_ids(record);
        }
    } else if (status == api_status_lb_pending) {
        record_slave_msg_ids(record);
    }
    // The report is used up here, so a later call with the same object does not apply it again.
    lb.status = -1;
    auto bytes = api_status_record_bytes(record);
    // One write of the whole record: the HTTP API reads the file without locks.
    return pwrite(file.fd, bytes.data(), bytes.size(), static_cast<off_t>(*at)) == static_cast<ssize_t>(bytes.size())
               ? 1
               : 0;
}

void api_job_outcome(uint32_t msg_id, int kept_status, lb_report& lb)
{
    // A kept status of -1 means there is no outcome to record.
    if (kept_status == -1) return;
    api_change_status(msg_id, kept_status, lb);
    if (kept_status == api_status_done) write_conf_value(api_conf_path, "last-done", std::to_string(msg_id));
}

// The offset is the byte position of a 4-byte counter that must already exist; past the end of the
// file the read fails and nothing is written.
void add_to_sms_stats(long offset)
{
    fd_closer file{open_rw(sms_stats_file_path)};
    if (file.fd < 0 || offset < 0) return;
    std::fprintf(stderr, "1 - %ld\n2 - %ld\n", offset, offset);
    int32_t counter = 0;
    if (!read_exact(file.fd, &counter, 4, offset)) return;
    std::fprintf(stderr, "3 - %d\n4 - %d\n", counter, counter + 1);
    // Adding as unsigned avoids signed overflow, which is undefined: 2147483647 wraps to
    // -2147483648.
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1);
    if (pwrite(file.fd, &counter, 4, offset) != 4) DLOG(2, "Counter at %ld not written", offset);
}

// Starting and stopping use the same timer call and differ just in its argument, 1.0 against 0.
int start_time_sync_timer()
{
    return clock_set_timer(1.0);
}

int stop_time_sync_timer()
{
    return clock_set_timer(0);
}

// The result of start_process_pid goes to the caller as it is; a failed start is not logged here.
pid_t time_sync_timer_fired()
{
    return start_process_pid("/bin/msntp");
}
