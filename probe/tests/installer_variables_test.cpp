/*
 * Checks how text reaches the installer's variables, which lie one after another in a single block
 * of UTF-16 units. store_installer_args registers the block and the size of one variable, and
 * set_installer_var then writes into whatever was registered last, so each test creates its Block
 * before it writes. Comparing whole variables, filler included, shows a write that runs too far.
 */
#include "probe/InstallerVariables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rigscout {
namespace {

// A variable block filled with '#', so every unit the probe writes (or should not
// write) shows.
struct Block {
  explicit Block(int size) : size(size), units(static_cast<std::size_t>(kInstallerVariableCount) * size, u'#') {
    store_installer_args(size, units.data(), nullptr);
  }
  // Variable n covers the units from n * size up to, not including, (n + 1) * size: with size 6,
  // variable 2 is units 12 to 17.
  std::u16string var(int n) const {
    return std::u16string(units.begin() + n * size, units.begin() + (n + 1) * size);
  }
  int size;
  std::vector<char16_t> units;
};

TEST(InstallerVariables, CopiesCutsAndTerminatesWithinTheVariable) {
  struct Case {
    int size;
    const char* text;
    // Built with an explicit length, because the text contains a zero unit that would otherwise
    // end it early.
    std::u16string expected;  // the whole variable afterwards
  };
  const Case cases[] = {
      {6, "true", std::u16string(u"true\0#", 6)},
      {5, "true", std::u16string(u"true\0", 5)},
      {4, "true", std::u16string(u"tru\0", 4)},
      {1, "true", std::u16string(u"\0", 1)},
      {4, "", std::u16string(u"\0###", 4)},
  };
  for (const Case& c : cases) {
    Block block(c.size);
    set_installer_var(2, c.text);
    EXPECT_EQ(block.var(2), c.expected) << c.text << " in " << c.size;
    EXPECT_EQ(block.var(1), std::u16string(c.size, u'#'));
    EXPECT_EQ(block.var(3), std::u16string(c.size, u'#'));
  }
}

TEST(InstallerVariables, WidensEveryByteAsUnsigned) {
  Block block(8);
  // Bytes from 0x80 up catch a sign extension: as a signed char, 0xe9 would widen to 0xffe9
  // instead of 0x00e9.
  set_installer_var(0, "\x41\x7f\x80\xe9\xff");
  EXPECT_EQ(block.var(0), std::u16string(u"\u0041\u007f\u0080\u00e9\u00ff\0##", 8));
}

TEST(InstallerVariables, WritesOnlyVariablesTheInstallerHas) {
  Block block(4);
  set_installer_var(24, "abc");
  EXPECT_EQ(block.var(24), std::u16string(u"abc\0", 4));
  // Taken after the valid write to 24, the last index, so the three calls below must leave even
  // that text as it is.
  const std::vector<char16_t> before = block.units;
  set_installer_var(25, "abc");
  set_installer_var(-1, "abc");
  set_installer_var(0, nullptr);
  EXPECT_EQ(block.units, before);
}

TEST(InstallerVariables, IgnoresAMissingBlockOrSize) {
  Block block(4);
  const std::vector<char16_t> before = block.units;
  // The constructor has already registered a usable block, so these calls also show that a bad
  // size is not passed over in favour of the earlier good one.
  for (int size : {0, -4}) {
    store_installer_args(size, block.units.data(), nullptr);
    set_installer_var(0, "abc");
  }
  store_installer_args(4, nullptr, nullptr);
  set_installer_var(0, "abc");
  EXPECT_EQ(block.units, before);
}

}  // namespace
}  // namespace rigscout
