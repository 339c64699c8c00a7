// Cursor position reports (ESC [ row ; column R) that the caller's terminal
// sends in answer to ESC [6n, taken out of its input before they could be
// read as keys. Anything else passes on unchanged, in order.
#pragma once
#include <cstdint>

struct CursorReport {
  int Row = 0, Col = 0;
};

struct ReportCatcher {
  enum State : uint8_t { Idle, Esc, Csi, Row, Col };
  State At = Idle;
  uint8_t Held[12] = {};  // ESC [ and at most four digits each side
  int HeldCount = 0;
  int Digits = 0;
  CursorReport Report;
};

// Takes b. Returns how many bytes go on, written to out (room for 13): b,
// or what was held with it when b shows it was no report. A whole report
// returns 0 and sets caught.
inline int CatchReport(ReportCatcher& c, uint8_t b, uint8_t* out, bool& caught, CursorReport& report) {
  caught = false;
  auto hold = [&](ReportCatcher::State next) {
    c.Held[c.HeldCount++] = b;
    c.At = next;
    return 0;
  };
  auto digit = [&](int& field) {
    if (c.Digits == 4) return false;
    field = field * 10 + (b - '0');
    ++c.Digits;
    c.Held[c.HeldCount++] = b;
    return true;
  };
  switch (c.At) {
    case ReportCatcher::Idle:
      if (b == 0x1B) {
        c.Report = CursorReport{};
        return hold(ReportCatcher::Esc);
      }
      out[0] = b;
      return 1;
    case ReportCatcher::Esc:
      if (b == '[') return hold(ReportCatcher::Csi);
      break;
    case ReportCatcher::Csi:
    case ReportCatcher::Row:
      if (b >= '0' && b <= '9' && digit(c.Report.Row)) {
        c.At = ReportCatcher::Row;
        return 0;
      }
      if (b == ';' && c.At == ReportCatcher::Row) {
        c.Digits = 0;
        return hold(ReportCatcher::Col);
      }
      break;
    case ReportCatcher::Col:
      if (b >= '0' && b <= '9' && digit(c.Report.Col)) return 0;
      if (b == 'R' && c.Digits > 0) {
        caught = true;
        report = c.Report;
        c = ReportCatcher{};
        return 0;
      }
      break;
  }
  // No report: what was held goes on, and b looks afresh (an ESC may start one).
  int n = c.HeldCount;
  for (int i = 0; i < n; ++i) out[i] = c.Held[i];
  c = ReportCatcher{};
  return n + CatchReport(c, b, out + n, caught, report);
}
