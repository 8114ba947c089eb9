// Owns the response file (see frontend_response.h).
#include "msghub/face/frontend_response.h"

#include "common/instance.h"
#include "msghub/book/address_book.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opened without O_TRUNC, so that its old content stays until the new length is known.
int open_response_file()
{
    return open(instance_path(response_file_path).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
}

// Cuts a regular file down to `length` when it is longer.
void cut_to(int fd, off_t length)
{
    struct stat st;
    // A file no longer than the new text is not cut, which is the case when a listing grows; with
    // 500 old bytes and 120 new ones it shrinks to 120.
    if (length >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > length) {
        int ignored = ftruncate(fd, length);
        (void)ignored;
    }
}

} // namespace

void empty_response_file()
{
    int fd = open_response_file();
    if (fd < 0) return;
    cut_to(fd, 0);
    ::close(fd);
}

response_file::response_file(frontend_state& state) : fd_(open_response_file())
{
    if (fd_ < 0) return;
    out_ = open_memstream(&text_, &size_);
    if (!out_) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    // Set only once both the descriptor and the memory stream exist, so a failed open leaves the
    // flag alone.
    state.response_written = true;
}

response_file::~response_file()
{
    close();
}

void response_file::close()
{
    // A second call, such as the destructor's after an explicit close, ends here.
    if (!out_) return;
    // Must come before the loop: open_memstream brings text_ and size_ up to date only on a flush
    // or close.
    std::fclose(out_);
    out_ = nullptr;
    size_t done = 0;
    while (done < size_) {
        ssize_t n = write(fd_, text_ + done, size_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // Cuts at what was really written, so after a failed write no old bytes follow the new ones.
    cut_to(fd_, static_cast<off_t>(done));
    ::close(fd_);
    fd_ = -1;
    std::free(text_);
    text_ = nullptr;
}

std::string list_trailer(int total)
{
    // The count includes the digits of the total: 16 characters plus 3 for a total of 100 gives
    // "19^|^MAX_ELEMENTS=100".
    std::string text = "^|^MAX_ELEMENTS=" + std::to_string(total);
    return std::to_string(text.size()) + text;
}

void write_list_trailer(std::FILE* out, int total)
{
    std::fputs(list_trailer(total).c_str(), out);
}

book_listing::book_listing(address_book& book, std::FILE* out) : book_(book)
{
    book_.ab_out = out;
    book_.ab_list_position = 1;
}

book_listing::~book_listing()
{
    std::fflush(book_.ab_out);
    book_.ab_out = nullptr;
}
