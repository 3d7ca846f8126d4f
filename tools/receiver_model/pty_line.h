#pragma once
// The serial line of the standalone receiver: the master side of a
// pseudo-terminal in raw mode, with a symbolic link to the slave device so a
// COM port (under Wine) or a test can open it by a fixed name. While no one
// has the slave open, output is dropped, as a UART drops what nobody reads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wb::receiver::tool {

class PtyLine {
 public:
  PtyLine() = default;
  ~PtyLine();
  PtyLine(const PtyLine&) = delete;
  PtyLine& operator=(const PtyLine&) = delete;

  // Creates the pty, sets it raw and makes `linkPath` point at its slave.
  bool Open(const std::string& linkPath, std::string& error);
  int MasterFd() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }

  // True while some program has the slave side open. On the change to
  // "nobody" the line's buffers are flushed, so the next client starts clean.
  bool ClientPresent();
  // Bytes the client wrote (empty when there are none).
  std::vector<uint8_t> ReadAvailable();
  // Writes what fits; returns the bytes written (the rest is dropped).
  size_t Write(const std::vector<uint8_t>& bytes);

 private:
  int master_ = -1;
  std::string slavePath_;
  std::string linkPath_;
  bool clientPresent_ = false;
};

}  // namespace wb::receiver::tool
