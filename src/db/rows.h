// In-memory records of the database rows. Defaults are what a NULL column leaves.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "db/values.h"

namespace mervane {

inline constexpr const char16_t* kPcAccountId = u"PC01";

struct AccountRow {
  std::u16string FID;
  std::u16string FUserId;
  std::u16string FPassword;
  std::u16string FUserName;
  std::u16string FRole;
  DbDate FPostDate;
  int32_t FIsOnline = 0;
  std::u16string FRemark;
  DbDate FLastLoginDate;
  int32_t FIsLocked = 0;
  int32_t FIsExam = 0;
  int32_t FIsBlackScreen = 0;
  int32_t FIsSync = 0;
};

struct CommandRow {
  std::u16string FID;
  std::u16string FFromUser;
  std::u16string FTargetUser;
  std::u16string FOrderType;
  std::u16string FOrderContent;
  DbDate FPostDate;
  std::u16string FPID;
};

inline constexpr int kOptionCount = 10;  // FOptionA .. FOptionJ
inline constexpr const char* kOptionColumns[kOptionCount] = {"FOptionA", "FOptionB", "FOptionC", "FOptionD",
                                                             "FOptionE", "FOptionF", "FOptionG", "FOptionH",
                                                             "FOptionI", "FOptionJ"};
using OptionTexts = std::array<std::u16string, kOptionCount>;

struct ExamPaperRow {
  std::u16string FID;
  std::u16string FName;
  std::u16string FType;
  int32_t FTime = 0;
  DbDate FCreateDate;
};

struct ExamQuestionRow {
  std::u16string FID;
  std::u16string FPaperID;
  std::u16string FSubject;
  OptionTexts FOption;  // A .. J
  int32_t FScore = 0;
  std::u16string FAnswer;
  std::u16string FType;
  DbDate FCreateDate;
  int32_t FOrderBy = 0;
};

struct ExamRecordRow {
  std::u16string FID;
  std::u16string FPaperID;
  std::u16string FPaperName;
  DbDate FStartTime;
  DbDate FEndTime;
  int32_t FManCount = 0;
  std::u16string FName;
  int32_t FPostCount = 0;
  std::u16string FUserID;
};

struct StudentPaperRow {
  std::u16string FID;
  std::u16string FPaperID;
  std::u16string FPaperName;
  std::u16string FStudentID;
  std::u16string FRecordID;
  DbDate FStartTime;
  DbDate FEndTime;
  int32_t FTime = 0;
  int32_t FTotalScore = 0;
  int32_t FStudentScore = 0;
  DbDate FPostTime = DbDate::Zero();
  bool FIsPost = false;
};

struct StudentAnswerRow {
  std::u16string FID;
  std::u16string FStudentPaperID;
  std::u16string FQuestionID;
  std::u16string FRecordID;
  std::u16string FSubject;
  OptionTexts FOption;  // A .. J
  int32_t FScore = 0;
  std::u16string FAnswer;
  std::u16string FType;
  std::u16string FStudentAnswer;
  int32_t FStudentScore = 0;
};

}  // namespace mervane
