// What the board's tests add to the door fixture: a scratch directory as the
// door's working directory, a clock that runs on so a wait with no key left
// ends instead of hanging, and screen rows painted for comparison.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door_fixture.h"

class BoardTest : public DoorTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Dir;  // the current directory during the test

 private:
  std::string OldDir;
};

// Characters (CP437 bytes) and attributes of a screen row.
std::string RowText(int row, int from = 1, int to = 80);
std::vector<int> RowAttributes(int row, int from = 1, int to = 80);

// Bytes of a file in the current directory; empty when it cannot be read.
std::vector<uint8_t> FileBytes(const char* name);
void PutFileBytes(const char* name, const std::vector<uint8_t>& bytes);

// Expected screen rows built piece by piece: characters with their attribute.
struct Painted {
  std::string Chars;
  std::vector<int> Attrs;
  Painted& Put(std::string_view s, int attr) {
    Chars += s;
    Attrs.insert(Attrs.end(), s.size(), attr);
    return *this;
  }
  Painted& Put(const Painted& p) {
    Chars += p.Chars;
    Attrs.insert(Attrs.end(), p.Attrs.begin(), p.Attrs.end());
    return *this;
  }
  Painted& Repeat(char c, int n, int attr) { return Put(std::string(n > 0 ? n : 0, c), attr); }
};

// Checks the row from column 1 against what was painted.
void ExpectRow(int row, const Painted& p);
