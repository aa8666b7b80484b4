// The web-only export of one exam record's per-student results as a CSV file
// that spreadsheet programs open as it is.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace mervane {

class RouteContext;
struct ParsedRequest;

// Body "recordid=ID"; staff only (checked by the dispatcher). Answers the CSV
// as an attachment, or a failure envelope like the results routes.
void HandleResultsCsv(RouteContext& server, ParsedRequest& req);

// One RFC 4180 record: fields quoted when they hold a comma, a quote, CR or
// LF (quotes doubled), ended by CRLF. A field beginning with "=", "+", "-",
// "@", tab or CR gets a leading "'", so that spreadsheets show it as text.
std::string CsvRecord(const std::vector<std::string>& fields);

// One row per student paper of the record (bound as its only parameter).
extern const char* const kResultsCsvSql;

}  // namespace mervane
