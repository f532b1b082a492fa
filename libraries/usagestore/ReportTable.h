// A report's result: named columns with the kind of their values (for JSON
// and the page) and rows of texts, ready for CSV.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Nexlor::Usage {

struct ReportTable {
    enum Kind { Text, Integer, Decimal, Time };
    struct Column {
        std::string name;
        Kind kind = Text;
    };
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;

    int columnIndex(const std::string& name) const {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name == name) return static_cast<int>(i);
        return -1;
    }
};

// Takes a report's rows as they are found, instead of `rows` (the output is
// written as it comes, so memory does not grow with the rows).
using RowSink = std::function<void(const ReportTable& head, std::vector<std::string>&& row)>;

} // namespace Nexlor::Usage
