// The configuration reader on any "dravik.ini": the clock stays within the
// driver's limits and the disk directory is a full path.
#include "frontend/driver.h"
#include "frontend/startup.h"
#include "fuzz_support.h"
#include "peripherals/dos.h"
#include "peripherals/host_report.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::fs::current_path(fuzz::FreshDir("config"));
  SetReportHandler([](ReportKind, const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteFile(ConfigFile, fuzz::AsText(data, size));
  ReadConfig();
  fuzz::Check(Driver.OscFreq >= -OscFreqLimit && Driver.OscFreq <= OscFreqLimit, "OscFreq beyond its limit");
  fuzz::Check(fuzz::fs::path(Dos.DiskPath).is_absolute(), "the disk directory is no full path");
  return 0;
}
