// Text: the door's string. At most 255 bytes of code page 437, length first,
// no heap. Everything that would grow past 255 is cut there, as on the BBS.
#pragma once
#include <cstdint>
#include <cstring>
#include <string_view>

constexpr int TextCapacity = 255;

struct Text {
  uint8_t Length = 0;
  // Zeroed, so that a record holding texts is laid out when the door is built
  // instead of written at each start-up (every page written is a node's own).
  char Chars[TextCapacity] = {};

  Text() = default;
  Text(std::string_view s) { Assign(s); }  // NOLINT: texts are written as literals everywhere
  Text(const char* s) : Text(std::string_view(s)) {}

  void Assign(std::string_view s) {
    Length = static_cast<uint8_t>(s.size() > TextCapacity ? TextCapacity : s.size());
    std::memcpy(Chars, s.data(), Length);
  }
  std::string_view View() const { return {Chars, Length}; }
  bool Empty() const { return Length == 0; }
  uint8_t At(int i) const { return static_cast<uint8_t>(Chars[i]); }  // 0-based
  void Clear() { Length = 0; }

  // Found only where a Text takes part, so other strings compare as before.
  friend bool operator==(const Text& a, const Text& b) { return a.View() == b.View(); }
  friend bool operator==(const Text& a, std::string_view b) { return a.View() == b; }
  friend bool operator==(const Text& a, const char* b) { return a.View() == std::string_view(b); }
};


// Appends as much as fits.
inline void Append(Text& t, std::string_view s) {
  size_t room = TextCapacity - t.Length;
  size_t n = s.size() < room ? s.size() : room;
  std::memcpy(t.Chars + t.Length, s.data(), n);
  t.Length = static_cast<uint8_t>(t.Length + n);
}
inline void Append(Text& t, const Text& s) { Append(t, s.View()); }
inline void Append(Text& t, const char* s) { Append(t, std::string_view(s)); }
inline void AppendChar(Text& t, uint8_t c) {
  if (t.Length < TextCapacity) t.Chars[t.Length++] = static_cast<char>(c);
}

// The characters from 0-based position from on; none when from is past the end.
inline std::string_view TextFrom(const Text& t, int from) {
  if (from < 0) from = 0;
  if (from > t.Length) from = t.Length;
  return std::string_view(t.Chars + from, static_cast<size_t>(t.Length - from));
}

// Cuts a text to at most n characters (field maxima of the board and drop files).
inline void CutText(Text& t, int n) {
  if (n < 0) n = 0;
  if (t.Length > n) t.Length = static_cast<uint8_t>(n);
}

// The text without its control bytes (below 0x20, and 0x7F): what a file
// hands the door is shown to callers, where such a byte would act on the
// terminal instead of showing.
Text Printable(const Text& t);

// A decimal number as text: no leading zeros or blanks, a minus sign when negative.
Text NumberText(long long value);

// Right-aligned in a field of width blanks; a wider number takes what it needs.
Text NumberTextPadded(long long value, int width);

// Concatenation of several pieces, for messages.
template <typename... Parts>
Text Concat(const Parts&... parts) {
  Text t;
  (Append(t, parts), ...);
  return t;
}

// A text with a terminating NUL, for the operating system's names.
struct CText {
  char Chars[TextCapacity + 1];
};
inline CText CString(const Text& t) {
  CText c;
  std::memcpy(c.Chars, t.Chars, t.Length);
  c.Chars[t.Length] = '\0';
  return c;
}
