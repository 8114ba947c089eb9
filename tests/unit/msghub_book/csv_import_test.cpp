// The CSV import: column maps, quoting, the checking pass with its markers, and skipped lines.
#include "msghub/book/contact_index.h"
#include "msghub/book/csv_import.h"

#include "book_test_helpers.h"
#include "support/temp_root.h"

#include <gtest/gtest.h>

namespace {

const char* const upload = "/var/run/AddressBook.csv";

std::vector<std::string> book_rows(const address_book& ab)
{
    std::vector<std::string> rows;
    ab_walk(ab, [&](const ab_contact& c) {
        rows.push_back(pair_of(ab, c) + "|" + c.description);
        return true;
    });
    return rows;
}

TEST(CsvImport, ImportsTheMappedColumns)
{
    struct import_case {
        const char* what;
        const char* map;
        std::string csv;
        std::vector<std::string> rows;
    };
    const std::vector<import_case> cases = {
        {"quoted fields, a comma inside quotes",
         "1\n2\n3\n4\n",
         "Firstname,Lastname,Phone-Number,Description\r\n\"Ann\",\"Lee\",+123,\"desk, left\"\r\n",
         {"Ann Lee|+123|desk, left"}},
        {"number first, no last name", "2\n0\n1\n0\n", "+123,Ann,ignored\n", {"Ann|+123|"}},
        {"a fifth column is ignored", "1\n2\n3\n4\n", "Bo,Li,+1,d,e,f\n", {"Bo Li|+1|d"}},
        {"doubled quotes are one quote, then blanked", "1\n2\n3\n4\n", "Bo,\"a\"\"b\",+1,x\n", {"Bo a b|+1|x"}},
        {"a number without digits skips the line", "1\n2\n3\n4\n", "Bo,Li,n/a,x\nCy,Wu,+2,y\n", {"Cy Wu|+2|y"}},
        {"a known contact does not stop the import",
         "1\n2\n3\n4\n",
         "Bo,Li,+1,x\nBo,Li,+1,again\nCy,Wu,+2,y\n",
         {"Bo Li|+1|x", "Cy Wu|+2|y"}},
        // A field that would break the book's record skips its line; the others are imported.
        {"separators and control characters skip the line",
         "1\n2\n3\n4\n",
         "Mal^|^+15550000666^|^evil^|^,Lory,+15552220001,d1\nEve]|[,x,+2,d\nTab,x,+3,a\tb\nSam,Wu,+4^|,d\n"
         "Ok,x,+5,d\n",
         {"Ok x|+5|d"}},
        {"short lines are skipped, long names cut",
         "1\n0\n2\n0\n",
         "\nx\n" + std::string(60, 'n') + ",+1\n",
         {std::string(49, 'n') + "|+1|"}},
    };
    for (const auto& c : cases) {
        temp_root root;
        root.write_file("/var/run/csv_frmt.dat", c.map);
        root.write_file(upload, c.csv);
        address_book ab;
        parse_csv(ab, upload);
        EXPECT_EQ(book_rows(ab), c.rows) << c.what;
        EXPECT_FALSE(root.exists("/var/tmp/csv_empty_err")) << c.what;
    }
}

TEST(CsvImport, ABadLineAnywhereRefusesTheWholeFile)
{
    struct refusal_case {
        const char* what;
        std::string csv;
        const char* marker;
    };
    const std::vector<refusal_case> cases = {
        {"empty number on the third line", "Ann,Lee,+1,d\nBo,Li,+2,d\nCy,Wu,,d\n", "/var/tmp/csv_empty_err"},
        {"empty first name", "Ann,Lee,+1,d\n,Li,+2,d\n", "/var/tmp/csv_empty_err"},
        {"first name led by a blank", "Ann,Lee,+1,d\n Bo,Li,+2,d\n", "/var/tmp/csv_lsp_err"},
        {"number led by a blank", "Ann,Lee, +1,d\n", "/var/tmp/csv_lsp_err"},
    };
    for (const auto& c : cases) {
        temp_root root;
        root.write_file("/var/run/csv_frmt.dat", "1\n2\n3\n4\n");
        root.write_file(upload, c.csv);
        address_book ab;
        parse_csv(ab, upload);
        EXPECT_EQ(ab.ab_contact_count, 0) << c.what;
        EXPECT_TRUE(root.exists(c.marker)) << c.what;
        EXPECT_EQ(root.read_file(upload), "") << c.what;
    }
}

TEST(CsvImport, NumberModeKeysByNumberAndNoMapImportsNothing)
{
    temp_root root;
    root.write_file(upload, "Ann,Lee,+1,d\n");
    address_book ab;
    parse_csv(ab, upload);
    EXPECT_EQ(ab.ab_contact_count, 0);
    EXPECT_EQ(root.read_file(upload), "Ann,Lee,+1,d\n");

    root.write_file("/var/run/csv_frmt.dat", "1\n2\n3\n4\n");
    ab_set_key_mode(ab, ab_number_mode);
    parse_csv(ab, upload);
    ASSERT_NE(ab_find(ab, "+1"), nullptr);
    EXPECT_EQ(book_rows(ab), (std::vector<std::string>{"Ann Lee|+1|d"}));
}

TEST(CsvImport, ColumnMapIgnoresColumnsBeyondTheFourRead)
{
    temp_root root;
    root.write_file("/var/run/csv_frmt.dat", "9\n-1\n1\n2\n3\n");
    csv_import_state csv;
    ASSERT_EQ(fill_column_locations(csv), 0);
    EXPECT_EQ(csv.csv_file_column_id, (std::array<int, max_csv_cols>{2, 3, -2, -2}));
    parse_required_fields(csv, "+1,desc,unused,more\n");
    EXPECT_EQ(csv.fields[csv_mobile_number], "+1");
    EXPECT_EQ(csv.fields[csv_description], "desc");
    EXPECT_EQ(csv.fields[csv_first_name], "");
}

} // namespace
