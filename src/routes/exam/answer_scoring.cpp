#include "routes/exam/answer_scoring.h"

#include <json/json.h>

#include <limits>
#include <memory>
#include <unordered_map>

#include "base/text.h"
#include "base/json_reader.h"

namespace mervane {
namespace {

// A member that is present must be a string; an absent one reads as "".
bool ReadStringMember(const Json::Value& object, const char* key, std::u16string& out) {
  if (!object.isMember(key)) return true;
  const Json::Value& v = object[key];
  if (!v.isString()) return false;
  const char* begin = nullptr;
  const char* end = nullptr;
  v.getString(&begin, &end);
  out = Utf8ToWide(std::string_view(begin, static_cast<size_t>(end - begin)));
  return true;
}

// The question a row answers; a row without one stands for itself.
std::u16string_view QuestionKey(const StudentAnswerRow& row) {
  return row.FQuestionID.empty() ? std::u16string_view(row.FID) : std::u16string_view(row.FQuestionID);
}

}  // namespace

std::optional<AnswerSheet> ParseAnswerSheet(std::string_view json) {
  if (json.empty()) return std::nullopt;
  Json::Value root;
  if (!ParseClientJson(json, root)) return std::nullopt;
  if (!root.isObject()) return std::nullopt;

  AnswerSheet sheet;
  if (!ReadStringMember(root, "FID", sheet.FID) || sheet.FID.empty()) return std::nullopt;
  if (!root.isMember("resultdata")) return sheet;
  const Json::Value& list = root["resultdata"];
  if (!list.isArray()) return std::nullopt;
  sheet.Pairs.reserve(list.size());
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    const Json::Value& item = list[i];
    if (!item.isObject()) return std::nullopt;
    AnswerPair pair;
    if (!ReadStringMember(item, "FQuestionID", pair.RowId) || !ReadStringMember(item, "FAnswer", pair.Answer))
      return std::nullopt;
    sheet.Pairs.push_back(std::move(pair));
  }
  return sheet;
}

ScoredSheet ScoreAnswerSheet(const std::vector<StudentAnswerRow>& ordered, const std::vector<AnswerPair>& pairs) {
  std::unordered_map<std::u16string_view, const StudentAnswerRow*> byId;
  byId.reserve(ordered.size());
  // The first of equal ids wins; a row without an id cannot be named.
  for (const StudentAnswerRow& row : ordered)
    if (!row.FID.empty()) byId.emplace(row.FID, &row);

  std::vector<const StudentAnswerRow*> found(pairs.size(), nullptr);
  // Each question counts once, with the last answer the sheet gives it: the
  // row keeps the later answer, and its score must be that answer's score.
  std::unordered_map<std::u16string_view, size_t> lastPair;
  for (size_t i = 0; i < pairs.size(); ++i) {
    auto it = byId.find(pairs[i].RowId);
    if (it == byId.end()) continue;
    found[i] = it->second;
    lastPair[QuestionKey(*it->second)] = i;
  }

  static const StudentAnswerRow kNoRow;
  ScoredSheet out;
  out.Answers.reserve(pairs.size());
  int64_t total = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    if (found[i] && lastPair[QuestionKey(*found[i])] != i) continue;  // answered again later
    const StudentAnswerRow& row = found[i] ? *found[i] : kNoRow;
    ScoredAnswer scored;
    scored.RowId = row.FID;
    scored.Answer = pairs[i].Answer;
    scored.Score = pairs[i].Answer == row.FAnswer ? row.FScore : 0;
    // A negative score is stored on its row but never lowers the total.
    if (scored.Score > 0) total += scored.Score;
    out.Answers.push_back(std::move(scored));
  }
  out.Total = static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
  return out;
}

}  // namespace mervane
