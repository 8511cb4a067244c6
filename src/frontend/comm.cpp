/*
 * Runs one file transfer at a time over the machine's serial line, with all its state in Comm. A
 * start opens the file, and BeginTransfer hands it to Comm and connects Endpoint; from then on the
 * line pulls bytes through NextSendByte or pushes them through ReceiveByte. The first letter of
 * Comm.StatusText is the mode, so writing that text starts or ends a mode. CommStop closes the
 * file and returns to idle, whether the user, the end of the file or an error ends the transfer.
 */
#include "frontend/comm.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>

#include "peripherals/comm_link.h"
#include "peripherals/host_report.h"
#include "peripherals/input_journal.h"

CommState Comm;

namespace {

void NotifyChanged() {
  if (Comm.Changed) Comm.Changed();
}

// A file that could not be created or written: the transfer ends, or does
// not begin, and the status line says so.
void ShowFileAccessError() {
  // Stopping comes first because it sets the status to "Idle", which would overwrite the error
  // text. That text begins with "F", so the mode is still idle.
  CommStop();
  Comm.StatusText = FileAccessError;
  NotifyChanged();
}

void ReportIoError(const std::string& what, const std::string& path, int error) {
  Report(ReportKind::Error, what + " \"" + path + "\": " + std::strerror(error));
}

std::string BareName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Opens path unbuffered, so that every byte reaches the file (or fails) at once.
std::FILE* OpenUnbuffered(const std::string& path, const char* mode) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (f) std::setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

// The maximum only grows: at the initial 0..100 with step 1, a file of 5000 bytes raises it to
// 5000, while one of 40 bytes leaves it at 100. The sum is made in uintmax_t and capped at
// INT_MAX.
void BeginProgress(uintmax_t fileSize) {
  CommProgress& p = Comm.Progress;
  p.SavedMaximum = p.Maximum;
  uintmax_t needed = uintmax_t(p.Minimum) + fileSize * uintmax_t(p.Step);
  if (uintmax_t(p.Maximum) < needed) p.Maximum = needed > uintmax_t(INT_MAX) ? INT_MAX : int(needed);
  p.Position = p.Minimum;
  p.Visible = true;
}

void StepProgress() {
  CommProgress& p = Comm.Progress;
  // Compared by subtraction, since Position + Step could overflow when Maximum is INT_MAX.
  p.Position = p.Position < p.Maximum - p.Step ? p.Position + p.Step : p.Maximum;
}

void EndProgress() {
  Comm.Progress.Visible = false;
  Comm.Progress.Maximum = Comm.Progress.SavedMaximum;
}

// The far end of the machine's serial line while this program runs.
class TransferEndpoint : public CommEndpoint {
 public:
  int NextSendByte() override;
  void ReceiveByte(uint8_t byte) override;
};

TransferEndpoint Endpoint;

// One byte of the transfer's file, through the input journal when one is kept.
int ReadTransferByte(bool& failed) {
  std::FILE* file = Comm.TransferFile.get();
  if (ActiveJournal) return ActiveJournal->TransferRead(file, failed);
  int c = std::fgetc(file);
  // EOF alone does not tell the end of the file from a read error; failed does.
  failed = c == EOF && std::ferror(file);
  return c;
}

bool WriteTransferByte(uint8_t byte) {
  std::FILE* file = Comm.TransferFile.get();
  if (ActiveJournal) return ActiveJournal->TransferWrite(file, byte);
  return std::fputc(byte, file) != EOF;
}

// Ends the send and returns the closing EofByte, or -1 for nothing. A file whose last byte sent
// was already EofByte gets no second one; an empty file gets one, as LastSentByte starts at 0.
int TakeEndOfFile() {
  int result = Comm.AppendEof && Comm.LastSentByte != EofByte ? EofByte : -1;
  CommStop();
  return result;
}

int TransferEndpoint::NextSendByte() {
  if (CurrentCommMode() != CommMode::Sending || Comm.SendDelay > 0) return -1;
  if (Comm.XonXoff && Comm.XoffReceived) return -1;
  bool failed = false;
  int c = ReadTransferByte(failed);
  if (c == EOF) {
    if (!failed) return TakeEndOfFile();
    // Stop instead of failing again at every bit time.
    ReportIoError("Cannot read the file", Comm.TransferPath, errno);
    CommStop();
    return -1;
  }
  Comm.LastSentByte = uint8_t(c);
  StepProgress();
  // The EofByte itself still goes out; whatever follows it in the file is not sent.
  if (c == EofByte && Comm.StopUponEof) {
    CommStop();
    return c;
  }
  // A CharDelay of 2 holds the next byte back for 1820 cycles.
  Comm.SendDelay = Comm.CharDelay * CharDelayUnit;
  NotifyChanged();
  return c;
}

void TransferEndpoint::ReceiveByte(uint8_t byte) {
  switch (CurrentCommMode()) {
    case CommMode::Receiving:
      if (!WriteTransferByte(byte)) {
        ShowFileAccessError();
      } else if (byte == EofByte && Comm.StopUponEof) {
        CommStop();
      }
      break;
    case CommMode::Sending:
      // Noted even with XonXoff off; NextSendByte decides whether the pause counts.
      if (byte == XoffByte) Comm.XoffReceived = true;
      if (byte == XonByte) Comm.XoffReceived = false;
      break;
    case CommMode::Idle:
      break;
  }
}

void BeginTransfer(std::FILE* file, const std::string& path, const char* statusPrefix) {
  Comm.TransferFile.reset(file);
  Comm.TransferPath = path;
  Comm.StatusText = statusPrefix + BareName(path);
  SetCommEndpoint(&Endpoint);
}

}  // namespace

CommMode CurrentCommMode() { return CommModeOf(Comm.StatusText); }

CommMode CommModeOf(const std::string& statusText) {
  switch (statusText.empty() ? '\0' : statusText[0]) {
    case 'S': return CommMode::Sending;
    case 'R': return CommMode::Receiving;
    default: return CommMode::Idle;
  }
}

bool CommStartSend(const std::string& path) {
  std::error_code ec;
  if (CurrentCommMode() != CommMode::Idle || !std::filesystem::is_regular_file(path, ec)) return false;
  // Opened for reading only, so that read-only files can be sent too.
  std::FILE* file = OpenUnbuffered(path, "rb");
  if (!file) {
    ReportIoError("Cannot open the file", path, errno);
    return false;
  }
  uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    // Comm does not own the file yet, so it is closed by hand here.
    std::fclose(file);
    ReportIoError("Cannot measure the file", path, ec.value());
    return false;
  }
  Comm.XoffReceived = false;
  Comm.LastSentByte = 0;
  BeginTransfer(file, path, "Sending: ");
  BeginProgress(size);
  NotifyChanged();
  return true;
}

bool CommStartReceive(const std::string& path) {
  if (CurrentCommMode() != CommMode::Idle) return false;
  std::FILE* file = OpenUnbuffered(path, "wb");
  if (!file) {
    ShowFileAccessError();
    return false;
  }
  BeginTransfer(file, path, "Receiving: ");
  NotifyChanged();
  return true;
}

void CommStop() {
  // Released rather than reset, so that the result of fclose can be checked and reported.
  if (std::FILE* file = Comm.TransferFile.release(); file && std::fclose(file) != 0)
    ReportIoError("Cannot close the file", Comm.TransferPath, errno);
  Comm.StatusText = "Idle";
  EndProgress();
  NotifyChanged();
}

void CommReconnect() {
  if (CurrentCommMode() != CommMode::Idle) SetCommEndpoint(&Endpoint);
  NotifyChanged();
}

void SendDelayStep(int32_t c) {
  // May end below 0, which counts as no delay, like 0.
  if (Comm.SendDelay > 0) Comm.SendDelay -= c;
}

int32_t SendDelayQuietCycles() {
  // With no delay running the answer is the largest value, so it never sets the limit when a
  // caller takes the minimum of several.
  return Comm.SendDelay > 0 ? Comm.SendDelay : std::numeric_limits<int32_t>::max();
}
