// Owns the records of handed-out job commands (see job_handout.h).
#include "common/job_handout.h"

#include "common/fd_io.h"
#include "common/instance.h"

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps one small file per handed-out job, named after the job file, so the directory itself is
// the whole state and nothing is held in memory. Recording and clearing both get the name through
// handout_job_path, so two commands naming the same job reach the same record. Listing goes the
// other way and puts job_dir back in front of each file name.
constexpr const char* handout_dir = "/var/run/mlink_handout";
constexpr std::string_view job_dir = "/tmp/";

// A slash is refused, so an accepted name cannot lead out of the record directory.
bool plain_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                  c == '.';
        if (!ok) return false;
    }
    return true;
}

// The path must start with job_dir, as every non-empty result of handout_job_path does: "/tmp/a1"
// gives the record name "a1".
std::string record_path(const std::string& job_path)
{
    return instance_path(handout_dir) + "/" + job_path.substr(job_dir.size());
}

} // namespace

std::string handout_job_path(std::string_view command)
{
    command = command.substr(0, command.find('\0'));
    size_t at = command.find(job_dir);
    if (at == std::string_view::npos) return "";
    std::string_view path = command.substr(at);
    // Without a blank, find_first_of gives npos and the whole rest is kept. "api /tmp/a1 x" yields
    // "/tmp/a1"; "/tmp/a/b" yields "" because of its second slash.
    path = path.substr(0, path.find_first_of(" \r\n"));
    if (!plain_name(path.substr(job_dir.size()))) return "";
    return std::string(path);
}

bool record_handout(std::string_view command)
{
    std::string job = handout_job_path(command);
    if (job.empty()) return false;
    // The result is ignored because the directory usually exists already; if it is missing after
    // this, the open below fails.
    mkdir(instance_path(handout_dir).c_str(), 0755);
    std::string path = record_path(job);
    std::string temp = path + ".new";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool written = write_all(fd, job + "\n");
    close(fd);
    // The record appears whole under its name: a reader never sees half of one.
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
    }
    return true;
}

void clear_handout(std::string_view command)
{
    std::string job = handout_job_path(command);
    if (!job.empty()) unlink(record_path(job).c_str());
}

std::vector<std::string> unread_handouts()
{
    std::vector<std::string> jobs;
    DIR* dir = opendir(instance_path(handout_dir).c_str());
    if (!dir) return jobs;
    while (const dirent* entry = readdir(dir)) {
        // The job path is rebuilt from the file name, so the record's content is not read. The
        // order is whatever readdir gives.
        std::string name = entry->d_name;
        // Temporaries of a writer that died are not records.
        if (!plain_name(name) || name.ends_with(".new")) continue;
        jobs.push_back(std::string(job_dir) + name);
    }
    closedir(dir);
    return jobs;
}
