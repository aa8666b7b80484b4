#include "table/route_table.h"

#include <cstring>

#include "front/my_server.h"

#include "routes/accounts/class_list.h"
#include "routes/accounts/routes.h"
#include "routes/accounts/session_end.h"
#include "routes/classroom/hand_routes.h"
#include "routes/classroom/queue_presence.h"
#include "routes/classroom/queue_routes.h"
#include "routes/classroom/state_routes.h"
#include "routes/exam/console_routes.h"
#include "routes/exam/exam_tools.h"
#include "routes/exam/report_routes.h"
#include "routes/exam/start_routes.h"
#include "routes/files/routes.h"
#include "routes/files/web_upload.h"
#include "routes/papers/paper_routes.h"
#include "routes/classroom/teacher_message.h"
#include "web/web_front.h"
#include "web/file_download.h"
#include "web/results_csv.h"
#include "web/web_session.h"

namespace mervane {

namespace {
constexpr RouteAccess O = RouteAccess::Open;
constexpr RouteAccess A = RouteAccess::Account;
constexpr RouteAccess S = RouteAccess::Staff;
}  // namespace

const RouteEntry RouteTable[kRouteCount] = {
    {"/Pad/GetOrderList", HandleGetOrderList, A, true, false, false, nullptr, true},
    {"/Pad/SyncDrawingBoardLocus", HandleSyncDrawingBoardLocus, A, true, false},
    {"/Pad/StopSyncDrawingBoard", HandleStopSyncDrawingBoard, A, true, false},
    {"/Pad/LookStuDBLocus", HandleLookStuDBLocus, S, true, false},
    {"/Pad/DrawingBoardUploadCpLocus", HandleDrawingBoardUploadCpLocus, A, true, false},
    {"/Pad/OrderComplete", HandleOrderComplete, A, true, false},
    {"/Pad/EndOrderComplete", HandleEndOrderComplete, S, true, false},
    {"/Pad/GetOnlineUserCount", HandleGetOnlineUserCount, A, true, false},
    {"/Pad/GetOnlineUser", HandleGetOnlineUser, A, true, false},
    {"/Account/Login", HandleLogin, O, true, false},
    {"/Account/LoginOut", HandleLoginOut, A, true, false},
    {"/Sys/ChangePassword", HandleChangePassword, A, true, false},
    {"/Sys/ResetPassword", HandleResetPassword, S, true, false},
    {"/Pad/SetIsLocked", HandleSetIsLocked, S, true, false},
    {"/Pad/SetIsSynced", HandleSetIsSynced, S, true, false},
    {"/Pad/SetIsBlackScreen", HandleSetIsBlackScreen, S, true, false},
    {"/Pad/HandupStu", HandleHandupStu, A, true, false},
    {"/Pad/ExitForeground", HandleExitForeground, A, true, false},
    {"/Pad/QA", HandleQA, A, true, false},
    // A browser's upload streams its body instead: its own row below.
    {"/Upload/PostFile", HandleUploadPostFile, A, true, false, true, UploadPostFileBytes, false, kServedToTablets},
    {"/Upload/Picture", HandleUploadPicture, A, true, false, true, UploadPictureBytes, false, kServedToTablets},
    // A browser's download is its own row below: the same access and transaction.
    {"/Download/PostFile", HandleDownloadPostFile, A, true, true, false, nullptr, false, kServedToTablets},
    {"/Exam/GetNowTime", HandleGetNowTime, O, false, false},
    {"/Exam/StartDoTest", HandleStartDoTest, S, true, false},
    {"/Exam/GetStudentPaper", HandleGetStudentPaper, A, true, false},
    {"/Exam/PostAnswer", HandlePostAnswer, A, true, false},
    {"/Pad/EndExamByRecordId", HandleEndExamByRecordId, S, true, false},
    {"/Pad/TakeUpStudentPaper", HandleTakeUpStudentPaper, S, true, false},
    {"/Exam/GetTeacherPaper", HandleGetTeacherPaper, S, true, false},
    {"/Exam/GetPaperDetail", HandleGetPaperDetail, S, true, false},
    {"/Exam/GetExamRecord", HandleGetExamRecord, S, true, false},
    {"/Exam/GetExamPaperResult", HandleGetExamPaperResult, S, true, false},
    {"/Exam/GetExamUserByRecordId", HandleGetExamUserByRecordId, S, true, false},
    {"/Exam/StatisticsExamRecord", HandleStatisticsExamRecord, S, true, false},
    {"/Exam/StatisticsExamQuestion", HandleStatisticsExamQuestion, S, true, false},
    {"/Exam/StatisticsExamStudent", HandleStatisticsExamStudent, S, true, false},
    {"/Pad/PostPcCommand", HandlePostPcCommand, S, true, false},

    {"/Export/ResultsCsv", HandleResultsCsv, S, true, false, false, nullptr, false, kServedToBrowsers},
    // Open here: it finds its account by the cookie, then checks it.
    {"/Session/Me", HandleSessionMe, O, true, false, false, nullptr, false, kServedToBrowsers},
    // The file as an ordinary response; refusals are envelopes a page can read.
    {"/Download/PostFile", HandleWebDownload, A, true, false, false, nullptr, false, kServedToBrowsers},
    // The console's exam flow: a start that asks before ending another exam,
    // an end that keeps the results, a delete, and latecomers.
    {"/Exam/StartExam", HandleStartExam, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/Exam/EndExam", HandleEndExam, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/Exam/DeleteExam", HandleDeleteExam, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/Exam/AddToExam", HandleAddToExam, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/Paper/List", HandlePaperList, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/Paper/Get", HandlePaperGet, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/Paper/Create", HandlePaperCreate, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/Paper/Save", HandlePaperSave, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/Paper/Delete", HandlePaperDelete, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/Paper/Import", HandlePaperImport, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/Paper/Export", HandlePaperExport, S, true, false, false, nullptr, false, kServedToBrowsers},
    // The body is the file, streamed to the work folder; the query names it.
    {"/Upload/WebFile", HandleWebUpload, S, true, false, true, WebUploadBytes, false, kServedToBrowsers},
    {"/Pad/TeacherMessage", HandleTeacherMessage, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/Class/RaisedHands", HandleRaisedHands, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/Class/HandDown", HandleHandDown, S, true, false, false, nullptr, false, kServedToBrowsers},
    // The class list and the exam tools of the console.
    {"/ClassList/List", HandleClassList, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/ClassList/Save", HandleClassListSave, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/ClassList/Remove", HandleClassListRemove, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/ClassList/NewPassword", HandleClassListNewPassword, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/ClassList/Import", HandleClassListImport, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/ClassList/ImportProgress", HandleClassListImportProgress, S, true, false, false, nullptr, true,
     kServedToBrowsers},
    {"/ClassList/Export", HandleClassListExport, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/Exam/Extend", HandleExtendExam, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/Exam/StudentAnswers", HandleStudentAnswers, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/Exam/ItemAnalysis", HandleItemAnalysis, S, true, false, false, nullptr, false, kServedToBrowsers},
    {"/Exam/Regrade", HandleRegrade, S, true, false, false, nullptr, false, kServedToBrowsers},
};

const AreaTimerStart AreaTimers[kAreaTimerCount] = {StartPresenceTimer, StartSessionWatch};

const ServerParts kServerParts{RouteTable, AreaTimers, &kWebDialect, ContinueUpload, AbortUpload, FlushOwedStamps};

const RouteEntry* FindRoute(std::string_view path, uint8_t listener) {
  return FindRoute(std::span<const RouteEntry>(RouteTable), path, listener);
}

CMyServer::CMyServer(const Settings& settings) : CMyServer(settings, kServerParts) {}

}  // namespace mervane
