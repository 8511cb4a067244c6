// The serial transfer: host files streamed into the machine's serial
// receiver and everything the machine transmits recorded into a host file.
// The transfer window and the headless tool both drive it; the window shows
// what this state holds.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

inline constexpr uint8_t EofByte = 0x1A;
inline constexpr uint8_t XoffByte = 0x13;
inline constexpr uint8_t XonByte = 0x11;
// Cycles per unit of the character delay: a millisecond at 910 000 cycles/s.
inline constexpr int32_t CharDelayUnit = 910;
inline constexpr int MaxCharDelay = 250;
// The status text after a file could not be created or written.
inline constexpr const char* FileAccessError = "File access error.";

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

struct CommProgress {
  int Minimum = 0;
  int Maximum = 100;
  int Step = 1;
  int Position = 0;
  bool Visible = false;
  int SavedMaximum = 100;  // the maximum before the send began
  bool operator==(const CommProgress&) const = default;
};

struct CommState {
  std::unique_ptr<std::FILE, FileCloser> TransferFile;  // read while sending, written while receiving
  std::string TransferPath;   // its name, for error reports
  int32_t SendDelay = 0;      // cycles still to wait before the next byte may be sent
  bool XoffReceived = false;  // the machine asked the send to pause
  uint8_t LastSentByte = 0;
  // Carries the mode: "Sending: " + name, "Receiving: " + name, anything else is idle.
  std::string StatusText = "Idle";
  // The window's settings, at their initial values.
  bool XonXoff = true;
  bool AppendEof = true;
  bool StopUponEof = true;
  int CharDelay = 0;  // 0..MaxCharDelay
  CommProgress Progress;
  // Called after every change the window shows (mode, status, progress).
  void (*Changed)() = nullptr;
};

extern CommState Comm;

enum class CommMode { Idle, Sending, Receiving };

// The mode, read from the first letter of a status text.
CommMode CommModeOf(const std::string& statusText);
CommMode CurrentCommMode();  // of Comm.StatusText

// Only one transfer runs at a time: both starts refuse while one runs.
// Starts sending the file at path; a missing file is ignored, an open or
// size failure goes to the I/O error report. True when the send began.
bool CommStartSend(const std::string& path);
// Starts recording into path, emptying an existing file. A file that cannot
// be created leaves the transfer idle with the status "File access error.",
// as a failed write does. True when it began.
bool CommStartReceive(const std::string& path);
// Ends the current transfer and returns to idle.
void CommStop();
// Connects the serial line to the transfer again after Comm was put back
// with a transfer running (a restored machine).
void CommReconnect();

// The send delay's duty after each processor step of c cycles.
void SendDelayStep(int32_t c);
// The cycles that steps may use up and still be handed to SendDelayStep as
// one sum: the delay stops counting at or below 0, and the step that takes
// it there subtracts its whole length, so only that step needs its own call.
int32_t SendDelayQuietCycles();
