/*
 * Passes each message to one current handler, which starts as the stderr printer and becomes it
 * again when null is set.
 */
#include "peripherals/host_report.h"

#include <cstdio>

namespace {

void PrintToStderr(ReportKind kind, const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kind == ReportKind::Warning ? "warning" : "error", text.c_str());
}

ReportHandler handler = PrintToStderr;

}  // namespace

void SetReportHandler(ReportHandler h) { handler = h ? h : PrintToStderr; }

void Report(ReportKind kind, const std::string& text) { handler(kind, text); }
