// A short message from the teacher to chosen students. Only the pages know
// its kind: a tablet would never complete it and would then see no command
// after it, so it is queued only for accounts whose one live session is a
// browser's.
#pragma once
#include <string_view>

namespace mervane {

class RouteContext;
struct ParsedRequest;

inline constexpr std::u16string_view kTeacherMessageKind = u"teacher_message";
// A page's word that its student closed a message, sent back to its teacher.
inline constexpr std::u16string_view kTeacherMessageReadKind = u"teacher_message_read";
// The teacher lowered the student's hand.
inline constexpr std::u16string_view kHanddownKind = u"handdown_stu";
// A student page's paper has a new end time.
inline constexpr std::u16string_view kExamTimeKind = u"examtime_stu";

// The kinds that no tablet knows: queued only for BrowserOnlyAccount, and
// passed over by a tablet's poll. A new page-only kind goes here only.
inline constexpr std::u16string_view kBrowserOnlyKinds[] = {kTeacherMessageKind, kTeacherMessageReadKind,
                                                            kHanddownKind, kExamTimeKind};
bool IsBrowserOnlyKind(std::u16string_view kind);
// The kinds above as an SQL list, "('a','b')", for the tablets' poll.
const char* BrowserOnlyKindsSql();
// The account has a live browser session and no live tablet session.
bool BrowserOnlyAccount(RouteContext& server, std::u16string_view account);

// userlist=ids&text=message: answers the message's id and who got it, who is
// on a tablet and who is not signed in (those two get nothing).
void HandleTeacherMessage(RouteContext& server, ParsedRequest& req);

}  // namespace mervane
