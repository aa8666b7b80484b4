#include "routes/accounts/authenticate.h"

#include "db/accounts.h"
#include "db/passwords.h"
#include "front/text.h"

namespace mervane {

namespace {

void NotifyOnlineTeachers(CDbAccess& db, const std::u16string& id, bool skipSelf) {
  for (const AccountRow& teacher : ListOnlineAccounts(db, u"", u"teacher")) {
    if (skipSelf && teacher.FUserId == id) continue;
    QueueCommand(db, MakeCommand(id, teacher.FUserId, u"student_online", id));
  }
}

}  // namespace

AccountRow AuthenticateAccount(CDbAccess& db, std::string_view idBytes, std::string_view passwordBytes) {
  std::u16string id = Utf8ToWide(idBytes);
  std::u16string password = Utf8ToWide(passwordBytes);
  std::string given = WideToUtf8(password);
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);

  AccountRow row;
  std::string stored;
  {
    // The first comparison finds the row by the index; the second makes it exact.
    Query q(db.Prepare("SELECT * FROM User_Pad WHERE FUserId=?1 AND FUserId=?1 COLLATE BINARY"));
    q->BindAll(id);
    if (!q.Next()) return AccountRow{};
    q->Read("FID", row.FID);
    q->Read("FPassword", stored);
    q->Read("FUserName", row.FUserName);
    q->Read("FRole", row.FRole);
    q->Read("FIsOnline", row.FIsOnline);
    q->Read("FIsLocked", row.FIsLocked);
    q->Read("FIsExam", row.FIsExam);
    q->Read("FIsBlackScreen", row.FIsBlackScreen);
    q->Read("FIsSync", row.FIsSync);
    q->Read("FPostDate", row.FPostDate);
    q->Read("FLastLoginDate", row.FLastLoginDate);
  }
  if (row.FID.empty() || !VerifyPassword(stored, given)) return AccountRow{};
  if (!IsPasswordHash(stored)) {
    db.Prepare("UPDATE User_Pad SET FPassword=? WHERE FUserId=?").BindAll(HashPassword(given), id).Run();
  }
  row.FUserId = id;
  row.FPassword = password;

  row.FLastLoginDate = MarkPresence(db, row, true);
  if (row.FRole == u"student" || row.FRole == u"teacher") {
    NotifyOnlineTeachers(db, id, row.FRole == u"teacher");
    ResumeRunningExam(db, id);
  }
  return row;
}

void ResumeRunningExam(CDbAccess& db, std::u16string_view userId) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  std::u16string paper;
  {
    DbDate now = Now();
    Query q(db.Prepare(
        "SELECT FID FROM Exam_StudentPaper WHERE FStudentID=?1 AND FStartTime<?2 AND FEndTime>?2 AND FPostTime=?3 "
        "ORDER BY rowid LIMIT 1"));
    q->BindAll(userId, now, DbDate::Zero());
    if (!q.Next()) return;
    q->Read("FID", paper);
  }
  QueueCommand(db, MakeCommand(userId, userId, u"startdotest", paper));
}

}  // namespace mervane
