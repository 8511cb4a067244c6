// Messages for the user from the core (failed loads and saves, host I/O
// errors). The GUI shows them as message boxes; the headless tool prints
// them to stderr. Without a handler they go to stderr.
#pragma once
#include <string>

enum class ReportKind { Warning, Error };

using ReportHandler = void (*)(ReportKind kind, const std::string& text);

void SetReportHandler(ReportHandler handler);
void Report(ReportKind kind, const std::string& text);
