#include "routes/accounts/authenticate.h"

#include "base/text.h"
#include "db/accounts.h"
#include "db/password_helper.h"
#include "db/passwords.h"
#include "db/roles.h"

namespace mervane {

namespace {

// The first comparison finds the row by the index; the second makes it exact.
// An account without a password (NULL) matches no password, not even the empty one.
constexpr const char* kExactAccount =
    "SELECT * FROM User_Pad WHERE FUserId=?1 AND FUserId=?1 COLLATE BINARY AND FPassword IS NOT NULL";

void NotifyOnlineTeachers(CDbAccess& db, const std::u16string& id, bool skipSelf) {
  for (const AccountRow& teacher : ListOnlineAccounts(db, u"", u"teacher")) {
    if (skipSelf && teacher.FUserId == id) continue;
    QueueCommand(db, MakeCommand(id, teacher.FUserId, u"student_online", id));
  }
}

// A hash of the current strength that no password matches.
const std::string& DecoyHash() {
  static const std::string hash = HashPasswordIsolated("no account has this password");
  return hash;
}

}  // namespace

LoginAttempt LookUpLogin(CDbAccess& db, std::string_view idBytes, std::string_view passwordBytes) {
  LoginAttempt a;
  a.Id = Utf8ToWide(idBytes);
  a.Password = Utf8ToWide(passwordBytes);
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  Query q(db.Prepare(kExactAccount));
  q->BindAll(a.Id);
  if (q.Next()) {
    std::u16string fid;
    q->Read("FID", fid);
    a.Found = !fid.empty();
    q->Read("FPassword", a.Stored);
  }
  return a;
}

PasswordCheck CheckLoginPassword(const LoginAttempt& a) {
  PasswordCheck c;
  std::string given = WideToUtf8(a.Password);
  if (!a.Found || !IsPasswordHash(a.Stored)) {
    // An unknown id (or a plain-text password, compared at once) costs a hash
    // all the same: the answer's time must not tell which ids exist.
    (void)VerifyPasswordIsolated(DecoyHash(), given);
    // A marker (a directory's account) is no password: nothing matches it.
    if (!a.Found || IsPasswordMarker(a.Stored)) return c;
  }
  c.Ok = VerifyPasswordIsolated(a.Stored, given);
  if (c.Ok && !IsPasswordHash(a.Stored)) c.NewHash = HashPasswordIsolated(given);
  return c;
}

AccountRow CompleteLogin(CDbAccess& db, const LoginAttempt& a, const PasswordCheck& check) {
  if (!a.Found || !check.Ok) return AccountRow{};
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  AccountRow row;
  std::string stored;
  {
    Query q(db.Prepare(kExactAccount));
    q->BindAll(a.Id);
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
  // Checked against a password that has since been changed: not good enough.
  if (row.FID.empty() || stored != a.Stored) return AccountRow{};
  if (!check.NewHash.empty())
    StorePassword(db, a.Id, check.NewHash);
  row.FUserId = a.Id;
  row.FPassword = a.Password;
  return StampLogin(db, std::move(row));
}

AccountRow StampLogin(CDbAccess& db, AccountRow row) {
  std::lock_guard<std::recursive_mutex> lock(db.DbLock);
  row.FLastLoginDate = MarkPresence(db, row, true);
  const bool teacher = RoleIs(row.FRole, u"teacher");
  if (teacher || RoleIs(row.FRole, u"student")) {
    NotifyOnlineTeachers(db, row.FUserId, teacher);
    ResumeRunningExam(db, row.FUserId);
  }
  return row;
}

AccountRow AuthenticateAccount(CDbAccess& db, std::string_view idBytes, std::string_view passwordBytes) {
  LoginAttempt a = LookUpLogin(db, idBytes, passwordBytes);
  return CompleteLogin(db, a, CheckLoginPassword(a));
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
