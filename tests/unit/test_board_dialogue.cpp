// The door's dialogue in a local call, typed at the sysop's keyboard: the
// prompts as they show, the posting that reaches the file, the door's end.
#include <gtest/gtest.h>

#include <string>

#include "board/board.h"
#include "board/mainflow.h"
#include "platform/terminal/keyboard.h"
#include "platform/terminal/screen.h"
#include "setup/doorstate.h"
#include "test_board_kit.h"

namespace {

// Screen attributes as ExpectRow compares them: text colour in the low four bits, black background
// above.
constexpr uint8_t LightGreen = 0x0A, LightBlue = 0x09, DarkGrey = 0x08, Grey = 0x07, White = 0x0F,
                  Yellow = 0x0E;

// Queues keys, runs RunDoor through EndInChild and lets the checks look at the screen and memory
// the door leaves. Both ways of ending give exit code 0, so the fake clock's delay tells them
// apart: 500 ms when the door ends by itself, none when F9 ends it.
class Dialogue : public BoardTest {
 protected:
  // Runs the door on the typed keys; the door must end by itself with exit 0.
  // The checks look at what the end left, as the door ends.
  template <typename C>
  void RunToTheEnd(std::string_view keys, C&& checks) {
    Type(keys);
    EXPECT_EQ(EndInChild(RunDoor, [&] {
                EXPECT_EQ(FakeClock::DelayedMilliseconds, 500) << "half a second, then the end";
                checks();
              }),
              0);
  }
  void RunToTheEnd(std::string_view keys) {
    RunToTheEnd(keys, [] {});
  }
  // Runs the door on the typed keys, then the sysop's F9 ends it where it waits.
  template <typename C>
  void RunUntilSysopQuits(std::string_view keys, C&& checks) {
    Type(keys);
    // Queued behind the typed keys, so the door gets to the prompt under test before it meets F9.
    PushExtendedKey(ScanCode::F9);
    EXPECT_EQ(EndInChild(RunDoor, [&] {
                EXPECT_TRUE(FakeClock::DelayedMilliseconds == 0) << "the door ended on its own, not at the sysop's key";
                checks();
              }),
              0);
  }
  // Reads the posting back from the file, not from what memory held. This replaces the global
  // Board, so later checks on Board see the file's contents too.
  Posting Newest() {
    LoadBoard();
    return Board.Postings[PostingCount - 1];
  }
  // Compares characters only, not colours, and stops at row 23: the rows below it are not checked.
  void ExpectBlankFrom(int row) {
    for (; row <= 23; ++row) EXPECT_EQ(RowText(row), std::string(80, ' ')) << "row " << row;
  }
};

// The pieces add up to 50 columns, which is why the clear-screen test expects blanks from column
// 51 on.
Painted NameOrAliasPrompt() {
  return Painted()
      .Put("Do you want to use your ", LightGreen).Put("N", LightBlue).Put("ame or your ", LightGreen)
      .Put("A", LightBlue).Put("lias ", LightGreen).Put("[", DarkGrey).Put("N", Grey).Put("/", White)
      .Put("a", Grey).Put("]", DarkGrey).Put("? ", LightGreen);
}

// The ending is a parameter because the add question has a blank after its question mark and the
// text confirmation has none.
Painted YesNo(const char* end) {
  return Painted().Put("[", DarkGrey).Put("y", Grey).Put("/", White).Put("N", Grey).Put("]", DarkGrey).Put(end, LightGreen);
}

// The keys in order: y adds a posting, n signs with the name, Enter leaves the addressee at ALL, x
// refuses the first text, Y accepts the second, and N declines another posting, which ends the
// door.
TEST_F(Dialogue, PostingIsTakenDownSavedAndShownAtTheBottom) {
  // Enter for the addressee; the first text is turned down and typed again.
  RunToTheEnd("yn\rfirst try\rx`4Red`% words\rYN", [&] {
    EXPECT_EQ(DoorState.ProgramName, "SAGE-Post v2.2");
    // The board drawn again with the new posting last, the question below it.
    EXPECT_EQ(RowText(19, 1, 19), "\xC7\xC4" "From: Test Caller");
    // The codes `4 and `% take no columns on the board; they only switch the colour of what
    // follows.
    ExpectRow(20, Painted().Put("\xBA ", White).Put("Red", 0x04).Put(" words", White));
    Painted question;
    question.Put("Would You like to Add,", LightGreen).Put(" Test Caller ", White);
    question.Put(YesNo("? "));
    ExpectRow(22, question);
    EXPECT_EQ(ScreenWhereY(LocalScreen), 22);
    // The question is 22 + 13 + 5 + 2 = 42 characters wide, so the cursor waits in column 43.
    EXPECT_EQ(ScreenWhereX(LocalScreen), static_cast<int>(question.Chars.size()) + 1);
  });

  Posting p = Newest();
  EXPECT_EQ(p.From, "Test Caller");
  EXPECT_EQ(p.To, "ALL");
  EXPECT_EQ(p.Date, "12/21/25");
  // The file keeps the colour codes as typed; they become colours only when shown.
  EXPECT_EQ(p.Text, "`4Red`% words");
  // The default board's first posting is addressed to SYSOP and the others to ALL, so ALL in front
  // shows that the push moved every posting up one place.
  EXPECT_EQ(Board.Postings[0].To, "ALL") << "the old posting 1 has gone";
  EXPECT_EQ(FileBytes("SAGEPOST.DTA").size(), 1368u);
}

TEST_F(Dialogue, AnythingButYesEndsTheDoor) {
  for (const char* key : {"N", "n", " ", "\r", "q"}) {
    SCOPED_TRACE(std::string("key ") + key);
    // RunToTheEnd expects exactly 500 ms, so each pass has to start counting from zero.
    FakeClock::DelayedMilliseconds = 0;
    RunToTheEnd(key);
  }
  LoadBoard();
  // The default board's last posting has a single blank as its text; anything else here would mean
  // a refused question still saved something.
  EXPECT_EQ(Board.Postings[PostingCount - 1].Text, " ") << "still the default board";
}

TEST_F(Dialogue, AnEmptyBoardFileGetsTheDefaultBoard) {
  // The file exists but holds no bytes. LoadBoard alone ends with code 100 on such a file, so the
  // default board has to be written before the load.
  PutFileBytes("SAGEPOST.DTA", {});
  RunToTheEnd("n", [&] {
    EXPECT_EQ(Board.Postings[0].To, "SYSOP");
    EXPECT_EQ(RowText(3, 1, 18), "\xC7\xC4" "From: Orrin Vale");
  });
  EXPECT_EQ(FileBytes("SAGEPOST.DTA").size(), 1368u);
}

struct AuthorCase {
  const char* Key;
  std::string Alias;
  std::string From;
};
// Prints the key as its number, so that Enter shows as 13 and does not break the line of the
// test's output.
void PrintTo(const AuthorCase& c, std::ostream* os) { *os << "key " << int(c.Key[0]) << ", alias \"" << c.Alias << '"'; }

class AuthorChoice : public Dialogue, public ::testing::WithParamInterface<AuthorCase> {};

TEST_P(AuthorChoice, NameOrAlias) {
  DoorState.Alias.Assign(GetParam().Alias);
  // With Enter as the key, the first Enter answers the name-or-alias prompt and the second one the
  // addressee prompt.
  RunToTheEnd(std::string("Y") + GetParam().Key + "\rtext\ryn");
  EXPECT_EQ(std::string(Newest().From.View()), GetParam().From);
}

// Only a or A with an alias that is not empty signs with the alias; other keys fall back to the
// name. An alias of 40 characters arrives as 32, the room From has in the file.
INSTANTIATE_TEST_SUITE_P(Table, AuthorChoice,
                         ::testing::Values(AuthorCase{"A", "The Handle", "The Handle"},
                                           AuthorCase{"a", "The Handle", "The Handle"},
                                           AuthorCase{"a", "", "Test Caller"},  // no alias: the name
                                           AuthorCase{"a", std::string(40, 'h'), std::string(32, 'h')},
                                           AuthorCase{"n", "The Handle", "Test Caller"},
                                           AuthorCase{"x", "The Handle", "Test Caller"},
                                           AuthorCase{"\r", "The Handle", "Test Caller"}));

// Thirty characters are typed and the first 24, a to x, are kept. The limit is the prompt's, since
// the To field itself has room for 32.
TEST_F(Dialogue, AddresseeIsCutAtTwentyFourCharacters) {
  RunToTheEnd("yn" "abcdefghijklmnopqrstuvwxyz1234" "\rtext\ryn");
  EXPECT_EQ(Newest().To, "abcdefghijklmnopqrstuvwx");
}

TEST_F(Dialogue, NameOrAliasPromptOnAClearScreen) {
  RunUntilSysopQuits("y", [&] {
    ExpectRow(1, NameOrAliasPrompt());
    EXPECT_EQ(RowText(1, 51, 80), std::string(30, ' '));
    ExpectBlankFrom(2);
  });
}

TEST_F(Dialogue, AddresseePromptTwoLinesBelow) {
  RunUntilSysopQuits("yn", [&] {
    ExpectRow(1, NameOrAliasPrompt());
    EXPECT_EQ(RowText(2), std::string(80, ' '));
    Painted prompt;
    prompt.Put("Who should I address this to ", LightGreen).Put("[", DarkGrey).Put("Enter", Grey)
        .Put("=", White).Put("all", Grey).Put("]", DarkGrey).Put(": ", LightGreen);
    ExpectRow(3, prompt);
    // The prompt is 42 characters wide, so typing starts in column 43.
    EXPECT_EQ(ScreenWhereX(LocalScreen), static_cast<int>(prompt.Chars.size()) + 1);
    EXPECT_EQ(ScreenWhereY(LocalScreen), 3);
    ExpectBlankFrom(4);
  });
}

// Rows 1 to 8 as they stand above the text entry, the same at the first asking and after a
// refusal. ExpectRow compares only the painted width, so what follows the text in a row is not
// checked.
void ExpectTextEntryScreen() {
  ExpectRow(1, Painted().Put("    ", LightGreen)
                   .Put("Please Enter Your Words of Wisdom Here For All To Read And Know Now. ", Yellow));
  // Blanks are compared by colour too: the 18 in front are yellow here, while rows 5 and 7 start
  // with light green ones.
  ExpectRow(3, Painted().Repeat(' ', 18, Yellow).Put("If you have learned about ", LightGreen)
                   .Put("C", 1).Put("O", 2).Put("L", 3).Put("O", 4).Put("R", 5).Put("S ", 6)
                   .Put("from ", LightGreen));
  ExpectRow(5, Painted().Repeat(' ', 27, LightGreen).Put("Legend of the Dragon", LightGreen));
  ExpectRow(7, Painted().Repeat(' ', 26, LightGreen).Put("You may use them now.", White));
  for (int row : {2, 4, 6, 8}) EXPECT_EQ(RowText(row), std::string(80, ' ')) << "row " << row;
}

TEST_F(Dialogue, TextIsShownBackWithItsColoursForConfirmation) {
  RunUntilSysopQuits("yn\rHello`1X\r", [&] {
    ExpectTextEntryScreen();
    ExpectRow(9, Painted().Put("Hello`1X", White));  // the echo shows the codes as typed
    EXPECT_EQ(RowText(10), std::string(80, ' '));
    // The closing quote is in colour 1 like the X, because no code after `1 switches the colour
    // back.
    ExpectRow(11, Painted().Put("'Hello", White).Put("X'", 1));
    Painted confirm;
    confirm.Put("Is what you want ", LightGreen);
    confirm.Put(YesNo("?"));
    ExpectRow(12, confirm);
    ExpectBlankFrom(13);
  });
}

// The refused text, its preview and the question must all be gone, with the cursor back at the
// start of row 9.
TEST_F(Dialogue, TurningTheTextDownAsksForItAgain) {
  RunUntilSysopQuits("yn\rfirst\rn", [&] {
    ExpectTextEntryScreen();
    ExpectBlankFrom(9);
    EXPECT_EQ(ScreenWhereX(LocalScreen), 1);
    EXPECT_EQ(ScreenWhereY(LocalScreen), 9);
    EXPECT_EQ(LocalScreen.Attr, White) << "typing shows in white";
  });
}

}  // namespace
