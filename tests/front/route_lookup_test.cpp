#include <gtest/gtest.h>

#include <string>

#include "front/route_table.h"

using namespace mervane;

namespace {
void Nothing(RouteContext&, ParsedRequest&) {}
const RouteEntry kRows[] = {
    {"/Pad/GetOrderList", Nothing, RouteAccess::Account, true, false},
    {"/Pad/GetOrder", Nothing, RouteAccess::Account, true, false},
    {"/Exam/GetNowTime", Nothing, RouteAccess::Open, false, false, false, nullptr, false, kServedToTablets},
    {"/Exam/GetNowTime", Nothing, RouteAccess::Open, false, false, false, nullptr, false, kServedToBrowsers},
    {"/", Nothing, RouteAccess::Open, false, false},
    {"/Pad/GetOrder", Nothing, RouteAccess::Staff, true, false},  // never reached: the first row wins
};
}  // namespace

// Whole, exact, case-sensitive paths; a row's prefix or extension is no match.
TEST(FindRoute, MatchesTheWholePathOnItsListener) {
  struct Case {
    std::string path;
    uint8_t listener;
    int row;  // -1: none
  } cases[] = {
      {"/Pad/GetOrderList", kServedToTablets, 0},
      {"/Pad/GetOrder", kServedToBrowsers, 1},
      {"/Pad/GetOrderLis", kServedToTablets, -1},
      {"/Pad/GetOrderListX", kServedToTablets, -1},
      {"/pad/getorderlist", kServedToTablets, -1},
      {"/Exam/GetNowTime", kServedToTablets, 2},
      {"/Exam/GetNowTime", kServedToBrowsers, 3},
      {std::string("/Pad/GetOrder\0List", 18), kServedToTablets, -1},
      {std::string("/Pad/GetOrder\0", 14), kServedToTablets, -1},
      {"/", kServedToTablets, 4},
      {"", kServedToTablets, -1},
  };
  const RouteIndex index(kRows);
  for (const Case& c : cases) {
    const RouteEntry* found = FindRoute(kRows, c.path, c.listener);
    EXPECT_EQ(found ? found - kRows : -1, c.row) << c.path;
    EXPECT_EQ(index.Find(c.path, c.listener), found) << c.path;
  }
}
