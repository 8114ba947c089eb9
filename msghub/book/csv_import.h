// Owns the CSV import: the column map, the splitting of CSV lines into the contact fields, the checking
// pass with its marker files and the importing pass. May call: msghub/book/contact_index,
// common/wire (meeting points), common/instance, common/log, common/text.
#pragma once

#include "msghub/book/address_book.h"

#include <array>
#include <string>
#include <string_view>

inline constexpr int max_csv_cols = 4;

// The contact fields in the order of the column map.
enum csv_field : int { csv_first_name = 0, csv_last_name = 1, csv_mobile_number = 2, csv_description = 3 };

// The state of one import: which book field each of the first four CSV columns carries (-2: none),
// and the fields of the current line.
struct csv_import_state {
    std::array<int, max_csv_cols> csv_file_column_id{-2, -2, -2, -2};
    std::array<std::string, max_csv_cols> fields; // first name, last name, mobile number, description
};

// Reads /var/run/csv_frmt.dat into csv_file_column_id: 1 when it cannot be opened, else 0.
int fill_column_locations(csv_import_state& csv);

// Splits one CSV line (its line end included) into the field buffers.
void parse_required_fields(csv_import_state& csv, std::string_view line);

// What an import did: refused whole (nothing changed), or how many lines were added, skipped (no digit
// in the number) and duplicates (of the book or of an earlier line).
struct csv_import_report {
    bool refused = false;
    std::string reason; // a refusal for a full book: what the book holds and has room for
    int added = 0, skipped = 0, duplicates = 0;
};

// Checks every line of the file first and imports the contacts only when all pass; a line without a
// first name or mobile number creates /var/tmp/csv_empty_err, one whose first name or number begins
// with a blank /var/tmp/csv_lsp_err, and both empty the upload; each marker holds "line N: " and the
// reason. A first line naming the four fields (as the export's header does) sets the column map.
// An import that would take the book past 20000 contacts is refused whole with /var/tmp/csv_full_err
// (the count that fits). A finished import writes its counts to /var/run/csv_import_report
// ("added=N", "skipped=N", "duplicates=N", one a line).
csv_import_report parse_csv(address_book& ab, const std::string& path);
