// The tablets' start of a test: every online student gets a paper of the
// given paper, for the paper's minutes.
#include "base/json.h"
#include "base/text.h"
#include "front/route_context.h"
#include "routes/exam/exam_start.h"
#include "routes/exam/start_routes.h"

namespace mervane {

void HandleStartDoTest(RouteContext& server, ParsedRequest& req) {
  // Field names are not compared: the values follow keys of 7 and 4 bytes.
  auto fields = SplitTokens(req.Body, '&');
  const std::u16string paperId = Utf8ToWide(FieldAfter(fields, 0, 8), req.UrlEncoded);
  const std::u16string examName = Utf8ToWide(FieldAfter(fields, 1, 5), req.UrlEncoded);
  PreparedStart p = PrepareExamStart(server.Db, paperId, examName, req.UserId(), std::nullopt, std::nullopt);
  if (!p.Start) return SendResponse(req, FailureEnvelope(p.Failure));
  WriteExamStart(server, req, std::move(*p.Start), nullptr,
                 [](RouteContext&, ParsedRequest& r, const ExamRecordRow&) { SendResponse(r, NullSuccess()); });
}

}  // namespace mervane
