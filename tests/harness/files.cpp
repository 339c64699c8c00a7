#include "harness/files.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {
// Field offsets and maxima within one posting.
struct Field {
  size_t Offset, Max;
};
constexpr Field Fields[4] = {{0, 32}, {33, 32}, {66, 9}, {76, 75}};

std::string Path(const Door& door, const std::string& name) { return door.Dir + "/" + name; }
}  // namespace

void WriteFile(const Door& door, const std::string& name, std::string_view bytes) {
  std::ofstream out(Path(door, name), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + Path(door, name));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const Door& door, const std::string& name) {
  std::ifstream in(Path(door, name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool FileThere(const Door& door, const std::string& name) { return std::filesystem::exists(Path(door, name)); }

void WriteTextFile(const Door& door, const std::string& name, const std::vector<std::string>& lines) {
  std::string text;
  for (auto& line : lines) text += line + "\r\n";
  WriteFile(door, name, text);
}

void WriteConfig(const Door& door, const std::string& name, const std::string& bbsType, const std::string& dropDir,
                 long lockedSpeed) {
  WriteTextFile(door, name, {bbsType, dropDir, "", "", std::to_string(lockedSpeed)});
}

std::string WriteScript(const Door& door, const std::string& name, const std::string& body) {
  std::string path = door.Root + "/" + name;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out << "#!/bin/sh\n" << body;
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                         std::filesystem::perms::group_exec);
  return path;
}

void CopyIntoDoor(const Door& door, const std::string& from, const std::string& name) {
  std::ifstream in(from, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + from);
  WriteFile(door, name, std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
}

std::vector<BoardPosting> ParseBoard(std::string_view bytes) {
  std::vector<BoardPosting> board;
  if (bytes.size() != BoardFileSize) return board;
  for (size_t k = 0; k < 9; ++k) {
    std::string_view p = bytes.substr(k * PostingSize, PostingSize);
    std::string fields[4];
    for (int f = 0; f < 4; ++f) {
      size_t len = static_cast<unsigned char>(p[Fields[f].Offset]);
      fields[f] = std::string(p.substr(Fields[f].Offset + 1, std::min(len, Fields[f].Max)));
    }
    board.push_back({fields[0], fields[1], fields[2], fields[3]});
  }
  return board;
}

std::string MakeBoard(const std::vector<BoardPosting>& postings) {
  std::string bytes(BoardFileSize, '\0');
  for (size_t k = 0; k < 9 && k < postings.size(); ++k) {
    const std::string* fields[4] = {&postings[k].From, &postings[k].To, &postings[k].Date, &postings[k].Text};
    for (int f = 0; f < 4; ++f) {
      size_t len = std::min(fields[f]->size(), Fields[f].Max);
      size_t at = k * PostingSize + Fields[f].Offset;
      bytes[at] = static_cast<char>(len);
      bytes.replace(at + 1, len, fields[f]->substr(0, len));
    }
  }
  return bytes;
}
