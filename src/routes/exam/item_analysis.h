// Item analysis as learning platforms show it, over an exam's handed-in papers.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/rows.h"

namespace mervane {

// One handed-in paper's answer to the question, and the paper's total score.
struct ItemAnswer {
  std::u16string Answer;
  int32_t PaperScore = 0;
};

struct ItemStats {
  std::array<int32_t, kOptionCount> Chosen{};  // answers holding each letter A..J
  int32_t Blank = 0, Correct = 0, Papers = 0;
  double Facility = 0;  // share correct
  // Correct share among the upper 27 % of papers by total score minus the
  // share among the lower 27 % (at least one paper each); none under two papers.
  std::optional<double> Discrimination;
};

// Correct is a non-empty answer equal to key, compared exactly; blank is no
// answer. Each option letter counts once per answer ("AC" chose A and C).
ItemStats AnalyseItem(const std::vector<ItemAnswer>& answers, const std::u16string& key);

}  // namespace mervane
