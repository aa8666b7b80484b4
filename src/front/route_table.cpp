#include "front/route_table.h"

#include <cstring>

#include "routes/accounts/routes.h"
#include "routes/classroom/queue_routes.h"
#include "routes/classroom/state_routes.h"
#include "routes/exam/report_routes.h"
#include "routes/exam/start_routes.h"
#include "routes/files/routes.h"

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
    {"/Upload/PostFile", HandleUploadPostFile, A, true, false, true, UploadPostFileBytes},
    {"/Upload/Picture", HandleUploadPicture, A, true, false, true, UploadPictureBytes},
    {"/Download/PostFile", HandleDownloadPostFile, A, true, true},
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
};

const RouteEntry* FindRoute(std::string_view path) {
  for (const RouteEntry& r : RouteTable)
    if (path == r.Path) return &r;
  return nullptr;
}

}  // namespace mervane
