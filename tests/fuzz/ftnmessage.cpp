// An echomail message as a tosser left it in the area, and the door's mark
// file beside the board. The first byte chooses: odd, the rest is a stored
// message, read by the decoder and then taken from the area onto the board;
// even, the rest is the mark file, which must come back as it was read.
// Whatever the bytes, what reaches the board holds no control byte and fits
// its fields.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "board/board.h"
#include "board/echomail.h"
#include "board/ftnmessage.h"
#include "kit.h"
#include "setup/ftnsettings.h"

namespace {
void Message(const uint8_t* data, size_t size) {
  FtnMessage m;
  if (DecodeFtnMessage(data, size, m) == FtnProblem::None)
    FuzzCheck(FuzzPrintable(m.From.View()) && FuzzPrintable(m.To.View()) && FuzzPrintable(m.Line.View()) &&
                  FuzzPrintable(m.DateTime.View()),
              "a control byte in what a message gives the board");

  // The same bytes as the one message of the area, long since written.
  std::error_code ignored;
  std::filesystem::remove_all(FuzzDir() + "area", ignored);
  std::filesystem::remove(FuzzDir() + EchoMarkFileName, ignored);
  std::filesystem::remove(FuzzDir() + BoardFileName, ignored);
  std::filesystem::create_directory(FuzzDir() + "area");
  FuzzWriteFile("area/2.msg", data, size);
  timespec old[2] = {{1700000000, 0}, {1700000000, 0}};
  utimensat(AT_FDCWD, (FuzzDir() + "area/2.msg").c_str(), old, 0);
  FtnSettings = FtnSettingsRecord{};
  FtnSettings.On = true;
  std::strcpy(FtnSettings.Area, (FuzzDir() + "area").c_str());
  FtnSettings.Address = FtnAddress{21, 1, 101, 0};
  FtnSettings.AddressText = "21:1/101";
  FtnSettings.Origin = "Fuzz";
  FuzzCheck(FuzzRun(CreateDefaultBoard) < 0, "no board to take the message onto");
  FuzzCheck(FuzzRun(LoadBoard) < 0, "the door ended while taking a message");
  for (const Posting& p : Board.Postings) {
    FuzzCheck(p.From.Length <= FromMax && p.To.Length <= 24 && p.Date.Length <= DateMax && p.Text.Length <= TextMax,
              "a field longer than its room");
    FuzzCheck(FuzzPrintable(p.From.View()) && FuzzPrintable(p.To.View()) && FuzzPrintable(p.Date.View()) &&
                  FuzzPrintable(p.Text.View()),
              "a control byte in a posting from the network");
  }
  FtnSettings = FtnSettingsRecord{};
}

void Mark(const uint8_t* data, size_t size) {
  EchoMark mark;
  if (!DecodeEchoMark(std::string_view(reinterpret_cast<const char*>(data), size), mark)) return;
  char bytes[EchoMarkRoom];
  size_t n = EncodeEchoMark(mark, bytes);
  EchoMark again;
  FuzzCheck(DecodeEchoMark(std::string_view(bytes, n), again), "a mark written cannot be read back");
  char twice[EchoMarkRoom];
  FuzzCheck(EncodeEchoMark(again, twice) == n && std::string_view(twice, n) == std::string_view(bytes, n),
            "a mark changed on its way through the file");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzNewInput();
  if (size == 0) return 0;
  if (data[0] & 1)
    Message(data + 1, size - 1);
  else
    Mark(data + 1, size - 1);
  return 0;
}
