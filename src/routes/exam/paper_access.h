// Which student papers a caller may reach: a student only their own, staff any.
#pragma once
#include <optional>
#include <string_view>

#include "db/db_access.h"
#include "db/rows.h"
#include "front/parsed_request.h"

namespace mervane {

inline constexpr std::u16string_view kPaperNotFoundMsg = u"operation failure,unable to find the exam paper";

// The role the access check found, compared as the database compares roles.
bool CallerIsStudent(const ParsedRequest& req);

// The paper with that id if the caller may see it; an empty id finds nothing.
std::optional<StudentPaperRow> FindCallersPaper(CDbAccess& db, const ParsedRequest& req,
                                                std::u16string_view studentPaperId);
// The same for a caller given by its role and id, where the request is not at hand.
std::optional<StudentPaperRow> FindCallersPaper(CDbAccess& db, bool student, std::u16string_view callerId,
                                                std::u16string_view studentPaperId);

}  // namespace mervane
