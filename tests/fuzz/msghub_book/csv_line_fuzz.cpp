// Feeds arbitrary CSV lines through the import's line splitter under a column map taken from the first
// byte, and checks that every field stays within its buffer.
#include "msghub/book/csv_import.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    csv_import_state csv;
    // Two bits per column name the field it carries; a column whose field an earlier one took is unused.
    unsigned taken = 0;
    for (int col = 0; col < max_csv_cols; ++col) {
        int field = (data[0] >> (2 * col)) & 3;
        csv.csv_file_column_id[col] = taken & (1u << field) ? -2 : field;
        taken |= 1u << field;
    }
    parse_required_fields(csv, std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    const size_t limits[max_csv_cols] = {50, 50, 50, 199};
    for (int f = 0; f < max_csv_cols; ++f)
        if (csv.fields[f].size() > limits[f]) __builtin_trap();
    return 0;
}
