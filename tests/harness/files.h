// The door's working directory: configuration, drop files and the board file.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "harness/door.h"

// Relative to the door's working directory.
void WriteFile(const Door& door, const std::string& name, std::string_view bytes);
std::string ReadFile(const Door& door, const std::string& name);
bool FileThere(const Door& door, const std::string& name);
// A DOS text file: the lines joined with CR LF, a CR LF after the last.
void WriteTextFile(const Door& door, const std::string& name, const std::vector<std::string>& lines);
// The five-line configuration of a BBS type, drop-file directory and locked speed.
void WriteConfig(const Door& door, const std::string& name, const std::string& bbsType = "GAP",
                 const std::string& dropDir = ".", long lockedSpeed = 0);
void CopyIntoDoor(const Door& door, const std::string& from, const std::string& name);
// A shell script beside the working directory (in door.Root), executable;
// its absolute path, for COMSPEC and the like.
std::string WriteScript(const Door& door, const std::string& name, const std::string& body);

// The board file: nine postings of four length-prefixed fields, 152 bytes each.
constexpr size_t BoardFileSize = 1368;
constexpr size_t PostingSize = 152;
struct BoardPosting {
  std::string From, To, Date, Text;
};
// Empty unless the bytes are exactly one board.
std::vector<BoardPosting> ParseBoard(std::string_view bytes);
// The 1368 bytes of nine postings; missing postings are empty, room past a field is zero.
std::string MakeBoard(const std::vector<BoardPosting>& postings);

#ifdef SAGEPOST_SOURCE_DIR
// The configuration the door ships with.
inline void WriteExampleConfig(const Door& door, const std::string& name = "sagepost.cfg") {
  CopyIntoDoor(door, std::string(SAGEPOST_SOURCE_DIR) + "/examples/sagepost.cfg", name);
}
#endif
