/*
 * Carries termination signals from the handler to the GUI thread. The handler writes a byte to one
 * end of a socket pair, and a notifier on the other end calls SignalArrived, which asks the window
 * to close.
 */
#include "frontend/qt/close_signals.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "frontend/qt/main_form.h"

namespace {

constexpr int CloseSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler may only write to the pipe; the GUI thread reads the other end.
int signalPipe[2] = {-1, -1};

void WriteToPipe(int) {
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(signalPipe[0], &byte, 1);
}

void SetSignalHandlers(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : CloseSignals) sigaction(s, &action, nullptr);
}

}  // namespace

CloseOnSignals::CloseOnSignals(TMainForm* window) : window_(window) {
  // On failure notifier_ stays null and the signals keep their previous handling; the destructor
  // tests for that.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) return;
  notifier_ = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &CloseOnSignals::SignalArrived);
  SetSignalHandlers(WriteToPipe);
}

CloseOnSignals::~CloseOnSignals() {
  if (!notifier_) return;
  // The handlers go first, so that none writes to a closed descriptor.
  SetSignalHandlers(SIG_DFL);
  ::close(signalPipe[0]);
  ::close(signalPipe[1]);
  signalPipe[0] = signalPipe[1] = -1;
}

void CloseOnSignals::SignalArrived() {
  char bytes[16];
  // Emptying the socket lets several waiting signals make one request; being non-blocking, the
  // read fails once nothing is left.
  while (::read(signalPipe[1], bytes, sizeof bytes) > 0) {
  }
  window_->RequestClose();
}
