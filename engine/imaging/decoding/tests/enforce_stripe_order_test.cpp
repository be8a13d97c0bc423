#include "engine/imaging/decoding/EnforceStripeOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quarra {
namespace {

StripePeak Stripe(int row, float col, float code, float strength, int label = 6) {
  StripePeak p;
  p.row = row;
  p.col = col;
  p.code = code;
  p.strength = strength;
  p.label = static_cast<std::int8_t>(label);
  p.valid = 1;
  return p;
}

std::vector<float> Codes(const std::vector<StripePeak>& list) {
  std::vector<float> out;
  for (const StripePeak& p : list) out.push_back(p.code);
  return out;
}

constexpr std::array<int, 2> kSize{544, 80};

// Twenty stripes of one row whose codes fall from left to right, but for `last`,
// the code of the rightmost one; the rows with many records take another path.
std::vector<StripePeak> LongRow(float last) {
  std::vector<StripePeak> row;
  for (int k = 0; k < 20; ++k) row.push_back(Stripe(3, 10.0f + 20.0f * k, k < 19 ? 240.0f - 6.0f * k : last, 5));
  return row;
}

TEST(EnforceRowOrder, RemovesTheWorstConflictsPerStrength) {
  struct Case {
    const char* name;
    std::vector<StripePeak> row;
    std::vector<float> codes;
  } cases[] = {
      {"in order", {Stripe(3, 10, 40, 5), Stripe(3, 20, 34, 5), Stripe(3, 30, 28, 5)}, {40, 34, 28}},
      {"equal codes, weaker loses", {Stripe(3, 10, 40, 5), Stripe(3, 20, 40, 2)}, {40, -1}},
      {"equal codes, tie removes the left", {Stripe(3, 10, 40, 5), Stripe(3, 20, 40, 5)}, {-1, 40}},
      {"one stripe against two",
       {Stripe(3, 10, 40, 5), Stripe(3, 20, 10, 9), Stripe(3, 30, 28, 5), Stripe(3, 40, 22, 5)},
       {40, -1, 28, 22}},
      {"strength 0 goes first", {Stripe(3, 10, 40, 0), Stripe(3, 20, 46, 1), Stripe(3, 30, 34, 1)}, {-1, 46, 34}},
      {"rows apart do not meet", {Stripe(3, 10, 40, 5), Stripe(4, 20, 46, 5)}, {40, 46}},
      {"a long row in order", LongRow(10), Codes(LongRow(10))},
      {"a long row, its rightmost against all", LongRow(250), Codes(LongRow(-1))},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnforceRowOrder(c.row, kSize);
    EXPECT_EQ(Codes(c.row), c.codes);
    for (const StripePeak& p : c.row) EXPECT_EQ(p.valid, 1);
  }
}

TEST(EnforceRowOrder, HiddenRecordKeepsItsCode) {
  // The label-7 record owns pixel 20 of row 3; the label-6 one there is not checked.
  std::vector<StripePeak> row{Stripe(3, 10, 40, 5), Stripe(3, 20.2f, 52, 9, 6), Stripe(3, 20.7f, 34, 1, 7),
                              Stripe(3, 600, 60, 5), Stripe(-1, 5, 70, 5)};
  EnforceRowOrder(row, kSize);
  EXPECT_EQ(Codes(row), (std::vector<float>{40, 52, 34, 60, 70}));
}

TEST(EnforceStripeOrder, GroupsAreCheckedApart) {
  // Without medium stripes the label-6 group holds only label-6 records: the coarse
  // stripe out of order against them is left alone.
  std::vector<StripePeak> list{Stripe(3, 30, 28, 5, 6), Stripe(3, 10, 16, 5, 0), Stripe(3, 50, 22, 5, 6),
                               Stripe(3, 60, 88, 5, 1), Stripe(3, 70, 22, 5, 6)};
  EnforceStripeOrder(list, kSize);
  ASSERT_EQ(list.size(), 5u);
  std::vector<int> labels;
  for (const StripePeak& p : list) labels.push_back(p.label);
  EXPECT_EQ(labels, (std::vector<int>{0, 1, 6, 6, 6}));
  // The coarse pair conflicts (16 left of 88): the left one of equal ratio goes.
  EXPECT_EQ(list[0].code, -1.0f);
  EXPECT_EQ(list[1].code, 88.0f);
  int kept6 = 0;
  for (int i = 2; i < 5; ++i) kept6 += list[i].code >= 0.0f;
  EXPECT_EQ(kept6, 2);  // of 28, 22, 22 the equal pair loses one
}

TEST(EnforceStripeOrder, LabelsTieAsASortOfTheRecords) {
  // Which of two records of one label, row and code a pass keeps follows their order,
  // so the label sort must leave ties exactly where a sort of the records leaves them.
  // Invalid records are passed over by the order passes; many of them, labels shuffled,
  // take the partitioning sort rather than the insertion sort of short lists.
  std::vector<StripePeak> list;
  for (int k = 0; k < 1001; ++k) {
    StripePeak p = Stripe(k % 7, static_cast<float>(k), static_cast<float>(k), 5, (k * 5 + k / 7) % 7);
    p.valid = 0;
    list.push_back(p);
  }
  std::vector<StripePeak> expected = list;
  std::sort(expected.begin(), expected.end(), [](const StripePeak& a, const StripePeak& b) { return a.label < b.label; });
  EnforceStripeOrder(list, kSize);
  ASSERT_EQ(list.size(), expected.size());
  std::vector<float> columns, expectedColumns;
  for (std::size_t i = 0; i < list.size(); ++i) {
    columns.push_back(list[i].col);
    expectedColumns.push_back(expected[i].col);
  }
  EXPECT_EQ(columns, expectedColumns);
}

}  // namespace
}  // namespace quarra
