// Owns the address book's import and export through the front end: the column map, the upload file and
// its map file, "CSVFILE", the marker files of a refused import and the report of a finished one,
// "CSVEXPORT" and the export file.
// The address book keeps Latin-1; a UTF-8 file is converted on the way in.
// May call: common/instance, common/wire (meeting points), tools/frontend_client (response_file, utf8_text).
#pragma once

#include "common/wire/meeting_points.h" // csv_export_file_path

#include "tools/frontend_client/frontend_exchange.h"

#include <optional>
#include <string>
#include <vector>

// "1,2,3,4": the CSV column (1-4, 0 for none) of first name, last name, mobile number and description.
// The first name and the number need a column, and no column serves two fields. None otherwise.
std::optional<std::vector<int>> parse_column_map(const std::string& text);

// The file's bytes as the book keeps them: a UTF-8 file as Latin-1 (none when it holds a character
// Latin-1 lacks), any other file as it is.
std::optional<std::string> csv_as_latin1(const std::string& content);

// What a finished import did with the file's lines.
struct import_counts {
    long added = 0;
    long skipped = 0;    // no digit in the number (a header line of other names among them)
    long duplicates = 0; // the book held the contact already, or an earlier line named it
};

struct import_outcome {
    std::string local_error;  // the upload could not be written; nothing was asked
    exchange_result exchange; // msghub's reply to "CSVFILE"
    std::string refusal;      // msghub refused the whole file, and why ("line N: ..." when it says)
    std::optional<import_counts> counts; // from msghub's report of a finished import, when it wrote one
};
import_outcome import_contacts(const frontend_asker& ask, const std::string& latin1_csv, const std::vector<int>& map);

struct export_outcome {
    exchange_result exchange;
    bool other_reply = false;           // the reply did not name the export file (nothing was read)
    std::optional<std::string> content; // the export (Latin-1), none when it could not be read
};
export_outcome export_contacts(const frontend_asker& ask);
