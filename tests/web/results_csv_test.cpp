// CSV records as RFC 4180 writes them.
#include "web/results_csv.h"

#include <gtest/gtest.h>

using namespace mervane;

TEST(ResultsCsv, FieldsAreQuotedOnlyWhenTheyHoldASeparatorAQuoteOrALineBreak) {
  EXPECT_EQ(CsvRecord({"s1", "Ann", "10"}), "s1,Ann,10\r\n");
  EXPECT_EQ(CsvRecord({"Doe, Jo", "say \"hi\"", "a\nb", "c\rd", ""}),
            "\"Doe, Jo\",\"say \"\"hi\"\"\",\"a\nb\",\"c\rd\",\r\n");
  EXPECT_EQ(CsvRecord({"Zoë 张"}), "Zoë 张\r\n");
  EXPECT_EQ(CsvRecord({}), "\r\n");
}
