// A classroom database of schema version 1 as mervane wrote it before the
// schema had upgrade steps: its statements as `sqlite3 .schema` printed them,
// and a row or more in every table. Kept as text so that later changes to the
// current schema cannot change what an old school server holds.
#pragma once

namespace schema_v1 {

inline constexpr const char* kSchema = R"SQL(
CREATE TABLE User_Pad (FID TEXT COLLATE NOCASE, FUserId TEXT COLLATE NOCASE, FPassword TEXT COLLATE NOCASE, FUserName TEXT COLLATE NOCASE, FRole TEXT COLLATE NOCASE, FPostDate TEXT, FIsOnline INTEGER, FRemark TEXT COLLATE NOCASE, FLastLoginDate TEXT, FIsLocked INTEGER, FIsExam INTEGER, FIsBlackScreen INTEGER, FIsSync INTEGER, UNIQUE (FID), UNIQUE (FUserId));
CREATE TABLE Order_List (FID TEXT COLLATE NOCASE, FPID TEXT COLLATE NOCASE, FFromUser TEXT COLLATE NOCASE, FTargetUser TEXT COLLATE NOCASE, FOrderType TEXT COLLATE NOCASE, FOrderContent TEXT COLLATE NOCASE, FPostDate TEXT);
CREATE TABLE Exam_Papers (FID TEXT COLLATE NOCASE, FName TEXT COLLATE NOCASE, FType TEXT COLLATE NOCASE, FTime INTEGER, FCreateDate TEXT, UNIQUE (FID));
CREATE TABLE Exam_Questions (FID TEXT COLLATE NOCASE, FPaperID TEXT COLLATE NOCASE, FSubject TEXT COLLATE NOCASE, FOptionA TEXT COLLATE NOCASE, FOptionB TEXT COLLATE NOCASE, FOptionC TEXT COLLATE NOCASE, FOptionD TEXT COLLATE NOCASE, FOptionE TEXT COLLATE NOCASE, FOptionF TEXT COLLATE NOCASE, FOptionG TEXT COLLATE NOCASE, FOptionH TEXT COLLATE NOCASE, FOptionI TEXT COLLATE NOCASE, FOptionJ TEXT COLLATE NOCASE, FScore INTEGER, FAnswer TEXT COLLATE NOCASE, FType TEXT COLLATE NOCASE, FCreateDate TEXT, FOrderBy INTEGER, UNIQUE (FID));
CREATE TABLE Exam_Record (FID TEXT COLLATE NOCASE, FPaperID TEXT COLLATE NOCASE, FPaperName TEXT COLLATE NOCASE, FStartTime TEXT, FEndTime TEXT, FManCount INTEGER, FName TEXT COLLATE NOCASE, FPostCount INTEGER, FUserID TEXT COLLATE NOCASE, UNIQUE (FID));
CREATE TABLE Exam_StudentPaper (FID TEXT COLLATE NOCASE, FPaperID TEXT COLLATE NOCASE, FPaperName TEXT COLLATE NOCASE, FStudentID TEXT COLLATE NOCASE, FRecordID TEXT COLLATE NOCASE, FStartTime TEXT, FEndTime TEXT, FTime INTEGER, FTotalScore INTEGER, FStudentScore INTEGER, FPostTime TEXT, FIsPost INTEGER, UNIQUE (FID));
CREATE TABLE Exam_StudentAnswer (FID TEXT COLLATE NOCASE, FStudentPaperID TEXT COLLATE NOCASE, FQuestionID TEXT COLLATE NOCASE, FRecordID TEXT COLLATE NOCASE, FSubject TEXT COLLATE NOCASE, FOptionA TEXT COLLATE NOCASE, FOptionB TEXT COLLATE NOCASE, FOptionC TEXT COLLATE NOCASE, FOptionD TEXT COLLATE NOCASE, FOptionE TEXT COLLATE NOCASE, FOptionF TEXT COLLATE NOCASE, FOptionG TEXT COLLATE NOCASE, FOptionH TEXT COLLATE NOCASE, FOptionI TEXT COLLATE NOCASE, FOptionJ TEXT COLLATE NOCASE, FScore INTEGER, FAnswer TEXT COLLATE NOCASE, FType TEXT COLLATE NOCASE, FStudentAnswer TEXT COLLATE NOCASE, FStudentScore INTEGER, UNIQUE (FID));
CREATE TABLE User_Session (FUserId TEXT COLLATE NOCASE, FAddress TEXT COLLATE NOCASE, FLoginDate TEXT, UNIQUE (FUserId));
CREATE INDEX IX_Order_List_Target ON Order_List (FTargetUser);
CREATE INDEX IX_Order_List_FID ON Order_List (FID);
CREATE INDEX IX_User_Pad_Online ON User_Pad (FIsOnline, FRole);
CREATE INDEX IX_Exam_Questions_Paper ON Exam_Questions (FPaperID, FOrderBy);
CREATE INDEX IX_Exam_Record_User ON Exam_Record (FUserID);
CREATE INDEX IX_Exam_StudentPaper_Record ON Exam_StudentPaper (FRecordID, FStudentID);
CREATE INDEX IX_Exam_StudentPaper_Student ON Exam_StudentPaper (FStudentID);
CREATE INDEX IX_Exam_StudentAnswer_Paper ON Exam_StudentAnswer (FStudentPaperID);
CREATE INDEX IX_Exam_StudentAnswer_Record ON Exam_StudentAnswer (FRecordID, FQuestionID);
PRAGMA user_version=1;
)SQL";

// Rows in every table; the password of t1 and s1 is 123456.
inline constexpr const char* kRows = R"SQL(
INSERT INTO User_Pad VALUES ('1','t1','$argon2id$v=19$m=12288,t=3,p=1$OVow1uYI4cn3QwiCCCxUqg$5BY6E6ph4JcBgkGPKBfZajBwrZeBILbB3lfqSow9+4w','Teacher One','teacher','2026-09-01 08:00:00',0,'',
  '2026-09-01 08:00:00',0,0,0,0);
INSERT INTO User_Pad VALUES ('2','s1','$argon2id$v=19$m=12288,t=3,p=1$OVow1uYI4cn3QwiCCCxUqg$5BY6E6ph4JcBgkGPKBfZajBwrZeBILbB3lfqSow9+4w','Student 1','student','2026-09-01 08:00:00',0,'front row',
  '2026-09-01 08:00:00',1,0,0,1);
INSERT INTO Order_List VALUES ('o1','','t1','s1','lock_stu','','2026-09-01 08:05:00');
INSERT INTO Order_List VALUES ('o1','p','s1','t1','handup_stu','s1','2026-09-01 08:06:00');
INSERT INTO Exam_Papers VALUES ('read-1','Reading 1','test',30,'2026-09-01 08:00:00');
INSERT INTO Exam_Questions VALUES ('read-1-q1','read-1','Which is a colour?','red','run','rain','road','','','','','','',3,
  'A','single','2026-09-01 08:00:00',1);
INSERT INTO Exam_Record VALUES ('rec-1','read-1','Reading 1','2026-09-01 09:00:00','2026-09-01 09:30:00',1,'Quiz',1,'t1');
INSERT INTO Exam_StudentPaper VALUES ('sp-1','read-1','Reading 1','s1','rec-1','2026-09-01 09:00:00',
  '2026-09-01 09:30:00',30,3,3,'2026-09-01 09:20:00',1);
INSERT INTO Exam_StudentAnswer VALUES ('sa-1','sp-1','read-1-q1','rec-1','Which is a colour?','red','run','rain','road',
  '','','','','','',3,'A','single','A',3);
INSERT INTO User_Session VALUES ('t1','127.0.0.1',datetime('now','localtime'));
INSERT INTO User_Session VALUES ('s1','10.0.0.7','2026-09-01 08:00:00');
)SQL";

// The tables of version 1, each with the rows kRows puts there.
inline constexpr struct {
  const char* Name;
  int Rows;
} kTables[] = {{"User_Pad", 2},       {"Order_List", 2},        {"Exam_Papers", 1},        {"Exam_Questions", 1},
               {"Exam_Record", 1},    {"Exam_StudentPaper", 1}, {"Exam_StudentAnswer", 1}, {"User_Session", 2}};

}  // namespace schema_v1
