// sagepost: the Words of Wisdom board door.
#include <cstdio>
#include <cstring>

#include "board/boardexport.h"
#include "board/mainflow.h"
#include "callctl/nodestatus.h"
#include "platform/base/cmdline.h"
#include "platform/attach/attach_client.h"
#include "platform/attach/attach_socket.h"
#include "platform/runtime/exitpath.h"
#include "platform/runtime/idle.h"
#include "platform/line/line.h"
#include "platform/runtime/log.h"
#include "platform/terminal/terminal.h"
#include "setup/callerline.h"
#include "setup/config.h"
#include "setup/startup.h"

namespace {
// The stream is the caller's choice: standard output when help was asked for, standard error after
// a usage mistake.
void PrintUsage(std::FILE* to) {
  std::fputs(
      "Usage: sagepost CONFIGFILE [/L | IRQ]\n"
      "       sagepost --nodes          list the running doors\n"
      "       sagepost --attach [PID]   this terminal becomes the door's sysop console;\n"
      "                                 Ctrl-] leaves it\n"
      "       sagepost --board FORMAT [--utf-8] [BOARDFILE]\n"
      "                                 the board on standard output, FORMAT ansi, text,\n"
      "                                 json or html; BOARDFILE default SAGEPOST.DTA\n"
      "\n"
      "SAGE-Post, the Words of Wisdom board door.\n"
      "  CONFIGFILE  five lines: BBS type (GAP, PCB, SF, RBBS, WC, TRIBBS, WWIV,\n"
      "              DOOR32), drop-file directory, two free lines, locked port\n"
      "              speed (0: none)\n"
      "  /L          local logon: the name is asked at the local keyboard\n"
      "  IRQ         serial interrupt line 0-15; 0 (or a word) is the port's standard one\n"
      "  --board     ansi: the board as a caller with colour is sent it (a .ans bulletin),\n"
      "              text: as a caller without colour is, both CP437 or, with --utf-8,\n"
      "              UTF-8; json: the postings; html: a web page of the board\n"
      "\n"
      "Environment:\n"
      "  SAGEPOST_LINE       com, stdio, fd:N or telnet:N: where the caller is (unset:\n"
      "                      com, or the line DOOR32.SYS names)\n"
      "  SAGEPOST_COM1..4    serial device of COM1..COM4 (default /dev/ttyS0../dev/ttyS3)\n"
      "  SAGEPOST_CHARSET    cp437 (default), utf-8 or auto: what the caller's terminal shows\n"
      "  SAGEPOST_SYSOP_TTY  terminal device for the sysop's screen and keys\n"
      "  SAGEPOST_LOG        a file to append the door's events to, or syslog\n"
      "                      (standard error where no system log runs)\n"
      "  SAGEPOST_FTN_AREA   an FTN echomail area (*.MSG) to share the board through\n"
      "  SAGEPOST_FTN_ADDRESS\n"
      "                      this BBS's FTN address, zone:net/node[.point]\n"
      "  SAGEPOST_FTN_ORIGIN the origin line's text (default SAGE-Post)\n"
      "  COMSPEC, SHELL      the sysop's shell for Alt+D (default /bin/sh)\n"
      "  SAGEPOST_RUN_DIR    where the doors' console sockets are (default\n"
      "                      $XDG_RUNTIME_DIR/sagepost, else /tmp/sagepost-UID;\n"
      "                      unset, --nodes and --attach look in both)\n",
      to);
}
// The log, the console socket and the sysop's terminal, kept clear of the
// caller's line. The line's record lives only here, not through the call.
[[gnu::noinline]] void OpenTheDoorsOwn() {
  // A copy on this function's stack, which line refers to; both are gone once the function
  // returns.
  const CallersLineRecord callers = CallersLine();
  const LineChoice& line = callers.Line;
  const bool local = LocalLogonRequested();
  // A local logon has no caller's line to keep clear of, so the check on standard error matters
  // only for a remote caller.
  LogOpen(local || StandardErrorFreeOf(line));
  // Set before the console socket opens, so the source is already in place when the socket
  // appears.
  SetNodeStatusSource(DescribeNode);
  // For a local logon -1, which is no valid descriptor, stands for having no line.
  ConsoleSocketOpen(local ? -1 : line.Fd);
  // True only for a remote caller who is on standard input and output, where the sysop's terminal
  // must not get in the way.
  TerminalOpen(!local && line.Kind == LineKind::Stdio);
}
}  // namespace

// The options starting with "--" are dealt with first and return from here, before any signal
// handler, log or console socket of the door is set up. Anything else, including no argument at
// all, goes on to run the door, whose steps must keep their order.
int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("sagepost (SAGE-Post) %s\n", SAGEPOST_VERSION);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--nodes") == 0) return ListNodes();
  // Without a PID on the command line a null pointer is passed on.
  if (argc >= 2 && std::strcmp(argv[1], "--attach") == 0) return AttachConsole(argc >= 3 ? argv[2] : nullptr);
  if (argc >= 2 && std::strcmp(argv[1], "--board") == 0) {
    // ExportBoard sees only what follows --board, so the count is 0 when nothing does.
    int code = ExportBoard(argc - 2, argv + 2);
    // Standard output is where the board goes, so the usage text is kept out of a redirected file.
    if (code == ExportUsageError) PrintUsage(stderr);
    return code;
  }
  // A configuration file's name never starts with "--": what does is an
  // option this door does not have.
  if (argc >= 2 && std::strncmp(argv[1], "--", 2) == 0) {
    std::fprintf(stderr, "sagepost: no such option: %s\n", argv[1]);
    PrintUsage(stderr);
    return 2;
  }
  // The steps below are handed nothing from main, so the arguments are stored before any of them
  // runs.
  SetCommandLine(argc, argv);
  // First, while the descriptors are the ones the BBS handed over: the one a
  // DOOR32.SYS names is looked at before the door opens any of its own.
  ChooseCallersLine();
  IdleInit();
  // In place before the log, the console socket and the sysop's terminal are opened.
  InstallSignalHandlers();
  // Needs the line chosen above, since it decides from it what the log, socket and terminal may
  // use.
  OpenTheDoorsOwn();
  // Comes before RunDoor, which reads the caller's name from DoorState for its first question.
  DoorStartup();
  RunDoor();
  // A door run ends through EndProgram, as RunDoor's own ending does, and not with a plain return
  // like the options above.
  EndProgram(0);
}
