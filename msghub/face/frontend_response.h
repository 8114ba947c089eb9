// Owns the response file /var/run/RESPONSE_FILE that the queries fill and the trailers of its lists.
// May call: msghub/face/frontend_parser (the state of the query), msghub/book/address_book,
// common/wire, common/instance, the C library.
#pragma once

#include "common/wire/meeting_points.h"
#include "msghub/face/frontend_parser.h"

#include <cstdio>
#include <string>

// Leaves the response file empty (created when missing); an empty file is left as it is.
void empty_response_file();

// The response file opened for writing; closed when the object goes, holding exactly what was
// written. What the query writes is gathered in memory and written over the old content in one write,
// and the file is then cut to the new length, instead of being truncated on the open: a file cut to
// zero and written again is flushed to disk on its close, which cost every page query a disk write.
// Marks the state's response as written.
class response_file {
  public:
    explicit response_file(frontend_state& state);
    ~response_file();
    response_file(const response_file&) = delete;
    response_file& operator=(const response_file&) = delete;

    explicit operator bool() const { return out_ != nullptr; }
    std::FILE* get() const { return out_; }
    void close();

  private:
    int fd_ = -1;
    char* text_ = nullptr; // what out_ gathered, owned once out_ is closed
    size_t size_ = 0;
    std::FILE* out_ = nullptr;
};

// The trailer of a paged list: the length of the text that follows, then "^|^MAX_ELEMENTS=" and the
// total, without a line end ("18^|^MAX_ELEMENTS=42").
std::string list_trailer(int total);
void write_list_trailer(std::FILE* out, int total);

// Points the book's listings at the response file for the life of the object.
class book_listing {
  public:
    book_listing(address_book& book, std::FILE* out);
    ~book_listing();
    book_listing(const book_listing&) = delete;
    book_listing& operator=(const book_listing&) = delete;

  private:
    address_book& book_;
};
