// The lock that keeps two programs off one board, tried on a plain file: the same flock.
#include "device/linux/node_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// mkstemp replaces the XXXXXX inside the string itself and creates the file; the caller has to
// remove it.
std::string ScratchFile() {
  std::string path = ::testing::TempDir() + "node_lock_XXXXXX";
  const int fd = ::mkstemp(path.data());
  ::close(fd);
  return path;
}

// The kernel cuts this name to 15 characters, so it is read from there and not taken from the
// program's path, which could be longer.
std::string OwnProgramName() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(NodeLock, SecondTakerIsBusyAndNamesTheHolder_FreeAgainOnceReleased) {
  const std::string node = ScratchFile();
  {
    const NodeLock first = NodeLock::Take(node);
    ASSERT_TRUE(first.held());
    // An flock belongs to the open file, not to the process, so a second open conflicts even
    // within one process and the holder found is this test itself.
    const NodeLock second = NodeLock::Take(node);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.error(), OpenError::Busy);
    EXPECT_EQ(second.holder().pid, ::getpid());
    EXPECT_EQ(second.holder().program, OwnProgramName());
  }
  EXPECT_TRUE(NodeLock::Take(node).held());
  std::remove(node.c_str());
}

TEST(NodeLock, MissingNodeIsNotFound_UnwritableOneDenied) {
  EXPECT_EQ(NodeLock::Take("/nonexistent/hidraw9").error(), OpenError::NotFound);
  // Permission bits do not stop root. Skipping before the scratch file is made leaves nothing
  // behind.
  if (::geteuid() == 0)
    GTEST_SKIP() << "root may write any file";
  const std::string node = ScratchFile();
  ::chmod(node.c_str(), 0444);
  EXPECT_EQ(NodeLock::Take(node).error(), OpenError::Denied);
  std::remove(node.c_str());
}

struct LockLine {
  const char* name;
  const char* line;
  // 0 means the line names no holder of that file.
  int pid;  // expected for the file 00:05 inode 321
};

TEST(FlockHolderPid, LinesOfTheKernelLockTable) {
  const LockLine kLines[] = {
      {"flock on the file", "1: FLOCK  ADVISORY  WRITE 4711 00:05:321 0 EOF", 4711},
      {"hex device numbers", "7: FLOCK  ADVISORY  WRITE 12 00:05:321 0 EOF", 12},
      {"other inode", "1: FLOCK  ADVISORY  WRITE 4711 00:05:322 0 EOF", 0},
      {"other device", "1: FLOCK  ADVISORY  WRITE 4711 00:1a:321 0 EOF", 0},
      {"posix lock is not ours", "2: POSIX  ADVISORY  WRITE 99 00:05:321 0 EOF", 0},
      {"waiter is no holder", "1: -> FLOCK  ADVISORY  WRITE 5 00:05:321 0 EOF", 0},
      {"garbage", "nonsense", 0},
  };
  for (const LockLine& l : kLines)
    EXPECT_EQ(FlockHolderPid(l.line, 0x00, 0x05, 321), l.pid) << l.name;
  // Device numbers are hexadecimal and the inode decimal: fd:01:77 is major 0xfd, minor 0x01,
  // inode 77.
  EXPECT_EQ(FlockHolderPid("3: FLOCK  ADVISORY  WRITE 8 fd:01:77 0 EOF", 0xfd, 0x01, 77), 8);
}

}  // namespace
