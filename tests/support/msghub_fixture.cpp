// Owns the running message server of a test (see msghub_fixture.h).
#include "support/msghub_fixture.h"

#include "common/instance.h"
#include "common/wire/meeting_points.h"
#include "common/wire/pid_record.h"

#include <csignal>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <sys/shm.h>
#include <unistd.h>

namespace {

// Brings a message server up in a private root and takes it down again. SetUp puts configuration
// and the daemon's link in place first, then starts the simulator, then the server, and judges
// readiness from outside by a pid record and a byte in shared memory. TearDown notes the daemons'
// pids while their parent still runs, because orphans get a new parent and could not be found that
// way later; then it stops the server, ends leftover daemons and removes the segments.
void remove_segment(int key)
{
    int id = shmget(instance_ipc_key(key), 0, 0);
    if (id >= 0) shmctl(id, IPC_RMID, nullptr);
}

} // namespace

std::vector<pid_t> children_of(pid_t parent)
{
    std::vector<pid_t> found;
    DIR* d = opendir("/proc");
    if (!d) return found;
    while (struct dirent* e = readdir(d)) {
        pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        // Entries that are not processes, such as "self", convert to 0.
        if (pid <= 0) continue;
        std::string stat = read_whole_file("/proc/" + std::string(e->d_name) + "/stat");
        // The command name in parentheses may itself hold blanks or a ")", so parsing starts after
        // the last one: "12 (a b) S 7" gives state S and parent 7.
        size_t close_paren = stat.rfind(')');
        if (close_paren == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close_paren + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            found.push_back(pid);
    }
    closedir(d);
    return found;
}

std::string process_name(pid_t pid)
{
    std::string comm = read_whole_file("/proc/" + std::to_string(pid) + "/comm");
    while (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    return comm;
}

void msghub_fixture::SetUp()
{
    if (test_profile_left_to_soak()) GTEST_SKIP() << "the " << test_modem_profile() << " profile runs in make soak";
    root.write_file("/var/config/general_conf", "log_level=5\n");
    root.write_file("/var/config/mdm0_initstrings", "status=enable\n");
    std::filesystem::create_symlink(built_program("mlink"), root.path("/bin/mlink"));
    prepare_root();
    ASSERT_TRUE(sim.start(modemsim_arguments()));
    ASSERT_TRUE(start_msghub());
    ASSERT_TRUE(wait_modem_ready()) << read_whole_file(root.dir() + "/msghub.out");
}

// GoogleTest calls this after a failed or skipped SetUp as well, so each step has to cope with
// things that were never started.
void msghub_fixture::TearDown()
{
    // msghub's children, and the daemon its record names in case msghub ended and left it behind.
    std::vector<pid_t> daemons = hub.running() ? children_of(hub.pid()) : std::vector<pid_t>{};
    if (record().pid != 0) daemons.push_back(record().pid);
    hub.stop();
    const std::string ours = "SMSGW_ROOT=" + root.dir();
    // Drops pids that have ended or belong to another test. The trailing NUL makes the match cover
    // the whole variable, so a root ending in "a" does not match one ending in "ab".
    std::erase_if(daemons, [&](pid_t pid) {
        std::string env = read_whole_file("/proc/" + std::to_string(pid) + "/environ");
        return process_name(pid) != "mlink" || std::string_view(env).find(ours + '\0') == std::string_view::npos;
    });
    for (pid_t pid : daemons)
        kill(pid, SIGTERM);
    for (pid_t pid : daemons)
        wait_until([&] { return process_name(pid) != "mlink"; }, 10);
    remove_segment(hp_jobexist_segment_key);
    remove_segment(ready_segment_key);
}

bool msghub_fixture::start_msghub()
{
    return hub.start(built_program("msghub"), {}, root.dir() + "/msghub.out");
}

bool msghub_fixture::wait_modem_ready()
{
    return wait_until([&] { return record().pid != 0 && ready_byte() == '1'; }, limit);
}

msghub_mlink_record msghub_fixture::record() const
{
    mlink_record record = parse_mlink_record(root.read_file(mlink_pid_file_path));
    return {record.device, static_cast<uint16_t>(record.pid), static_cast<uint16_t>(record.dialout)};
}

char msghub_fixture::ready_byte() const
{
    // Size 0 without IPC_CREAT only looks up an existing segment; until there is one the result is
    // NUL and wait_modem_ready keeps polling.
    int id = shmget(instance_ipc_key(ready_segment_key), 0, 0);
    if (id < 0) return '\0';
    void* p = shmat(id, nullptr, SHM_RDONLY);
    // shmat reports failure as -1 cast to a pointer, not as null.
    if (p == reinterpret_cast<void*>(-1)) return '\0';
    char c = *static_cast<char*>(p);
    shmdt(p);
    return c;
}

std::vector<pid_t> msghub_fixture::mlink_children() const
{
    std::vector<pid_t> live;
    for (pid_t pid : children_of(hub.pid())) {
        std::string stat = read_whole_file("/proc/" + std::to_string(pid) + "/stat");
        size_t close_paren = stat.rfind(')');
        // The state letter stands two places after the parenthesis. An ended child that has not
        // been reaped keeps its name, so the name alone would count it as live.
        bool zombie = close_paren != std::string::npos && stat.size() > close_paren + 2 && stat[close_paren + 2] == 'Z';
        if (process_name(pid) == "mlink" && !zombie) live.push_back(pid);
    }
    return live;
}

bool msghub_fixture::wait_logged(const std::string& text) const
{
    return wait_until([&] { return logged(text); }, limit);
}

int msghub_fixture::log_count(const std::string& text) const
{
    std::string log = root.syslog();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
        ++n;
    return n;
}
