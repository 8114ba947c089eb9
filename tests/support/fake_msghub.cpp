// Owns the message-server stand-in of the mlink tests (see fake_msghub.h).
#include "support/fake_msghub.h"

#include "common/instance.h"
#include "common/wire/meeting_points.h"
#include "common/wire/pid_record.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Sets up the shared memory, pid file and report socket that mlink meets, each only if its option
// asks for it, and sends commands to mlink's UDP port. Reports wait in the kernel's socket queue
// until a query calls drain(), which moves them to received_; the queries then search that whole
// history. No thread reads in between, so a test can leave the socket unread just by not asking.
constexpr int job_segment_key = 12;
constexpr size_t job_segment_size = 18;

// A segment left by an earlier, killed run with the same key would hide a fault: start afresh.
int fresh_segment(int key, size_t size)
{
    key_t k = instance_ipc_key(key);
    // Size 0 without IPC_CREAT only looks up an existing segment. It is removed first because
    // IPC_EXCL below refuses a key that is still in use.
    int old = shmget(k, 0, 0);
    if (old >= 0) shmctl(old, IPC_RMID, nullptr);
    int id = shmget(k, size, IPC_CREAT | IPC_EXCL | 0666);
    if (id < 0) ADD_FAILURE() << "cannot create segment " << key;
    return id;
}

void* attach(int id)
{
    if (id < 0) return nullptr;
    void* p = shmat(id, nullptr, 0);
    // shmat signals failure with -1, not null. Mapping it to nullptr lets the other methods test
    // the pointer alone.
    return p == reinterpret_cast<void*>(-1) ? nullptr : p;
}

} // namespace

fake_msghub::fake_msghub(const temp_root& root, fake_msghub_options options) : root_(root)
{
    if (options.job_segment) {
        job_segment_id_ = fresh_segment(job_segment_key, job_segment_size);
        job_flags_ = static_cast<uint16_t*>(attach(job_segment_id_));
        if (job_flags_) std::memset(job_flags_, 0, job_segment_size);
    }
    if (options.ready_segment) {
        ready_segment_id_ = fresh_segment(ready_segment_key, 1);
        ready_ = static_cast<unsigned char*>(attach(ready_segment_id_));
        if (ready_) ready_[0] = '0';
    }
    // The file starts at full record size, so pid_record() sets present even before mlink has
    // written anything.
    if (options.pid_file) root.write_file(mlink_pid_file_path, std::string(mlink_record_size, '\0'));
    if (options.report_socket) {
        socket_path_ = root.path(report_socket_path);
        // Non-blocking mode is what ends the loop in drain(): recv fails once the queue is empty
        // instead of waiting.
        report_fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        if (socket_path_.size() >= sizeof addr.sun_path) ADD_FAILURE() << "socket path too long";
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path_.c_str());
        // bind fails if a socket file already exists at the path, for example one left by a killed
        // run.
        unlink(socket_path_.c_str());
        if (bind(report_fd_, reinterpret_cast<const struct sockaddr*>(&addr), sizeof addr) != 0)
            ADD_FAILURE() << "cannot bind " << socket_path_;
    }
}

fake_msghub::~fake_msghub()
{
    if (job_flags_) shmdt(job_flags_);
    if (ready_) shmdt(ready_);
    if (job_segment_id_ >= 0) shmctl(job_segment_id_, IPC_RMID, nullptr);
    if (ready_segment_id_ >= 0) shmctl(ready_segment_id_, IPC_RMID, nullptr);
    if (report_fd_ >= 0) {
        close(report_fd_);
        unlink(socket_path_.c_str());
    }
}

void fake_msghub::drain()
{
    if (report_fd_ < 0) return;
    char buf[8192];
    while (true) {
        // A datagram longer than the buffer is cut to 8192 bytes. An empty one gives 0 and is kept
        // as an empty string, so only a negative result ends the loop.
        ssize_t n = recv(report_fd_, buf, sizeof buf, 0);
        if (n < 0) return;
        received_.emplace_back(buf, static_cast<size_t>(n));
    }
}

std::vector<std::string> fake_msghub::datagrams()
{
    drain();
    return received_;
}

int fake_msghub::count(const std::string& text)
{
    drain();
    int n = 0;
    for (const std::string& d : received_)
        if (d == text) ++n;
    return n;
}

// A match may have arrived before the call, since received_ is never cleared; the wait then
// succeeds at once.
bool fake_msghub::wait_for(const std::string& text, double seconds)
{
    return wait_until(
        [&] {
            drain();
            for (const std::string& d : received_)
                if (d.find(text) != std::string::npos) return true;
            return false;
        },
        seconds);
}

// The count runs from construction: to wait for one more after two have arrived, pass 3.
bool fake_msghub::wait_for_count(const std::string& text, int n, double seconds)
{
    return wait_until([&] { return count(text) >= n; }, seconds);
}

mlink_pid_record fake_msghub::pid_record() const
{
    std::string bytes = root_.read_file(mlink_pid_file_path);
    mlink_pid_record r;
    // A file shorter than a full record yields the defaults, with present false.
    if (bytes.size() < mlink_record_size) return r;
    mlink_record record = parse_mlink_record(bytes);
    r.present = true;
    r.device = record.device;
    r.pid = static_cast<uint16_t>(record.pid);
    r.dialout = static_cast<uint16_t>(record.dialout);
    return r;
}

char fake_msghub::ready_byte() const
{
    return ready_ ? static_cast<char>(ready_[0]) : '\0';
}

void fake_msghub::set_high_priority_jobs(uint16_t value)
{
    if (job_flags_) job_flags_[0] = value;
}

bool fake_msghub::send_command(const std::string& text, size_t pad_to)
{
    std::string bytes = text;
    // Padding only lengthens: "P_JB" with pad_to 100 goes out as 4 characters and 96 NULs, while
    // pad_to 3 leaves it whole.
    if (pad_to > bytes.size()) bytes.resize(pad_to, '\0');
    return send_raw(bytes);
}

bool fake_msghub::send_raw(const std::string& bytes)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    struct sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(instance_port(mlink_port)));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ssize_t n = sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const struct sockaddr*>(&addr),
                       sizeof addr);
    close(fd);
    // True means the local system accepted the whole datagram; UDP does not tell whether mlink
    // received it.
    return n == static_cast<ssize_t>(bytes.size());
}
