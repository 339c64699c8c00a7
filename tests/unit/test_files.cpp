// Names found as on DOS, and failures as DOS error numbers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "full_disk.h"
#include "platform/files/files.h"

namespace {

// Checks that names are found whatever their letter case, with backslashes as separators, and that
// failures come back as DOS error numbers. Each test gets a fresh directory with a one-byte
// door.sys and a directory called SAGEPOST.DTA, asks for them in other spellings and compares the
// path or the error. Whatever a test adds goes when the directory is removed after it.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the final name over the X's.
    char tmpl[] = "/tmp/sagepost-files-XXXXXX";
    Dir = mkdtemp(tmpl);
    mkdir((Dir + "/Node1").c_str(), 0755);
    std::ofstream(Dir + "/Node1/door.sys") << "x";
    mkdir((Dir + "/Node1/SAGEPOST.DTA").c_str(), 0755);  // a directory in the way
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + Dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string Resolve(const std::string& name) {
    char out[PathCapacity];
    EXPECT_TRUE(ResolvePath(name.c_str(), out, sizeof out));
    return out;
  }
  std::string Dir;
};

TEST_F(FilesTest, NamesAreFoundRegardlessOfCaseAndBackslashesSeparate) {
  EXPECT_EQ(Resolve(Dir + "/NODE1/DOOR.SYS"), Dir + "/Node1/door.sys");
  EXPECT_EQ(Resolve(Dir + "\\node1\\Door.Sys"), Dir + "/Node1/door.sys");
  EXPECT_EQ(Resolve(Dir + "/node1/NEW.DAT"), Dir + "/Node1/NEW.DAT") << "a new file keeps its spelling";
  EXPECT_EQ(Resolve(Dir + "/node1/"), Dir + "/Node1/");
  EXPECT_TRUE(FileExists((Dir + "/NODE1/DOOR.SYS").c_str()));
  EXPECT_FALSE(FileExists((Dir + "/NODE1/SagePost.DTA").c_str())) << "a directory is no file";
  EXPECT_TRUE(FileReadable((Dir + "\\node1\\DOOR.SYS").c_str()));
}

TEST_F(FilesTest, FailuresComeBackAsDosErrorNumbers) {
  struct Case {
    std::string Name;
    FileMode Mode;
    int Error;
  };
  // A name missing from an existing directory is FileNotFound; a missing directory on the way, or
  // a file standing in its place, is PathNotFound. A directory under the name itself is
  // AccessDenied, for reading as for creating.
  const Case cases[] = {
      {Dir + "/Node1/none.sys", FileMode::Read, DosError::FileNotFound},
      {Dir + "/Nowhere/none.sys", FileMode::Read, DosError::PathNotFound},
      {Dir + "/Nowhere/new.dta", FileMode::CreateReadWrite, DosError::PathNotFound},
      {Dir + "/Node1/door.sys/inside", FileMode::Read, DosError::PathNotFound},
      {Dir + "/Node1/sagepost.dta", FileMode::CreateReadWrite, DosError::AccessDenied},
      {Dir + "/Node1/sagepost.dta", FileMode::Read, DosError::AccessDenied},
      {Dir + "/Node1/DOOR.SYS", FileMode::Read, DosError::None},
  };
  for (const Case& c : cases) {
    FileHandle f;
    EXPECT_EQ(FileOpen(f, c.Name.c_str(), c.Mode), c.Error) << c.Name;
    FileClose(f);
  }
}

TEST_F(FilesTest, ShortReadsAndFullDisksAreCaught) {
  FileHandle f;
  ASSERT_EQ(FileOpen(f, (Dir + "/Node1/door.sys").c_str(), FileMode::Read), DosError::None);
  char buf[16];
  // The file holds 1 byte and 16 are asked for: a short read is an error, not a smaller count.
  EXPECT_EQ(FileReadAt(f, 0, buf, sizeof buf), DosError::ReadFault);
  FileClose(f);

  ASSERT_EQ(FileOpen(f, (Dir + "/FULL.DTA").c_str(), FileMode::CreateReadWrite), DosError::None);
  FillTheDisk();
  ASSERT_TRUE(DiskFull);
  EXPECT_EQ(FileWriteAt(f, 0, buf, sizeof buf), DosError::WriteFault);
  // Undone here because the full disk would otherwise last into the tests that follow in this
  // process.
  FreeTheDisk();
  FileClose(f);
}

// Only a regular file opens: a FIFO without a writer would hold the open for
// ever, a device never ends or takes every write. Each is refused at once,
// in every mode, whatever the name's letter case.
TEST_F(FilesTest, WhatIsNoRegularFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo((Dir + "/Node1/fifo.sys").c_str(), 0644), 0);
  const char* const devices[] = {"/dev/zero", "/dev/full", "/dev/null", "/dev/tty"};
  // device + 5 skips "/dev/", so /dev/zero is linked as zero.sys and asked for below as ZERO.SYS.
  for (const char* device : devices)
    ASSERT_EQ(symlink(device, (Dir + "/Node1/" + (device + 5) + ".sys").c_str()), 0) << device;
  const std::string names[] = {"FIFO.SYS", "ZERO.SYS", "FULL.SYS", "NULL.SYS", "TTY.SYS"};
  for (const std::string& name : names) {
    for (FileMode mode : {FileMode::Read, FileMode::ReadWrite, FileMode::CreateReadWrite}) {
      FileHandle f;
      EXPECT_EQ(FileOpen(f, (Dir + "/NODE1/" + name).c_str(), mode), DosError::AccessDenied)
          << name << " mode " << static_cast<int>(mode);
      // A refused open must leave no descriptor behind, even where one was opened to find out what
      // the name stands for.
      EXPECT_EQ(f.Fd.Get(), -1) << name;
      FileClose(f);
    }
  }
  // A link to a regular file is still that file.
  ASSERT_EQ(symlink("door.sys", (Dir + "/Node1/link.sys").c_str()), 0);
  FileHandle f;
  EXPECT_EQ(FileOpen(f, (Dir + "/Node1/LINK.SYS").c_str(), FileMode::Read), DosError::None);
  FileClose(f);
}

}  // namespace
