// One board across BBSes as FTN echomail, with the real tools: Debian's
// crashmail tosses and scans a *.MSG area on a hub and two nodes, binkd
// carries the packets between them on loopback, and the real door runs on
// each node with the area as its SAGEPOST_FTN_AREA.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "harness/expect.h"
#include "harness/ftn.h"
#include "harness/local.h"

namespace {

namespace fs = std::filesystem;

// Where a node's BBS runs the door: its board and the door's mark beside it.
std::string BbsOf(const FtnSystem& s) {
  // Creates the directory on the first call and changes nothing on later ones, so a test can ask
  // for the path at any point.
  std::string dir = s.Dir + "/bbs";
  fs::create_directories(dir);
  return dir;
}
// One log per node, not per door run. NodeOptions hands this path to the door and LogLines reads
// it back, so the line counts in the tests span every visit to that node.
std::string LogOf(const FtnSystem& s) { return s.Dir + "/sagepost.log"; }

// The origin text is built from the node's name, so node "a" signs as "The a BBS". The first test
// expects exactly that in the origin line.
DoorOptions NodeOptions(const FtnSystem& s) {
  DoorOptions o = LocalLogonOptions();
  o.Env = {{"SAGEPOST_FTN_AREA", s.Area}, {"SAGEPOST_FTN_ADDRESS", s.Address},
           {"SAGEPOST_FTN_ORIGIN", "The " + s.Name + " BBS"}, {"SAGEPOST_LOG", LogOf(s)}};
  return o;
}

// A local logon on the node's board, at the add question.
bool LogOnAtNode(Door& door, const FtnSystem& s, const std::string& name) {
  door.Dir = BbsOf(s);  // every door of the node shares the one board
  return StartLocalLogon(door, name, NodeOptions(s));
}

// The whole dialogue for one posting to ALL, back to the add question.
bool Post(Door& door, const std::string& name, const std::string& text) {
  // Expects the door at the add question. Each key is sent after its prompt has been seen, so a
  // false return means the dialogue stopped at that step and the screen still shows where.
  Type(door, Side::Local, "y");
  if (!WaitForText(door, Side::Local, 1, "Do you want to use your Name")) return false;
  // "n" picks the name over the alias, so the posting carries the logon name that the tests look
  // for as its author.
  Type(door, Side::Local, "n");
  if (!WaitForText(door, Side::Local, 3, "Who should I address this to")) return false;
  // A bare Enter takes the default addressee, which the first test finds as "ALL" in the stored
  // message.
  Type(door, Side::Local, "\r");
  if (!WaitForText(door, Side::Local, 1, "Please Enter Your Words of Wisdom")) return false;
  Type(door, Side::Local, text + "\r");
  if (!WaitForText(door, Side::Local, 12, "Is what you want")) return false;
  Type(door, Side::Local, "y");
  // Seeing the add question again, with the caller's name in it, is the sign that the posting went
  // through. Leave can follow directly, as it needs this same prompt.
  if (!WaitForText(door, Side::Local, 22, "Would You like to Add, " + name)) return false;
  Settle(door, 150);
  return true;
}

// Call it at the add question, where "n" declines and ends the door. True means an exit code of 0,
// so a door that ends with an error fails the test too.
bool Leave(Door& door) {
  Type(door, Side::Local, "n");
  return WaitExit(door) == 0;
}

// Compares the whole text, colour codes included: "Hello `$from `%A" counts, while the "Hello from
// A" seen on a screen would not.
int Count(const std::vector<BoardPosting>& board, const std::string& text) {
  int n = 0;
  for (const BoardPosting& p : board) n += p.Text == text;
  return n;
}

// Returns the matching lines in file order. A log that does not exist gives an empty list, because
// the first getline fails.
std::vector<std::string> LogLines(const FtnSystem& s, const std::string& containing) {
  std::vector<std::string> found;
  std::ifstream in(LogOf(s));
  for (std::string line; std::getline(in, line);)
    if (line.find(containing) != std::string::npos) found.push_back(line);
  return found;
}

// Reads a little-endian 16-bit value: the bytes 00 01 give 0x0100. The casts to uint8_t keep a
// byte above 0x7F from being sign-extended into the upper half. There is no range check, so the
// caller must know that at + 1 lies inside the message.
uint16_t Word(const std::string& m, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(m[at]) | static_cast<uint8_t>(m[at + 1]) << 8);
}
// Text in a fixed-width field, cut at its first NUL. A field filled to the last byte has no NUL;
// find then returns npos and all of it is kept. An offset beyond the end of the message makes
// substr throw.
std::string Field(const std::string& m, size_t at, size_t room) {
  std::string f = m.substr(at, room);
  return f.substr(0, f.find('\0'));
}

// A message as another BBS's door or editor leaves it for the tosser to
// export: local, not yet sent.
void WriteLocalMessage(const FtnSystem& s, uint32_t number, const std::string& from, const std::string& text,
                       const std::string& serial) {
  FtnStored m;
  m.From = from;
  m.To = "All";
  // The local bit alone. The sent bit, 0x0008, stays clear, which leaves the message for the
  // tosser to export.
  m.Attribute = 0x0100;
  // The literal is split before CHRS because a hex escape takes every hex digit that follows: in
  // "\x01CHRS" the C would become part of the character code. MSGID needs no split, as M is no hex
  // digit.
  m.Body = "\x01MSGID: " + s.Address + " " + serial + "\r\x01" "CHRS: CP437 2\r" + text + "\r\r--- Editor\r * Origin: " +
           s.Name + " (" + s.Address + ")\r";
  // The temporary stream is closed at the end of the statement, so the file is complete before any
  // tool is run on the area.
  std::ofstream(s.Area + "/" + std::to_string(number) + ".msg", std::ios::binary) << FtnStoredBytes(m);
}

class FtnNetworkTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a machine without the tools reports
  // what is missing instead of failing somewhere inside a toss.
  void SetUp() override {
    std::string missing = FtnToolsMissing();
    ASSERT_TRUE(missing.empty()) << missing;
  }
};

// Follows a posting from A to B and an answer back to A. On the way it checks the stored message,
// the sent mark, the board and screen at each end, and that A does not import its own message.
TEST_F(FtnNetworkTest, APostingOnOneNodeReachesTheOtherAndBack) {
  FtnNetwork net;
  const FtnSystem& a = net.Nodes[0];
  const FtnSystem& b = net.Nodes[1];
  {
    Door door;
    ASSERT_TRUE(LogOnAtNode(door, a, "Alice Able")) << ScreenDump(door.Local.View);
    ASSERT_TRUE(Post(door, "Alice Able", "Hello `$from `%A")) << ScreenDump(door.Local.View);
    ASSERT_TRUE(Leave(door));
  }

  // The message as crashmail will read it: the next free number, local and
  // unsent, and the body's kludges, text, tear and origin lines.
  ASSERT_EQ(FtnMessageNumbers(a.Area), std::vector<uint32_t>{2});
  std::string m = FtnReadWhole(a.Area + "/2.msg");
  // The header takes 190 bytes and the body starts right after it. This check comes first because
  // the reads below use fixed offsets up to there.
  ASSERT_GT(m.size(), 190u);
  EXPECT_EQ(Field(m, 0, 36), "Alice Able");
  EXPECT_EQ(Field(m, 36, 36), "ALL");
  EXPECT_EQ(Field(m, 72, 72), "Words of Wisdom");
  // Day and hour are fixed, while the last digit of the minute and the seconds are open. The door
  // thus has from 10:00:00 to 10:09:59 to write the message.
  EXPECT_TRUE(std::regex_match(Field(m, 144, 20), std::regex("21 Dec 25  10:0\\d:\\d\\d"))) << Field(m, 144, 20);
  EXPECT_EQ(Word(m, 186), 0x0100) << "Local, nothing else";
  // The trailing NUL stays in the string and the pattern ends with it. regex_match must cover the
  // whole body, so an extra line or a missing terminator fails the test.
  std::string body = m.substr(190);
  EXPECT_TRUE(std::regex_match(body, std::regex("\x01MSGID: 21:1/101 [0-9a-f]{8}\r\x01" "CHRS: CP437 2\r\x01TZUTC: "
                                                "-?\\d{4}\rHello `\\$from `%A\r\r--- SAGE-Post v2\\.2\r"
                                                " \\* Origin: The a BBS \\(21:1/101\\)\r\\x00")))
      << body;

  ASSERT_TRUE(FtnCarry(net, a, b)) << FtnLogs(net);
  // Masks out the one bit of interest, so other attribute bits that the tosser may change do not
  // matter.
  EXPECT_EQ(Word(FtnReadWhole(a.Area + "/2.msg"), 186) & 0x0008, 0x0008) << "the tosser sent it\n" << FtnLogs(net);
  ASSERT_EQ(FtnMessageNumbers(b.Area).size(), 1u) << FtnLogs(net);

  {
    Door door;
    ASSERT_TRUE(LogOnAtNode(door, b, "Bob Baker")) << ScreenDump(door.Local.View);
    Screen& s = door.Local.View;
    // The screen shows the text without its colour codes; the stored posting checked below still
    // has them.
    int row = FindRow(s, "Hello from A");
    ASSERT_NE(row, 0) << "A's posting is on B's board\n" << ScreenDump(s);
    EXPECT_NE(FindOnRow(s, row - 1, "From: Alice Able"), 0) << "its author above it\n" << ScreenDump(s);
    auto board = ParseBoard(ReadFile(door, "SAGEPOST.DTA"));
    // The board holds nine postings both here and after A's next visit, so its size does not
    // reveal an arrival. The newest posting is the last one, at index 8.
    ASSERT_EQ(board.size(), 9u);
    EXPECT_EQ(board[8].From, "Alice Able");
    EXPECT_EQ(board[8].To, "ALL");
    EXPECT_EQ(board[8].Date, TestDate);
    EXPECT_EQ(board[8].Text, "Hello `$from `%A") << "colour codes travel as they are";
    ASSERT_TRUE(Post(door, "Bob Baker", "Greetings from B")) << ScreenDump(s);
    ASSERT_TRUE(Leave(door));
  }
  EXPECT_EQ(LogLines(b, "posting taken from 21:1/101").size(), 1u);

  ASSERT_TRUE(FtnCarry(net, b, a)) << FtnLogs(net);
  {
    Door door;
    ASSERT_TRUE(LogOnAtNode(door, a, "Alice Able")) << ScreenDump(door.Local.View);
    auto board = ParseBoard(ReadFile(door, "SAGEPOST.DTA"));
    ASSERT_EQ(board.size(), 9u);
    EXPECT_EQ(board[8].From, "Bob Baker");
    EXPECT_EQ(board[8].Text, "Greetings from B");
    // A's message still lies in the area as 2.msg when A's board is loaded again. Taking it in a
    // second time would make this count 2.
    EXPECT_EQ(Count(board, "Hello `$from `%A"), 1) << "A's own posting is not taken back from the area";
    EXPECT_NE(FindRow(door.Local.View, "Greetings from B"), 0) << ScreenDump(door.Local.View);
    ASSERT_TRUE(Leave(door));
  }
  // Bob's answer is the single import on A. The search leaves out the address so that an import of
  // A's own message would be counted as well.
  EXPECT_EQ(LogLines(a, "posting taken from").size(), 1u);
  EXPECT_EQ(LogLines(a, "posting sent to the echomail area as 2.msg").size(), 1u);
}

// Keeps the bytes of one packet and feeds them to B's tosser again, once before the door's first
// visit and once after it. This covers copies met in a single load as well as a copy of something
// already taken.
TEST_F(FtnNetworkTest, APacketTossedTwiceIsOnePosting) {
  // The node's tosser keeps every copy: the door alone must know it.
  FtnNetworkOptions options;
  options.NodeDupeMode = "IGNORE";
  FtnNetwork net(options);
  const FtnSystem& a = net.Nodes[0];
  const FtnSystem& b = net.Nodes[1];
  WriteLocalMessage(a, 2, "Alice Able", "Said once", "00000001");
  // The legs are run one by one and stop before B's toss, while the packet is still in B's inbound
  // directory and can be copied.
  ASSERT_TRUE(FtnScan(a) && FtnPoll(net, a) && FtnToss(net.Hub) && FtnPoll(net, b)) << FtnLogs(net);
  auto packets = FtnPackets(b.Inbound);
  ASSERT_EQ(packets.size(), 1u) << FtnLogs(net);
  std::string packet = FtnReadWhole(packets[0]);
  ASSERT_TRUE(FtnToss(b)) << FtnLogs(net);
  // Named as a mailer names packets (eight hex digits), or the tosser leaves it.
  std::ofstream(b.Inbound + "/0badcafe.pkt", std::ios::binary) << packet;
  ASSERT_TRUE(FtnToss(b)) << FtnLogs(net);
  // Without two copies in the area, the count of 1 below would say nothing about the door.
  ASSERT_EQ(FtnMessageNumbers(b.Area).size(), 2u) << "the tosser kept both copies\n" << FtnLogs(net);

  {
    Door door;
    ASSERT_TRUE(LogOnAtNode(door, b, "Bob Baker")) << ScreenDump(door.Local.View);
    EXPECT_EQ(Count(ParseBoard(ReadFile(door, "SAGEPOST.DTA")), "Said once"), 1);
    ASSERT_TRUE(Leave(door));
  }
  // A third copy after the door took the first.
  std::ofstream(b.Inbound + "/0badf00d.pkt", std::ios::binary) << packet;
  ASSERT_TRUE(FtnToss(b)) << FtnLogs(net);
  ASSERT_EQ(FtnMessageNumbers(b.Area).size(), 3u) << FtnLogs(net);
  {
    Door door;
    ASSERT_TRUE(LogOnAtNode(door, b, "Bob Baker")) << ScreenDump(door.Local.View);
    EXPECT_EQ(Count(ParseBoard(ReadFile(door, "SAGEPOST.DTA")), "Said once"), 1);
    ASSERT_TRUE(Leave(door));
  }
  // Covers both visits: three copies reached the area and one import was logged.
  EXPECT_EQ(LogLines(b, "posting taken from").size(), 1u);
}

TEST_F(FtnNetworkTest, TwoDoorsLoadingAtOnceTakeAPostingOnce) {
  FtnNetwork net;
  const FtnSystem& a = net.Nodes[0];
  const FtnSystem& b = net.Nodes[1];
  WriteLocalMessage(a, 2, "Alice Able", "Only once please", "00000002");
  ASSERT_TRUE(FtnCarry(net, a, b)) << FtnLogs(net);

  Door one, two;
  // Both doors share one directory and so one board, which is why the configuration is written
  // once, through the first door.
  one.Dir = two.Dir = BbsOf(b);
  WriteConfig(one, "sagepost.cfg");
  // Started without the logon helper, so that both doors can be held at the name prompt and
  // released together.
  StartDoor(one, NodeOptions(b));
  StartDoor(two, NodeOptions(b));
  ASSERT_TRUE(WaitForText(one, Side::Local, 0, "Please enter your name: ")) << ScreenDump(one.Local.View);
  ASSERT_TRUE(WaitForText(two, Side::Local, 0, "Please enter your name: ")) << ScreenDump(two.Local.View);
  // Both names at once: both doors load the board together.
  Type(one, Side::Local, "Caller One\r");
  Type(two, Side::Local, "Caller Two\r");
  ASSERT_TRUE(WaitForText(one, Side::Local, 22, "Would You like to Add, Caller One")) << ScreenDump(one.Local.View);
  ASSERT_TRUE(WaitForText(two, Side::Local, 22, "Would You like to Add, Caller Two")) << ScreenDump(two.Local.View);
  Settle(one, 150);
  Settle(two, 150);
  // Either door could be used for reading the file, as both point at the same directory.
  EXPECT_EQ(Count(ParseBoard(ReadFile(one, "SAGEPOST.DTA")), "Only once please"), 1);
  for (Door* d : {&one, &two}) {
    int shown = 0;
    // Adds one for each row that shows the text. Both doors must show it exactly once, including
    // the one that did not import it.
    for (int row = 1; row <= 25; ++row) shown += FindOnRow(d->Local.View, row, "Only once please") != 0;
    EXPECT_EQ(shown, 1) << ScreenDump(d->Local.View);
  }
  EXPECT_TRUE(Leave(one));
  EXPECT_TRUE(Leave(two));
  EXPECT_EQ(LogLines(b, "posting taken from").size(), 1u);
}

// Applies the pairs in order, each to the result of the one before. The search resumes behind the
// inserted text, so a replacement that contains its own pattern is not replaced again. The pattern
// must not be empty, as an empty one matches at every position and the loop would not end.
std::string Replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& changes) {
  for (const auto& [from, to] : changes)
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  return text;
}

// The examples a sysop starts from, their paths moved into node A of the
// test network and the uplink made the test's hub: crashmail and binkd take
// them, and the event script sends a posting out through the hub to B.
TEST_F(FtnNetworkTest, TheExamplesAreWhatTheToolsTake) {
  FtnNetwork net;
  const FtnSystem& a = net.Nodes[0];
  const FtnSystem& b = net.Nodes[1];
  const std::string examples = std::string(SAGEPOST_SOURCE_DIR) + "/examples/ftn/";
  const std::string spool = a.Dir + "/spool", logs = a.Dir + "/logs";
  const std::vector<std::pair<std::string, std::string>> changes = {
      {"/var/spool/ftn", spool},
      {"/var/log/ftn", logs},
      {"/etc/crashmail/crashmail.prefs", a.Dir + "/example.prefs"},
      {"hub.example.net:24554", "127.0.0.1:" + std::to_string(net.Port)},
      {"fsxnet", "testnet"},  // the test hub's domain
      {"\"secret\"", "\"\""},   // and no passwords
      {" secret", " -"},
  };
  for (const char* d : {"inb/insecure", "inb/partial", "outb", "tmp", "msg/wisdom", "msg/bad"})
    fs::create_directories(spool + "/" + d);
  fs::create_directories(logs);
  std::ofstream(a.Dir + "/example.prefs") << Replaced(FtnReadWhole(examples + "crashmail.prefs"), changes);
  std::ofstream(a.Dir + "/example-binkd.cfg") << Replaced(FtnReadWhole(examples + "binkd.cfg"), changes);

  // Same node and address, but another area: WriteLocalMessage takes its directory from Area and
  // the MSGID from Address, so the message still comes from A.
  FtnSystem example = a;
  example.Area = spool + "/msg/wisdom";
  WriteLocalMessage(example, 2, "Alice Able", "Out by the book", "00000003");
  // This one script run stands in for A's scan and poll. The environment points it at the
  // rewritten configurations, and it must end with 0.
  ASSERT_EQ(FtnRunScript(a, {examples + "ftn-poll"},
                         {{"CRASHMAIL_PREFS", a.Dir + "/example.prefs"},
                          {"BINKD_CFG", a.Dir + "/example-binkd.cfg"},
                          {"UPLINK", net.Hub.Address}}),
            0)
      << FtnLogs(net);
  ASSERT_TRUE(FtnToss(net.Hub) && FtnPoll(net, b) && FtnToss(b)) << FtnLogs(net);
  auto numbers = FtnMessageNumbers(b.Area);
  ASSERT_EQ(numbers.size(), 1u) << FtnLogs(net);
  // The tosser chose the number, so the file name is taken from the listing.
  EXPECT_NE(FtnReadWhole(b.Area + "/" + std::to_string(numbers[0]) + ".msg").find("Out by the book"),
            std::string::npos);
}

// Without the tools: what a broken area does to the door, and the set-up
// reports for a wrong configuration.
struct AreaOnly {
  std::string Root, Area, Bbs;
  AreaOnly() {
    // mkdtemp writes the final name into its argument, so this has to be a writable array.
    char tmpl[] = "/tmp/sagepost-area-XXXXXX";
    Root = mkdtemp(tmpl);
    Area = Root + "/area";
    Bbs = Root + "/bbs";
    fs::create_directories(Area);
    fs::create_directories(Bbs);
  }
  ~AreaOnly() {
    std::error_code ec;
    // The error_code overload is used because a destructor must not throw. With SAGEPOST_E2E_KEEP
    // set, the directory stays for inspection.
    if (!std::getenv("SAGEPOST_E2E_KEEP")) fs::remove_all(Root, ec);
  }
  void Put(uint32_t n, const std::string& bytes) const {
    std::ofstream(Area + "/" + std::to_string(n) + ".msg", std::ios::binary) << bytes;
  }
  // An hour old: no tosser is writing it any more.
  void Age(const std::string& name) const {
    timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    // Sets the times by path without opening anything, so it also works on the FIFO and the
    // directory among the broken messages. Call it after the last write, which would make the file
    // new again.
    utimensat(AT_FDCWD, (Area + "/" + name).c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  DoorOptions Options() const {
    DoorOptions o = LocalLogonOptions();
    // The address differs from the 21:1/103 that the test message comes from, so that message is
    // foreign to this node.
    o.Env = {{"SAGEPOST_FTN_AREA", Area}, {"SAGEPOST_FTN_ADDRESS", "21:1/102"}, {"SAGEPOST_LOG", Root + "/log"}};
    return o;
  }
  std::vector<std::string> Log(const std::string& containing) const {
    std::vector<std::string> found;
    std::ifstream in(Root + "/log");
    for (std::string line; std::getline(in, line);)
      if (line.find(containing) != std::string::npos) found.push_back(line);
    return found;
  }
};

std::string NetworkMessage(const std::string& from, const std::string& text, const std::string& msgid) {
  FtnStored m;
  m.From = from;
  m.To = "All";
  m.Body = "\x01MSGID: " + msgid + "\r" + text + "\r\r--- \r * Origin: Elsewhere (21:1/103)\rSEEN-BY: 1/100\r";
  return FtnStoredBytes(m);
}

// The first visit takes 7.msg and reports 2.msg to 6.msg. 8.msg is still fresh then and is aged
// afterwards, so the second visit reports it. One log serves both visits, which shows that no
// report is repeated.
TEST(FtnArea, BrokenMessagesArePassedOverOnceAndTheDoorRuns) {
  AreaOnly area;
  std::string good = NetworkMessage("Carol Cole", "Still here", "21:1/103 0000000a");
  area.Put(2, std::string(100, 'x'));                  // shorter than a header
  // The last byte is the terminating NUL that NetworkMessage's result ends with.
  area.Put(3, good.substr(0, good.size() - 1));        // no NUL at its end
  // The padding alone is 71680 bytes, above the limit of 65536 whatever the length of the message
  // before it.
  area.Put(4, good + std::string(70 * 1024, 'z'));     // longer than 64 kB
  fs::create_directory(area.Area + "/5.msg");          // no file at all
  mkfifo((area.Area + "/6.msg").c_str(), 0644);        // would never end
  area.Put(7, good);
  area.Put(8, "");  // a tosser still at it: judged later
  for (const char* name : {"2.msg", "3.msg", "4.msg", "5.msg", "6.msg", "7.msg"}) area.Age(name);

  for (int visit = 1; visit <= 2; ++visit) {
    SCOPED_TRACE("visit " + std::to_string(visit));
    Door door;
    door.Dir = area.Bbs;
    ASSERT_TRUE(StartLocalLogon(door, "Dan Dee", area.Options())) << ScreenDump(door.Local.View);
    EXPECT_NE(FindRow(door.Local.View, "Still here"), 0) << ScreenDump(door.Local.View);
    EXPECT_TRUE(Leave(door));
    EXPECT_EQ(Count(ParseBoard(ReadFile(door, "SAGEPOST.DTA")), "Still here"), 1);
    // Aged between the visits, the empty file no longer passes for one being written and must be
    // reported on the second.
    if (visit == 1) area.Age("8.msg");
  }
  // Each broken message told once, with what is wrong with it.
  const std::pair<const char*, const char*> told[] = {
      {"2.msg", "shorter than a message header"},
      {"3.msg", "no end"},
      {"4.msg", "longer than 64 kB"},
      {"5.msg", "cannot be read"},
      {"6.msg", "cannot be read"},
      {"8.msg", "shorter than a message header"},
  };
  for (auto [name, why] : told) {
    auto lines = area.Log(std::string("echomail: ") + name + " in the area is passed over");
    ASSERT_EQ(lines.size(), 1u) << name;
    EXPECT_NE(lines[0].find(why), std::string::npos) << lines[0];
  }
  // One import over two visits: the second finds the posting already on the board.
  EXPECT_EQ(area.Log("posting taken from 21:1/103 (7.msg)").size(), 1u);
}

TEST(FtnArea, AWrongSettingIsASetUpReport) {
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Env;
    const char* Report;
  };
  AreaOnly area;
  // The last report stops at the equals sign, because the path after it lies in a temporary
  // directory with a new name each run.
  const Case cases[] = {
      {"NoAddress", {{"SAGEPOST_FTN_AREA", area.Area}},
       "■ ERROR: SAGEPOST_FTN_AREA needs this BBS's address in SAGEPOST_FTN_ADDRESS"},
      {"NoNode", {{"SAGEPOST_FTN_AREA", area.Area}, {"SAGEPOST_FTN_ADDRESS", "21:1"}},
       "■ ERROR: Malformed FTN address SAGEPOST_FTN_ADDRESS=21:1"},
      {"Words", {{"SAGEPOST_FTN_AREA", area.Area}, {"SAGEPOST_FTN_ADDRESS", "21:1/101 hub"}},
       "■ ERROR: Malformed FTN address SAGEPOST_FTN_ADDRESS=21:1/101 hub"},
      {"NoArea", {{"SAGEPOST_FTN_AREA", area.Root + "/none"}, {"SAGEPOST_FTN_ADDRESS", "21:1/101"}},
       "■ ERROR: The echomail area is not a directory: SAGEPOST_FTN_AREA="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Door door;
    WriteConfig(door, "sagepost.cfg");
    DoorOptions o = LocalLogonOptions();
    // Replaces the environment list as a whole, so a case that leaves out the address really runs
    // without it.
    o.Env = c.Env;
    StartDoor(door, o);
    EXPECT_TRUE(WaitForText(door, Side::Local, 0, c.Report)) << ScreenDump(door.Local.View);
    // A wrong setting ends the door with exit code 0, so the report on the screen is what tells it
    // from a normal end.
    EXPECT_EQ(WaitExit(door), 0);
    EXPECT_EQ(FindRow(door.Local.View, "Please enter your name"), 0) << "nothing is asked first";
  }
}

}  // namespace
