// Owns the response file (see frontend_response.h).
#include "msghub/face/frontend_response.h"

#include "common/instance.h"
#include "msghub/book/address_book.h"

void empty_response_file()
{
    if (std::FILE* f = std::fopen(instance_path(response_file_path).c_str(), "w")) std::fclose(f);
}

response_file::response_file() : file_(std::fopen(instance_path(response_file_path).c_str(), "w")) {}

response_file::~response_file()
{
    close();
}

void response_file::close()
{
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

std::string list_trailer(int total)
{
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
